# SPDX-License-Identifier: GPL-3.0-or-later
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

# private_bus_config DIR: writes DIR/bus.conf, a session bus configuration that activates nothing (its
# only service folder is DIR/services, empty), and prints its path. A bus with the standard
# configuration would start whatever the machine has installed (a notification daemon, a keyring) the
# moment a test asked for it, and the test would be testing the machine.
private_bus_config() {
    mkdir -p "$1/services"
    cat >"$1/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$1</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    printf '%s\n' "$1/bus.conf"
}

# No bus at all: an address that leads nowhere, so libdbus does not autolaunch one through the X
# display (dbus-launch, with the machine's services behind it).
no_session_bus() { export DBUS_SESSION_BUS_ADDRESS="unix:path=${tmp:?}/no-session-bus"; }
