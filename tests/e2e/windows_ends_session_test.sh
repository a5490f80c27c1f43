#!/usr/bin/env bash
# Windows ending the desktop session while a session runs, as Wine's wineboot does it
# (WM_QUERYENDSESSION, then WM_ENDSESSION to every top-level window), plain and forced: the
# program's log ends with the line naming the cause and the ordinary closing lines, it exits with
# 0, and the log report reads the session as ended by Windows, clean.
#   windows_ends_session_test.sh PROGRAM_DIR NATIVE_REPORT
# Driven from outside the Wine desktop: a test driver's own windows would be told to end too.
set -euo pipefail
program_dir=$1 report=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/scripts/wine-env"
source "$repo/tests/support/session_in_progress.sh"
work=$(mktemp -d)
kiosk_key='HKLM\Software\Ferrowick\Korvane'
cleanup() {
    set +e
    [ -z "${stand_in:-}" ] || kill "$stand_in" 2>/dev/null
    [ -z "${handler:-}" ] || kill "$handler" 2>/dev/null
    "$WINE_LOADER" reg delete "$kiosk_key" /f /reg:32 </dev/null >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

for how in plain --force; do
    logs="$work/$how/logs"
    mkdir -p "$work/$how"
    "$WINE_LOADER" reg add "$kiosk_key" /v mainexe /d "$(windows_path "$work/$how/Korvane.exe")" \
        /f /reg:32 </dev/null >/dev/null 2>&1
    # The stand-in would hold the session for a minute; Windows ends it long before.
    start_session "$program_dir/KioskStandIn.exe" "$program_dir/VistalyneSessionHandler.exe" \
        "$logs" --end-after=60000 --lifetime=90000 || fail "$how: the session never began"
    force=()
    [ "$how" = plain ] || force=(--force)
    timeout 60 "$WINE_LOADER" wineboot --end-session "${force[@]}" </dev/null >/dev/null 2>&1 ||
        fail "$how: wineboot --end-session failed"
    status=0
    timeout 30 tail --pid="$handler" -f /dev/null || fail "$how: the program outlived Windows' end"
    wait "$handler" || status=$?
    handler=
    [ "$status" -eq 0 ] || fail "$how: exit code $status"
    kill "$stand_in" 2>/dev/null || true
    wait "$stand_in" 2>/dev/null || true
    stand_in=

    ending=$(cat "$logs"/*.log | tr -d '\r' | tail -n 5 | cut -d'|' -f3-4)
    expected="999|Received WM_ENDSESSION Message, Windows is ending the session for a shut-down or restart, closing application
999|Destructed VistalyneMessageProcessor
999|Destructed VistalyneProcessMonitor
999|Shutting Down Vistalyne Session Handler
306|LogFile Destroy Method Called. Shutting down log file"
    [ "$ending" = "$expected" ] || fail "$how: the log ends with:
$ending"
    "$report" --csv "$work/$how.csv" "$logs" >/dev/null
    row=$(tail -n 1 "$work/$how.csv" | tr -d '\r')
    # page, outcome, exit code (unknown: Windows may end the process), clean, files, ignored
    [[ "$row" == *',Home,windows-ended,,yes,1,0' ]] || fail "$how: the report reads: $row"
    [ "$failures" -gt 0 ] || echo "ok: $how: the log ends whole, exit code 0, and reads as: $row"
done
exit $((failures > 0))
