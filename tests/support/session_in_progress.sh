# Sourced by the test scripts that need a session in progress under Wine (scripts/wine-env
# sourced before): the kiosk stand-in holding it, and the program in the background.
#   start_session STAND_IN PROGRAM LOGS [STAND_IN_OPTIONS...]
# Sets stand_in and handler to their process ids; returns 1 when the kiosk's confirmation is
# not in the log within 30 s (a 32-bit start under qemu-user takes seconds).
start_session() {
    local kiosk=$1 program=$2 logs=$3
    shift 3
    "$WINE_LOADER" "$kiosk" "$@" </dev/null >/dev/null 2>&1 &
    stand_in=$!
    sleep 1
    "$WINE_LOADER" "$program" PageName=Home </dev/null &
    handler=$!
    for _ in $(seq 1 300); do
        grep -qs "delaying application shutdown" "$logs"/*.log && return 0
        sleep 0.1
    done
    return 1
}
