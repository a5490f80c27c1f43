#!/usr/bin/env bash
# The log report of one width, under Wine, with --kiosk-logs: it reads the folder the session
# handler logs to, whatever the registry holds. Each case sets the kiosk application's value
# mainexe (or none), runs a copy of the report with its own logs beside it, and reads which
# folder the metrics name; a folder the handler has not made yet is no failure.
#   kiosk_logs_test.sh BUILD_DIR     (build/win32 or build/win64)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repo"
source scripts/wine-env
work=$(mktemp -d)
kiosk_key='HKLM\Software\Ferrowick\Korvane'
forget_kiosk() {
    local bits
    for bits in 32 64; do
        "$WINE_LOADER" reg delete "$kiosk_key" /f "/reg:$bits" </dev/null >/dev/null 2>&1 || true
    done
}
trap 'forget_kiosk; rm -rf "$work"' EXIT
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
corpus=$(ls -d report/tests/corpus/*/ | head -1)

# The report's copy, with logs beside it, and a kiosk application's folder with logs of its own.
mkdir -p "$work/report/logs" "$work/kiosk/logs"
cp "$1/VistalyneLogReport.exe" "$work/report/"
cp "$corpus"*.log "$work/report/logs/"
cp "$corpus"*.log "$work/kiosk/logs/"
beside=$(windows_path "$work/report/logs")
kiosk=$(windows_path "$work/kiosk/logs")

failures=0
# case NAME VIEW VALUE EXPECTED_FOLDER: VIEW 32 or 64 (or none, with no value at all).
case_of() {
    local name=$1 view=$2 value=$3 expected=$4 status=0 prom="$work/$1.prom"
    forget_kiosk
    if [ "$view" != none ]; then
        "$WINE_LOADER" reg add "$kiosk_key" /v mainexe /d "$value" /f "/reg:$view" \
            </dev/null >/dev/null 2>&1
    fi
    "$WINE_LOADER" "$work/report/VistalyneLogReport.exe" --jobs 1 --kiosk-logs \
        --prom "$(windows_path "$prom")" </dev/null >"$work/$name.txt" 2>&1 || status=$?
    local folders
    folders=$(sed -n 's/^vistalyne_sessions_total{folder="\([^"]*\)",.*/\1/p' "$prom" 2>/dev/null |
        sort -u | sed 's/\\\\/\\/g')
    if [ "$status" -eq 0 ] && [ -f "$prom" ] && [ "$folders" = "$expected" ]; then
        echo "ok: $name: ${expected:-no kiosk folder yet, and a run that succeeds}"
    else
        echo "FAILED: $name: exit code $status, folders read: '$folders', not '$expected'"
        tr -d '\r' <"$work/$name.txt"
        failures=$((failures + 1))
    fi
}

case_of "the value in the 32-bit view" 32 "$(windows_path "$work/kiosk/Korvane.exe")" "$kiosk"
case_of "a value that is a folder" 32 "$(windows_path "$work/kiosk")\\" "$kiosk"
case_of "the value only in the 64-bit view" 64 "$(windows_path "$work/kiosk/Korvane.exe")" "$beside"
case_of "no value" none "" "$beside"
case_of "a value without a backslash" 32 "Korvane.exe" "$beside"
case_of "a kiosk before its first session" 32 "$(windows_path "$work/fresh/Korvane.exe")" ""
grep -q "fresh\\\\logs: the kiosk's log folder is not there yet" \
    <(tr -d '\r' <"$work/a kiosk before its first session.txt") ||
    { echo "FAILED: the folder not there yet is not named"; failures=$((failures + 1)); }
exit $((failures > 0))
