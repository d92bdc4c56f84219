#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts (start STATE) or stops (stop STATE) the real Kutt and YOURLS servers kept beside the project
# in ../shared/services, for one whole test run, on loopback ports of their own. What a test needs is
# written into STATE: kutt.key, yourls.env (BASE=, SIGNATURE=); a server that could not be started
# leaves NAME.failed with the end of its log, and a missing services folder leaves "skip" with why.
# Everything the servers make lives under STATE; stop ends every process start began.
set -uo pipefail
action=${1:?start or stop}
state=${2:?state folder}
root=$(cd "$(dirname "$0")/.." && pwd)
services=${SNIPWELL_SERVICES_DIR:-$root/../shared/services}
export KUTT_CACHE="$state/kutt" KUTT_PORT=${SNIPWELL_KUTT_PORT:-22100}
export YOURLS_CACHE="$state/yourls" YOURLS_PORT=${SNIPWELL_YOURLS_PORT:-22200}
export YOURLS_DB_PORT=${SNIPWELL_YOURLS_DB_PORT:-22201}

case "$action" in
start)
    mkdir -p "$state"
    chmod 700 "$state"
    rm -f "$state"/skip "$state"/*.failed "$state"/kutt.key "$state"/yourls.env
    if [ ! -x "$services/run-kutt.sh" ] || [ ! -x "$services/run-yourls.sh" ]; then
        echo "no real servers: $services does not hold run-kutt.sh and run-yourls.sh" >"$state/skip"
        exit 0
    fi
    # Both at once: Kutt's first start compiles for minutes, YOURLS's takes seconds.
    (umask 077; bash "$services/run-kutt.sh" start >"$state/kutt.key" 2>"$state/kutt.start.log" ||
        tail -n 30 "$state/kutt.start.log" >"$state/kutt.failed") &
    kutt=$!
    (umask 077; bash "$services/run-yourls.sh" start >"$state/yourls.env" 2>"$state/yourls.start.log" ||
        tail -n 30 "$state/yourls.start.log" >"$state/yourls.failed") &
    yourls=$!
    wait "$kutt" "$yourls"
    for name in kutt yourls; do
        [ -e "$state/$name.failed" ] && { echo "$name did not start:"; cat "$state/$name.failed"; }
    done
    exit 0
    ;;
stop)
    [ -x "$services/run-kutt.sh" ] || exit 0
    bash "$services/run-kutt.sh" stop >/dev/null 2>&1
    bash "$services/run-yourls.sh" stop >/dev/null 2>&1
    exit 0
    ;;
esac
echo "usage: $0 start|stop STATE" >&2
exit 2
