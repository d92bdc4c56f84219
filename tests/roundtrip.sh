#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Save in one process, load in another; fails when the file holds the key in the clear.
#   roundtrip.sh <settings_roundtrip binary> <expected source byte: 1 secret service, 2 key file>
set -eu
bin=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$work/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
key='R_roundtrip&<key>'
printf 'Иван & <co>\n%s\n' "$key" | "$bin" save "$work/pref.xml"
if grep -qF "$key" "$work/pref.xml"; then echo "key stored in the clear"; exit 1; fi
blob=$(sed -n 's:.*<apikey>\(.*\)</apikey>.*:\1:p' "$work/pref.xml")
got=$(printf '%s' "$blob" | base64 -d | od -An -tu1 -N2 | awk '{print $2}')
[ "$got" = "$source" ] || { echo "sealed by source $got, expected $source"; exit 1; }
printf 'Иван & <co>\n%s\n' "$key" | "$bin" load "$work/pref.xml"

# The key source goes away for a while (no session bus, as under ssh or sudo; the key file missing):
# a start and a save keep the sealed text byte for byte, and the key opens once the source is back.
saved=$(sha256sum <"$work/pref.xml")
if [ "$source" = 1 ]; then
    printf 'Иван & <co>\n\n' | env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work" "$bin" away "$work/pref.xml"
else
    mv "$XDG_DATA_HOME/snipwell/master.key" "$work/master.key.away"
    printf 'Иван & <co>\n\n' | "$bin" away "$work/pref.xml"
    mv "$work/master.key.away" "$XDG_DATA_HOME/snipwell/master.key"
fi
[ "$(sha256sum <"$work/pref.xml")" = "$saved" ] || { echo "the sealed key changed while its source was away"; exit 1; }
printf 'Иван & <co>\n%s\n' "$key" | "$bin" load "$work/pref.xml"
echo "round trip through source $source, and the key kept while the source was away: ok"
