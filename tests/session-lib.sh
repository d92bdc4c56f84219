# What the desktop-session scripts share (sourced, not run): the processes a session starts, stopped
# when it ends together with its scratch folder $tmp, and waiting for a condition.

pids=()
# A session that leaves more behind defines session_leftovers, run after its processes are stopped.
session_cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    declare -F session_leftovers >/dev/null && session_leftovers
    [ -n "${tmp:-}" ] && rm -rf "$tmp"
}
trap session_cleanup EXIT

# wait_until COMMAND [ARGS...]: runs the command every 0.1 s until it succeeds, for at most 10 s;
# fails when it never did.
wait_until() {
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# has_text FILE: the file exists and is not empty.
has_text() { [ -s "$1" ]; }
