#!/usr/bin/env bash
# Windows ending the desktop session while a session runs, in Windows' order: every program asked
# first, then told one after another, the kiosk application first (EndSessionStandIn), with the
# kiosk stand-in doing what real applications do when told: closing its form, cleaning up for 0,
# 300 or 1000 ms and exiting, or staying. Each time the program agrees, notes that Windows is
# ending the session, and ends on its own (nothing here kills it): exit code 0, its log whole with
# each closing line once, and the log report reads the session as windows-ended, clean, never as
# the kiosk gone.
#   windows_ends_session_test.sh PROGRAM_DIR END_SESSION_STAND_IN NATIVE_REPORT
# Not wineboot --end-session: it takes one process after another in the order of their ids
# (asks, tells, then terminates it), so the kiosk can be gone before the program is even asked,
# which no program can tell from a kiosk that crashed; and it kills what outlives its message.
set -Eeuo pipefail
# Whatever stops the script says so: a run that fails without a word cannot be looked into.
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND exited with $?"' ERR
program_dir=$1 windows=$2 report=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/scripts/wine-env"
source "$repo/tests/support/session_in_progress.sh"
work=$(mktemp -d)
kiosk_key='HKLM\Software\Ferrowick\Korvane'
cleanup() {
    set +e
    trap - ERR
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

# case | the stand-in's option | the messages' flags | the cause the lines name
cases=(
    "closes-at-once|--end-session-exit=0|0|a shut-down or restart"
    "cleans-up-300-ms|--end-session-exit=300|0x80000000|a log-off"
    "cleans-up-1000-ms|--end-session-exit=1000|0x40000000|a shut-down or restart, forced"
    "stays||0|a shut-down or restart"
)
# Under qemu-user (VSH_WIN32_EMULATED) every 32-bit start takes seconds, and Wine's 32-bit side
# is not reliable there: the 32-bit program meets a 64-bit kiosk (the common case on kiosks)
# closing first, and staying; the 64-bit program meets all four.
kiosk="$program_dir/KioskStandIn.exe"
if [ -n "${VSH_WIN32_EMULATED:-}" ] && [ "$(basename "$program_dir")" = win32 ]; then
    cases=("${cases[0]}" "${cases[3]}")
    kiosk="$program_dir/../win64/KioskStandIn.exe"
fi
for entry in "${cases[@]}"; do
    IFS='|' read -r name option flags cause <<<"$entry"
    logs="$work/$name/logs"
    mkdir -p "$work/$name"
    status=0
    "$WINE_LOADER" reg add "$kiosk_key" /v mainexe /d "$(windows_path "$work/$name/Korvane.exe")" \
        /f /reg:32 </dev/null >"$work/reg.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        fail "$name: reg add exited with $status: $(cat "$work/reg.out")"
        continue
    fi
    # The stand-in would hold the session for a minute; Windows ends it long before.
    start_session "$kiosk" "$program_dir/VistalyneSessionHandler.exe" \
        "$logs" --end-after=60000 --lifetime=90000 ${option:+"$option"} ||
        fail "$name: the session never began"
    status=0
    "$WINE_LOADER" "$windows" "--flags=$flags" </dev/null >"$work/$name.windows" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "$name: Windows' end of the session did not go through (exit" \
        "code $status): $(cat "$work/$name.windows")"
    status=0
    if timeout 30 tail --pid="$handler" -f /dev/null; then
        wait "$handler" || status=$?
        [ "$status" -eq 0 ] || fail "$name: exit code $status"
    else
        fail "$name: the program outlived Windows' end of the session"
        kill "$handler" 2>/dev/null || true
        wait "$handler" 2>/dev/null || true
    fi
    handler=
    kill "$stand_in" 2>/dev/null || true
    wait "$stand_in" 2>/dev/null || true
    stand_in=

    lines=$(cat "$logs"/*.log | tr -d '\r' | cut -d'|' -f3-4)
    ending=$(tail -n 6 <<<"$lines")
    # Told after the kiosk, the program may hear WM_ENDSESSION first or see the kiosk's window go
    # first: either is Windows ending the session, and only one of them is written.
    agreed="999|Received WM_QUERYENDSESSION Message, Windows is ending the session for $cause, agreeing to close"
    closing="999|Destructed VistalyneMessageProcessor
999|Destructed VistalyneProcessMonitor
999|Shutting Down Vistalyne Session Handler
306|LogFile Destroy Method Called. Shutting down log file"
    told="$agreed
999|Received WM_ENDSESSION Message, Windows is ending the session for $cause, closing application
$closing"
    seen="$agreed
999|Vistalyne handle cannot be found, Windows is ending the session for $cause, closing application
$closing"
    [ "$ending" = "$told" ] || [ "$ending" = "$seen" ] || fail "$name: the log ends with:
$ending"
    duplicates=$(grep -v '|\[' <<<"$lines" | sort | uniq -d)
    [ -z "$duplicates" ] || fail "$name: written twice: $duplicates"
    ! grep -q 'posting quit messsage' <<<"$lines" || fail "$name: the log says the kiosk is gone"
    "$report" --csv "$work/$name.csv" "$logs" >/dev/null
    row=$(tail -n 1 "$work/$name.csv" | tr -d '\r')
    # page, outcome, exit code (unknown: Windows may end the process), clean, files, ignored
    [[ "$row" == *',Home,windows-ended,,yes,1,0' ]] || fail "$name: the report reads: $row"
    if [ -n "${VSH_KEEP_LOGS:-}" ]; then  # the nights' logs, for whoever wants to read them
        kept="$VSH_KEEP_LOGS/$(basename "$program_dir")/WindowsEndsTheSession.$name"
        mkdir -p "$kept" && cp "$logs"/*.log "$kept/"
    fi
    [ "$failures" -gt 0 ] || echo "ok: $name: $(sed -n 2p <<<"$ending" | cut -d'|' -f2)
    exit code 0, the log whole, read as: $row"
done
exit $((failures > 0))
