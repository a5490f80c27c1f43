# Sourced by the test scripts that need a session in progress under Wine (scripts/wine-env
# sourced before): the kiosk stand-in holding it, and the program in the background.

# The loader that runs a program in the process it starts. The 64-bit loader hands a 32-bit
# program to start.exe, which runs it in a process of its own: a kill would end start.exe and
# leave the program running. A Windows path (not read here) keeps the 64-bit loader.
wine_loader_for() {
    local header
    header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null) || header=
    if [ -n "$header" ] && [ "$(od -An -tx2 -j$((header + 4)) -N2 "$1")" = " 014c" ]; then
        echo "$WINE32_LOADER"  # IMAGE_FILE_MACHINE_I386
    else
        echo "$WINE_LOADER"
    fi
}

#   start_session STAND_IN PROGRAM LOGS [STAND_IN_OPTIONS...]
# Sets stand_in and handler to their process ids; returns 1 when the kiosk's confirmation is
# not in the log within 30 s (a 32-bit start under qemu-user takes seconds). The program starts
# once the stand-in's windows are up (it says so; what it says goes to LOGS.stand-in.txt): it
# looks for them for 5 s only, and a start on a loaded machine can take longer.
start_session() {
    local kiosk=$1 program=$2 logs=$3
    shift 3
    local said="${logs%/}.stand-in.txt"
    "$(wine_loader_for "$kiosk")" "$kiosk" "$@" </dev/null >"$said" 2>&1 &
    stand_in=$!
    for _ in $(seq 1 300); do
        grep -qs " is up" "$said" && break
        sleep 0.1
    done
    "$(wine_loader_for "$program")" "$program" PageName=Home </dev/null &
    handler=$!
    for _ in $(seq 1 300); do
        grep -qs "delaying application shutdown" "$logs"/*.log && return 0
        sleep 0.1
    done
    return 1
}
