#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one command inside a private sway desktop: the headless backend with the pixman renderer,
# Xwayland, swaybar as the StatusNotifierItem host, and a private session bus on which sni-host.py
# records what reaches org.freedesktop.Notifications (to $SNIPWELL_TEST_SNI_LOG). The desktop is sway's
# own, keys and all: the command drives it with wtype, swaymsg and the clipboard tools. sway refuses to run
# as root, so everything runs as nobody, from copies in a fresh folder ($SNIPWELL_TEST_BIN_DIR): the
# command, the files given with --with and sni-host.py (a clone in a 0700 home is out of nobody's reach).
#   wayland-session.sh [--no-tray] [--no-notifications | --mako] [--env NAME=VALUE]... [--with FILE]... [--] command [args...]
# With --no-tray the bar shows no tray (no StatusNotifierItem host), as on GNOME without AppIndicator;
# with --no-notifications nobody owns org.freedesktop.Notifications; with --mako Debian's mako does,
# the notification daemon of many wlroots desktops (makoctl lists and invokes).
# --env passes a variable to the command. Everything started here is stopped when the command ends.
set -u
want_tray=1
want_notifications=1
files=()
extra_env=()
while [ $# -gt 0 ]; do
    case "$1" in
    --no-tray) want_tray=0; shift ;;
    --no-notifications) want_notifications=0; shift ;;
    --mako) want_notifications=mako; shift ;;
    --env) extra_env+=("$2"); shift 2 ;;
    --with) files+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done

. "$(dirname "$0")/../session-lib.sh"

user=65534
tmp=$(mktemp -d)
chmod 755 "$tmp"
# wl-copy keeps the text it serves in /tmp/wl-copy-buffer-*, whatever TMPDIR says, and serves it from a
# process of its own until another copy replaces it. Other sessions run beside this one as the same user
# (ctest -j), so only this session's copies may be touched: its selections are cleared while its
# compositor still runs (each copy then ends as when replaced, removing its buffer), and a copy left
# after that is found by this session's runtime folder in its environment.
touch "$tmp/started"
session_copies() {
    for p in $(pgrep -u "$user" -x wl-copy); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$tmp/run" && echo "$p"
    done
}
session_leftovers() {
    local left
    left=$(session_copies)
    [ -n "$left" ] && kill $left 2>/dev/null && sleep 0.2
    # A killed copy leaves its buffer, which cannot be told from another session's: removed once no
    # copy of this user serves anything any more.
    pgrep -u "$user" -x wl-copy >/dev/null ||
        find /tmp -maxdepth 1 -name 'wl-copy-buffer-*' -user "$user" -newer "$tmp/started" -exec rm -rf {} + 2>/dev/null
}
mkdir -m 755 "$tmp/bin"
mkdir -m 700 "$tmp/run" "$tmp/home"
here=$(dirname "$0")
for f in "${files[@]}" "$here/sni-host.py" "$here/../lsan.supp" "$1"; do
    install -m 755 "$f" "$tmp/bin/"
done
# The caller's folder may be out of nobody's reach (a build in /root): everything starts here.
cd "$tmp/home"
# A sanitizer build keeps its options; the suppressions come from the copy.
sanitizer_env=()
[ -n "${ASAN_OPTIONS:-}" ] && sanitizer_env+=(ASAN_OPTIONS="$ASAN_OPTIONS")
[ -n "${UBSAN_OPTIONS:-}" ] && sanitizer_env+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")
[ -n "${LSAN_OPTIONS:-}" ] && sanitizer_env+=(LSAN_OPTIONS="suppressions=$tmp/bin/lsan.supp")
mkdir -m 777 "$tmp/log"
cmd="$tmp/bin/$(basename "$1")"
shift
if [ "$(id -u)" = 0 ]; then
    chown "$user:$user" "$tmp/run" "$tmp/home"
    as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
else
    as_user=()
fi
# A clean environment: nothing of the caller's desktop (DISPLAY, a bus, a theme) leaks in.
base_env=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$tmp/home" TMPDIR="$tmp/home"
    XDG_RUNTIME_DIR="$tmp/run" LANG=C.UTF-8)

bus_conf=$(private_bus_config "$tmp/bus-dir")
[ "$(id -u)" = 0 ] && chown -R "$user:$user" "$tmp/bus-dir"
"${as_user[@]}" "${base_env[@]}" dbus-daemon --config-file="$bus_conf" --address="unix:path=$tmp/run/bus" --nofork --nopidfile --print-address=4 \
    4>"$tmp/log/bus" >"$tmp/log/dbus.log" 2>&1 &
pids+=($!)
wait_until has_text "$tmp/log/bus"
bus=$(head -n1 "$tmp/log/bus")

cat >"$tmp/sway.conf" <<EOF
xwayland enable
output HEADLESS-1 resolution 1280x800
for_window [app_id="^(snipwell|org\.snipwell\.)"] floating enable, border csd
exec printf '%s\n' "\$DISPLAY" > $tmp/log/xdisplay
bar {
    status_command while :; do sleep 3600; done
    tray_output $([ "$want_tray" = 1 ] && echo '*' || echo none)
}
EOF
"${as_user[@]}" "${base_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$tmp/sway.conf" >"$tmp/log/sway.log" 2>&1 &
pids+=($!)
sway_up() { has_text "$tmp/log/xdisplay" && ls "$tmp"/run/sway-ipc.* >/dev/null 2>&1; }
if ! wait_until sway_up; then
    echo "wayland-session: sway did not start" >&2
    cat "$tmp/log/sway.log" >&2
    exit 1
fi
swaysock=$(ls "$tmp"/run/sway-ipc.* | head -n1)
wayland=$(cd "$tmp/run" && ls wayland-* | grep -v lock | head -n1)

session_env=("${base_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" WAYLAND_DISPLAY="$wayland"
    DISPLAY="$(head -n1 "$tmp/log/xdisplay")" SWAYSOCK="$swaysock" XDG_SESSION_TYPE=wayland
    XDG_CURRENT_DESKTOP=sway SNIPWELL_TEST_BIN_DIR="$tmp/bin" SNIPWELL_TEST_SNI_LOG="$tmp/log/sni.log")

# swaybar owns the StatusNotifierWatcher; wait until it has registered as a host.
for _ in $(seq "$([ "$want_tray" = 1 ] && echo 100 || echo 0)"); do
    "${as_user[@]}" "${session_env[@]}" dbus-send --session --print-reply --dest=org.freedesktop.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
done
if [ "$want_notifications" = mako ]; then
    # Messages stay until a test has looked at them, however loaded the machine.
    printf 'default-timeout=0\nignore-timeout=1\n' >"$tmp/mako.conf"
    "${as_user[@]}" "${session_env[@]}" mako -c "$tmp/mako.conf" >"$tmp/log/mako.log" 2>&1 &
    pids+=($!)
    mako_ready() {
        "${as_user[@]}" "${session_env[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
            grep -q "boolean true"
    }
    wait_until mako_ready || { echo "wayland-session: mako did not start" >&2; cat "$tmp/log/mako.log" >&2; exit 1; }
elif [ "$want_notifications" = 1 ]; then
    "${as_user[@]}" "${session_env[@]}" /usr/bin/python3 "$tmp/bin/sni-host.py" notifications "$tmp/log/sni.log" \
        >"$tmp/log/sni-host.log" 2>&1 &
    pids+=($!)
    notifications_ready() { grep -q ready "$tmp/log/sni.log" 2>/dev/null; }
    wait_until notifications_ready
fi

"${as_user[@]}" "${session_env[@]}" "${sanitizer_env[@]}" "${extra_env[@]}" "$cmd" "$@"
rc=$?
"${as_user[@]}" "${session_env[@]}" timeout 5 wl-copy --clear 2>/dev/null
"${as_user[@]}" "${session_env[@]}" timeout 5 wl-copy --primary --clear 2>/dev/null
if [ "$rc" != 0 ] && [ -n "${SNIPWELL_TEST_VERBOSE:-}" ]; then
    tail -n 40 "$tmp/log/sway.log" >&2
fi
exit $rc
