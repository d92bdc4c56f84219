#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring secret service. Nothing
# is left behind: the keyring folder goes when the command ends, whatever its outcome.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# Not exec: the trap above must still run when the session ends.
dbus-run-session -- bash -c '
    printf %s snipwell-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    exec "$@"' _ "$@"
