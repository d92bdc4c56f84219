#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one command inside a private X desktop: Xvfb, the openbox window manager and, with --tray, a
# trayer notification area (the XEmbed tray). With --sni, a private session bus instead, whose
# StatusNotifierItem host and notification service (sni-host.py) log to $SNIPWELL_TEST_SNI_LOG.
# Everything started here is stopped when the command ends.
#   desktop-session.sh [--tray | --sni] [--] command [args...]
set -u
want_tray=0
want_sni=0
while [ $# -gt 0 ]; do
    case "$1" in
    --tray) want_tray=1; shift ;;
    --sni) want_sni=1; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
done

. "$(dirname "$0")/../session-lib.sh"

# The texts are English unless the entry asks for a language: the machine's own locale decides nothing.
unset LC_ALL LC_MESSAGES
export LANG="${SNIPWELL_TEST_LANG:-C.UTF-8}" LANGUAGE="${SNIPWELL_TEST_LANGUAGE:-}"

tmp=$(mktemp -d)
# Qt and D-Bus want a private runtime folder; without one Qt makes /tmp/runtime-$USER and leaves it.
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# -noreset: by default the server starts over whenever its last client leaves, and a client that
# connects meanwhile (openbox right after the first xprop) is refused and gives up.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
if ! wait_until has_text "$tmp/display"; then
    echo "desktop-session: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
openbox_pid=$!
wm_checks_in() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; }
wait_until wm_checks_in
# The check property appears before openbox manages windows; a window mapped in between can stay unmapped
# for good. Wait until a probe window has really been mapped by the window manager: shown, and marked
# with the WM_STATE that only a window manager sets (a window mapped before openbox redirects maps on
# its own and is shown all the same).
mapped=0
attempt=0
for wait_s in 1 1 2 3 5 10; do
    attempt=$((attempt + 1))
    xmessage -name "snipwell-desktop-probe-$attempt" -timeout 60 ready >/dev/null 2>&1 &
    probe=$!
    id=$(timeout "$wait_s" xdotool search --sync --onlyvisible --classname "snipwell-desktop-probe-$attempt" 2>/dev/null | head -n1)
    if [ -n "$id" ]; then
        for _ in $(seq 20); do
            xprop -id "$id" WM_STATE 2>/dev/null | grep -q Normal && { mapped=1; break; }
            sleep 0.1
        done
    fi
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
    [ "$mapped" = 1 ] && break
done
[ "$mapped" = 1 ] || echo "desktop-session: the window manager maps no windows" >&2

if [ "$want_tray" = 1 ]; then
    "$(dirname "$0")/start-trayer.sh" >"$tmp/trayer.log" 2>&1 &
    pids+=($!)
    export SNIPWELL_TEST_TRAYER_PID=$!
    panel_up() { xwininfo -root -tree 2>/dev/null | grep -q '"panel"'; }
    wait_until panel_up
fi

if [ "$want_sni" = 1 ]; then
    dbus-daemon --config-file="$(private_bus_config "$tmp/bus-dir")" --nofork --nopidfile --print-address=4 4>"$tmp/bus" >"$tmp/dbus.log" 2>&1 &
    pids+=($!)
    wait_until has_text "$tmp/bus"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus")
    export DBUS_SESSION_BUS_ADDRESS
    export SNIPWELL_TEST_SNI_LOG="$tmp/sni.log"
    # Qt offers a StatusNotifierItem only under the desktops whose themes ask for one (GNOME, KDE).
    export XDG_CURRENT_DESKTOP=GNOME
    # Under GNOME Qt's GTK theme brings up GTK, whose accessibility bridge looks for the accessibility
    # bus, which this bus does not start, and leaks what it read on the way: the bridge stays off, as
    # GTK allows.
    export NO_AT_BRIDGE=1
    /usr/bin/python3 "$(dirname "$0")/sni-host.py" serve "$SNIPWELL_TEST_SNI_LOG" >"$tmp/sni-host.log" 2>&1 &
    pids+=($!)
    host_ready() { grep -q ready "$SNIPWELL_TEST_SNI_LOG" 2>/dev/null; }
    wait_until host_ready || { echo "desktop-session: no SNI host" >&2; cat "$tmp/sni-host.log" >&2; exit 1; }
else
    # A session bus from outside would let Qt pick a StatusNotifierItem host the test knows nothing of.
    no_session_bus
fi

"$@"
rc=$?
if [ "$rc" != 0 ]; then
    # Say whether the window manager was still there: without one nothing is minimised or framed.
    if kill -0 "$openbox_pid" 2>/dev/null; then echo "desktop-session: openbox still running" >&2
    else echo "desktop-session: openbox had ended" >&2; fi
    tail -n 20 "$tmp/openbox.log" >&2
fi
exit $rc
