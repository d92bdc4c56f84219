#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring secret service. Nothing
# is left behind: the keyring folder goes when the command ends, whatever its outcome.
#   with-keyring.sh [--silent] command [args...]
# With --silent the secret service is silent-secret-service.py, which never answers; its calls are
# logged to $SNIPWELL_TEST_SECRET_LOG.
set -eu
. "$(dirname "$0")/session-lib.sh"
silent=0
[ "${1:-}" = --silent ] && { silent=1; shift; }
tmp=$(mktemp -d)
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run SNIPWELL_TEST_SECRET_LOG=$tmp/secrets.log
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# The bus activates nothing: the keyring is the one started here, never one the machine would start.
dbus-run-session --config-file="$(private_bus_config "$tmp/bus")" -- bash -c '
    if [ "$1" = 1 ]; then
        /usr/bin/python3 "$2" "$SNIPWELL_TEST_SECRET_LOG" &
        for _ in $(seq 100); do grep -q ready "$SNIPWELL_TEST_SECRET_LOG" 2>/dev/null && break; sleep 0.1; done
    else
        printf %s snipwell-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    fi
    shift 2
    "$@"' _ "$silent" "$(dirname "$0")/silent-secret-service.py" "$@"
