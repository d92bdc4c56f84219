#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring secret service. Nothing
# is left behind: the keyring folder goes when the command ends, whatever its outcome.
set -eu
. "$(dirname "$0")/session-lib.sh"
tmp=$(mktemp -d)
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# The bus activates nothing: the keyring is the one started here, never one the machine would start.
dbus-run-session --config-file="$(private_bus_config "$tmp/bus")" -- bash -c '
    printf %s snipwell-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    exec "$@"' _ "$@"
