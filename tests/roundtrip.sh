#!/usr/bin/env bash
# Save in one process, load in another; fails when the file holds the key in the clear.
#   roundtrip.sh <settings_roundtrip binary> <expected source byte: 1 secret service, 2 key file>
set -eu
bin=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data
key='R_roundtrip&<key>'
printf 'Иван & <co>\n%s\n' "$key" | "$bin" save "$work/pref.xml"
if grep -qF "$key" "$work/pref.xml"; then echo "key stored in the clear"; exit 1; fi
blob=$(sed -n 's:.*<apikey>\(.*\)</apikey>.*:\1:p' "$work/pref.xml")
got=$(printf '%s' "$blob" | base64 -d | od -An -tu1 -N2 | awk '{print $2}')
[ "$got" = "$source" ] || { echo "sealed by source $got, expected $source"; exit 1; }
printf 'Иван & <co>\n%s\n' "$key" | "$bin" load "$work/pref.xml"
echo "round trip through source $source: ok"
