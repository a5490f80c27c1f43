#!/usr/bin/env bash
# Runs a Windows build of the log report under Wine as the native one is run: every argument that
# is an absolute path of this machine becomes the same path on Wine's Z: drive.
#   report_under_wine.sh REPORT_EXE ARGUMENTS...
set -euo pipefail
program=$1
shift
arguments=()
for argument in "$@"; do
    [[ "$argument" == /* ]] && argument="Z:$argument"
    arguments+=("$argument")
done
exec "$(dirname "$0")/../../scripts/wine-run" "$program" "${arguments[@]}"
