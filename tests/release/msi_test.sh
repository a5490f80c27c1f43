#!/usr/bin/env bash
# The Windows Installer package as a fleet's tools use it, in the test prefix: installed
# silently, a whole session run by the installed program against the kiosk stand-in, a package
# of a higher version installed over it (one product left, with the new file version), the
# older package then refused, and the product removed by its product code (its files gone, the
# logs kept). Each step checks msiexec's exit code.
# The kiosk's own monitoring with it: the install registers the task and makes the data folder;
# the action of the definition it installed, run as written, reads the kiosk's logs (before its
# first session, and after) and writes the metrics and the JSON Lines (Wine keeps a task's
# registration but not its action or triggers, so the definition's action is run here); the
# upgrade keeps one task and the textfile folder given at first; the removal takes the task, its
# definition and the metrics, and keeps the data, unless asked; a fleet that schedules its own
# keeps its metrics.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repo"
source scripts/wine-env
source tests/support/session_in_progress.sh
work=$(mktemp -d)
installed="$WINEPREFIX/drive_c/Program Files (x86)/Vistalyne Session Handler"
kiosk_key='HKLM\Software\Ferrowick\Korvane'
definition="$installed/VistalyneLogReport.task.xml"
tasks="$WINEPREFIX/drive_c/windows/system32/tasks"
data="$WINEPREFIX/drive_c/ProgramData/Vistalyne"
settings_key='HKLM\Software\Vistalyne\Vistalyne Session Handler'
textfile="$work/textfile"  # stands for windows_exporter's textfile folder
# What an earlier run that was killed may have left in the shared prefix.
forget_monitoring() {
    "$WINE_LOADER" schtasks /Delete /TN "Vistalyne log report" /F </dev/null >/dev/null 2>&1 || true
    "$WINE_LOADER" reg delete "$settings_key" /f /reg:32 </dev/null >/dev/null 2>&1 || true
    rm -rf "$data"
}
# Every step of the clean-up runs, whatever the one before it did: a package that is not
# installed fails its removal, and must not keep the next one installed in the shared prefix.
cleanup() {
    set +e
    for msi in "$work"/next/*.msi "$work"/first/*.msi; do
        [ -f "$msi" ] && "$WINE_LOADER" msiexec /x "$(windows_path "$msi")" /qn </dev/null >/dev/null 2>&1
    done
    "$WINE_LOADER" reg delete "$kiosk_key" /f /reg:32 </dev/null >/dev/null 2>&1 || true
    forget_monitoring
    [ -z "${stand_in:-}" ] || kill "$stand_in" 2>/dev/null
    [ -z "${handler:-}" ] || kill "$handler" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# msiexec ACTION PACKAGE_OR_PRODUCT_CODE EXPECTED_EXIT [PROPERTY=VALUE...]: runs it silently
# with a verbose log. A Windows exit code reaches Unix as its low byte: 1603
# (ERROR_INSTALL_FAILURE) arrives as 67.
msiexec() {
    local action=$1 target=$2 expected=$3 status=0 name
    shift 3
    name=$(basename "$target")
    [[ "$target" == "{"* ]] || target=$(windows_path "$target")
    "$WINE_LOADER" msiexec "$action" "$target" /qn /l*v "$(windows_path "$work/msiexec.log")" "$@" \
        </dev/null >/dev/null 2>&1 || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAILED: msiexec $action $name${*:+ $*} exited with $status, not $expected"
        python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
print(d.decode("utf-16" if d[:2] == b"\xff\xfe" else "latin-1"))' "$work/msiexec.log" |
            tail -20 | tr -d '\r'
        exit 1
    fi
    echo "ok: msiexec $action $name${*:+ $*} exits with $status"
}

# Runs the action of the installed definition as the Task Scheduler would: its command line as
# written, in its working folder (a batch file holds it, byte for byte). Checks first what the
# definition promises: every minute, as SYSTEM, one run at a time, within a time limit. Its
# output goes to $work/action.txt; returns its exit code.
run_definition() {
    python3 - "$definition" "$work/action.cmd" <<'PY' || return 1
import sys, xml.etree.ElementTree as ET
source, batch = sys.argv[1:3]
data = open(source, "rb").read()
assert data.startswith(b"\xff\xfe"), "the definition is not UTF-16 with its mark"
t = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
task = ET.fromstring(data)
promises = {
    "every minute": task.findtext(f"{t}Triggers/{t}TimeTrigger/{t}Repetition/{t}Interval"),
    "as SYSTEM": task.findtext(f"{t}Principals/{t}Principal/{t}UserId"),
    "one at a time": task.findtext(f"{t}Settings/{t}MultipleInstancesPolicy"),
    "a time limit": task.findtext(f"{t}Settings/{t}ExecutionTimeLimit"),
}
assert promises == {"every minute": "PT1M", "as SYSTEM": "S-1-5-18", "one at a time": "IgnoreNew",
                    "a time limit": "PT10M"}, promises
exec_ = task.find(f"{t}Actions/{t}Exec")
with open(batch, "w", newline="\r\n") as f:
    f.write("@echo off\n")
    f.write(f'cd /d "{exec_.findtext(f"{t}WorkingDirectory")}"\n')
    f.write(f'{exec_.findtext(f"{t}Command")} {exec_.findtext(f"{t}Arguments")}\n')
    f.write("exit /b %errorlevel%\n")
PY
    local status=0
    "$WINE_LOADER" cmd /c "$(windows_path "$work/action.cmd")" </dev/null >"$work/action.txt" 2>&1 ||
        status=$?
    tr -d '\r' <"$work/action.txt" >"$work/action-lf.txt"
    return "$status"
}

# The task "Vistalyne log report" as Wine registered it: present, with the settings of the
# installed definition (Wine keeps those, and drops the action and the triggers).
task_registered() {
    [ "$(ls "$tasks")" = "Vistalyne log report" ] &&
        grep -q '<MultipleInstancesPolicy>IgnoreNew<' "$tasks/Vistalyne log report" &&
        grep -q '<ExecutionTimeLimit>PT10M<' "$tasks/Vistalyne log report"
}

# The product codes and versions Programs and Features lists for the product.
products() {
    "$WINE_LOADER" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
        /reg:32 </dev/null 2>/dev/null | tr -d '\r' | python3 -c '
import sys
key, values, found = None, {}, []
for line in sys.stdin.read().splitlines() + [""]:
    if line.startswith("HKEY_"):
        key, values = line.rsplit("\\", 1)[1], {}
    elif line.strip():
        parts = line.split(None, 2)
        values[parts[0]] = parts[2] if len(parts) > 2 else ""
        if values.get("DisplayName") == "Vistalyne Session Handler" and "DisplayVersion" in values:
            found.append(key + " " + values["DisplayVersion"])
            values = {}
print(" ".join(sorted(set(found))))'
}

# The file version in a program's version resource.
file_version() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
ms, ls = struct.unpack_from("<II", data, at + 8)
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
PY
}

# ended CSV WHAT: stops the stand-in, then checks that the program's session, which exited with
# $status, reads as ended with exit code 0 and a log closed cleanly.
ended() {
    kill "$stand_in" 2>/dev/null || true
    wait "$stand_in" || true
    [ "$status" -eq 0 ] || { echo "FAILED: $2: the program exited with $status"; exit 1; }
    build/native/VistalyneLogReport --csv "$work/$1" "$work/kiosk/logs" >/dev/null
    grep -q ',Home,ended,0,yes,1,0' "$work/$1" ||
        { echo "FAILED: $2: the session's log reads:"; cat "$work/$1"; exit 1; }
}

forget_monitoring
mkdir "$textfile"
version=$(head -n1 VERSION)
IFS=. read -r major minor patch build <<<"$version"
next="$major.$minor.$patch.$((build + 1))"
VSH_DIST_DIR="$work/first" scripts/package --no-tests >/dev/null
first=$(ls "$work"/first/*.msi)
# The next version's programs: the tested ones with their version resource raised, as a
# rebuild would give (the installer compares nothing else of them).
mkdir "$work/programs"
for program in VistalyneSessionHandler.exe VistalyneLogReport.exe VistalyneReportTask.exe; do
    python3 - "build/win32/$program" "$work/programs/$program" "$version" "$next" <<'PY'
import struct, sys
source, target, old, new = sys.argv[1:5]
data = bytearray(open(source, "rb").read())
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at >= 0:
    fields = [int(f) for f in new.split(".")]
    for offset in (8, 16):  # the file version, then the product version
        struct.pack_into("<II", data, at + offset, fields[0] << 16 | fields[1],
                         fields[2] << 16 | fields[3])
    data = data.replace(old.encode("utf-16-le"), new.encode("utf-16-le"))
open(target, "wb").write(data)
PY
done
VSH_PACKAGE_FROM="$work/programs" VSH_PACKAGE_VERSION=$next VSH_DIST_DIR="$work/next" \
    scripts/package --no-tests >/dev/null
second=$(ls "$work"/next/*.msi)

msiinfo export "$first" Property | tr -d '\r' | grep -qx $'MSIRESTARTMANAGERCONTROL\tDisable' ||
    { echo "FAILED: the Property table does not hold MSIRESTARTMANAGERCONTROL=Disable"; exit 1; }
echo "ok: the package never asks the Restart Manager to close the program"

# The data folder's rights, as the tables hold them (Wine keeps no rights to read back): set by
# the installed helper as the system (deferred, not impersonated: 18 + 1024 + 2048), a failure
# failing the installation, once the folder and the helper are there and before the task is.
msiinfo export "$first" CustomAction | tr -d '\r' |
    grep -qxF $'SecureReportData\t3090\tReportTaskExe\tsecure-data|[ReportDataFolder]\t' ||
    { echo "FAILED: no SecureReportData action as the system"; exit 1; }
sequence() {
    msiinfo export "$first" InstallExecuteSequence | tr -d '\r' | awk -F'\t' -v a="$1" '$1 == a { print $3 }'
}
[ "$(sequence CreateFolders)" -lt "$(sequence SecureReportData)" ] &&
    [ "$(sequence InstallFiles)" -lt "$(sequence SecureReportData)" ] &&
    [ "$(sequence SecureReportData)" -lt "$(sequence RegisterTask)" ] ||
    { echo "FAILED: the data folder's rights are not set between its making and the task"; exit 1; }
echo "ok: the data folder's rights are set as the system, after it is made and before the task"

mkdir -p "$work/kiosk"
"$WINE_LOADER" reg add "$kiosk_key" /v mainexe /d "$(windows_path "$work/kiosk/Korvane.exe")" /f \
    /reg:32 </dev/null >/dev/null 2>&1
msiexec /i "$first" 0 "TEXTFILE_FOLDER=$(windows_path "$textfile")"
for program in VistalyneSessionHandler.exe VistalyneLogReport.exe VistalyneReportTask.exe; do
    cmp "build/win32/$program" "$installed/$program"
done
echo "ok: the installed programs are the tested ones, in Program Files (x86)"
[ "$(products | wc -w)" -eq 2 ] || { echo "FAILED: Programs and Features lists: $(products)"; exit 1; }
echo "ok: Programs and Features lists $(products)"
first_code=$(products | cut -d' ' -f1)
task_registered && [ -d "$data" ] ||
    { echo "FAILED: after the install: tasks $(ls "$tasks"), data folder $(ls -d "$data" 2>&1)"; exit 1; }
echo "ok: the install registered the task \"Vistalyne log report\" and made C:\\ProgramData\\Vistalyne"

# The kiosk before its first session: no log folder yet, and a run that succeeds all the same.
status=0
run_definition || status=$?
[ "$status" -eq 0 ] && [ -f "$textfile/vistalyne.prom" ] && [ -f "$data/sessions.jsonl" ] &&
    [ ! -s "$data/sessions.jsonl" ] && grep -q 'logs: the kiosk.s log folder is not there yet' "$work/action-lf.txt" ||
    { echo "FAILED: the definition's action before any session ($status):"; cat "$work/action-lf.txt"; exit 1; }
echo "ok: the definition's action, as written, before the kiosk's first session: exit code 0, metrics written"

# A whole session of the installed program, its log beside a kiosk application of its own.
# The stand-in lives until the session is over: a 32-bit start under qemu-user and a loaded
# machine can take longer than any lifetime short enough to wait for.
"$WINE_LOADER" build/win64/KioskStandIn.exe --lifetime=60000 </dev/null >"$work/stand-in.txt" 2>&1 &
stand_in=$!
sleep 1
status=0
timeout 30 "$WINE_LOADER" 'C:\Program Files (x86)\Vistalyne Session Handler\VistalyneSessionHandler.exe' \
    PageName=Home </dev/null || status=$?
ended session.csv "the installed program"
echo "ok: the installed program ran a whole session: ended, exit code 0, log closed cleanly"
status=0
run_definition || status=$?
label=$(windows_path "$work/kiosk/logs" | sed 's/\\/\\\\/g')
[ "$status" -eq 0 ] &&
    grep -qxF "vistalyne_sessions_total{folder=\"$label\",outcome=\"ended\"} 1" "$textfile/vistalyne.prom" &&
    [ "$(wc -l <"$data/sessions.jsonl")" -eq 1 ] && grep -q '"page":"Home"' "$data/sessions.jsonl" || {
    echo "FAILED: the definition's action after the session ($status):"
    cat "$work/action-lf.txt" "$textfile/vistalyne.prom" "$data/sessions.jsonl"
    exit 1
}
echo "ok: ... and after it: the session counted in the metrics, and one line in the JSON Lines"

# The upgrade comes while a session is in progress: it leaves the session alone, which ends
# normally, and the new version takes over at the next start of Windows (3010). The session
# lasts until the new files are in: under qemu-user the older version's removal, its 32-bit
# custom actions emulated, took 50 s here.
session_s=20
[ ! -e "$VSH_BINFMT_DIR/$VSH_BINFMT_NAME" ] || session_s=100
rm -f "$work"/kiosk/logs/*.log
start_session build/win64/KioskStandIn.exe \
    'C:\Program Files (x86)\Vistalyne Session Handler\VistalyneSessionHandler.exe' \
    "$work/kiosk/logs" --end-after=$((session_s * 1000)) --lifetime=$((session_s * 1000 + 70000)) ||
    { echo "FAILED: the session before the upgrade never began"; exit 1; }
msiexec /i "$second" $((3010 % 256))
status=0
timeout $((session_s + 40)) tail --pid="$handler" -f /dev/null ||
    { echo "FAILED: the session did not end"; exit 1; }
wait "$handler" || status=$?
ended upgraded.csv "the session during the upgrade"
echo "ok: the session in progress during the upgrade ended normally: ended, exit code 0"
"$WINE_LOADER" wineboot --restart </dev/null >/dev/null 2>&1  # the next start of Windows
listed=$(products)
[ "$(wc -w <<<"$listed")" -eq 2 ] && [ "${listed#* }" = "$major.$minor.$((patch * 1000 + build + 1))" ] &&
    [ "${listed%% *}" != "$first_code" ] ||
    { echo "FAILED: after the upgrade Programs and Features lists: $listed"; exit 1; }
[ "$(file_version "$installed/VistalyneSessionHandler.exe")" = "$next" ] ||
    { echo "FAILED: the installed program is version $(file_version "$installed/VistalyneSessionHandler.exe")"; exit 1; }
echo "ok: $next replaced $version: one product ($listed), the program of version $next"
task_registered && grep -qaF "$(windows_path "$textfile")" <(iconv -f UTF-16 -t UTF-8 "$definition") ||
    { echo "FAILED: after the upgrade: tasks $(ls "$tasks"), $(iconv -f UTF-16 -t UTF-8 "$definition")"; exit 1; }
echo "ok: ... one task still, its definition writing into the textfile folder given at first"
run_definition >/dev/null  # the metrics again, which the older version took with it

msiexec /i "$first" $((1603 % 256))
grep -q "WIX_DOWNGRADE_DETECTED = ${listed%% *}" "$work/msiexec.log" ||
    { echo "FAILED: the log does not show the newer product found as the reason"; exit 1; }
[ "$(products)" = "$listed" ] || { echo "FAILED: the refused package changed what is installed"; exit 1; }
echo "ok: the older package is refused and changes nothing"

# The package an operator still holds is not the product installed since: it removes nothing.
# (Windows says so with 1605; Wine 8 exits with 0.)
"$WINE_LOADER" msiexec /x "$(windows_path "$first")" /qn </dev/null >/dev/null 2>&1 || true
[ "$(products)" = "$listed" ] && task_registered ||
    { echo "FAILED: the older package removed something: $(products), tasks $(ls "$tasks")"; exit 1; }
echo "ok: msiexec /x with the older package removes nothing"
touch "$textfile/vistalyne.prom.tmp-1234-0" "$textfile/other.prom"  # a killed run's; another's
msiexec /x "${listed%% *}" 0
[ -z "$(products)" ] || { echo "FAILED: still listed after removal: $(products)"; exit 1; }
[ ! -e "$installed" ] || { echo "FAILED: left after removal: $(ls "$installed")"; exit 1; }
ls "$work"/kiosk/logs/*.log >/dev/null
echo "ok: removed by its product code: its files and folder are gone, the session's log is kept"
[ -z "$(ls "$tasks")" ] && [ "$(ls "$textfile")" = other.prom ] &&
    [ -f "$data/vistalyne.state" ] && [ -s "$data/sessions.jsonl" ] &&
    ! "$WINE_LOADER" reg query "$settings_key" /reg:32 </dev/null >/dev/null 2>&1 ||
    { echo "FAILED: after removal: tasks $(ls "$tasks"), textfile $(ls "$textfile"), data $(ls "$data")"; exit 1; }
echo "ok: ... the task and its metrics are gone, the state and the JSON Lines are kept"

# A fleet that schedules its own: no task, and its metrics are not the product's to remove; the
# data go when asked.
msiexec /i "$first" 0 "TEXTFILE_FOLDER=$(windows_path "$textfile")" SCHEDULE_REPORT=0
[ -z "$(ls "$tasks")" ] && [ ! -e "$definition" ] ||
    { echo "FAILED: SCHEDULE_REPORT=0 scheduled: tasks $(ls "$tasks"), $(ls "$installed")"; exit 1; }
touch "$textfile/vistalyne.prom"
msiexec /x "$(products | cut -d' ' -f1)" 0 REMOVE_DATA=1
[ ! -e "$data" ] && [ -f "$textfile/vistalyne.prom" ] ||
    { echo "FAILED: REMOVE_DATA=1 left $(ls "$data"), or took $(ls "$textfile")"; exit 1; }
echo "ok: SCHEDULE_REPORT=0 registers no task, its removal keeps the fleet's metrics, REMOVE_DATA=1 takes the data"
