#!/usr/bin/env bash
# Runs one command inside a private X desktop: Xvfb, the openbox window manager and, with --tray, a
# trayer notification area. Everything started here is stopped when the command ends.
#   desktop-session.sh [--tray] [--] command [args...]
set -u
want_tray=0
while [ $# -gt 0 ]; do
    case "$1" in
    --tray) want_tray=1; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
done

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${tmp:-}" ] && rm -rf "$tmp"
}
trap cleanup EXIT

tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
    echo "desktop-session: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
# The check property appears before openbox manages windows; a window mapped in between can stay unmapped
# for good. Wait until a probe window has really been mapped by the window manager.
mapped=0
attempt=0
for wait_s in 1 1 2 3 5 10; do
    attempt=$((attempt + 1))
    xmessage -name "snipwell-desktop-probe-$attempt" -timeout 60 ready >/dev/null 2>&1 &
    probe=$!
    if timeout "$wait_s" xdotool search --sync --onlyvisible --classname "snipwell-desktop-probe-$attempt" >/dev/null 2>&1; then
        mapped=1
    fi
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
    [ "$mapped" = 1 ] && break
done
[ "$mapped" = 1 ] || echo "desktop-session: the window manager maps no windows" >&2

if [ "$want_tray" = 1 ]; then
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
        --transparent false --expand true >"$tmp/trayer.log" 2>&1 &
    pids+=($!)
    export SNIPWELL_TEST_TRAYER_PID=$!
    for _ in $(seq 100); do xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && break; sleep 0.1; done
fi

"$@"
rc=$?
exit $rc
