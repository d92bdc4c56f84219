#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program as an ordinary user (nobody) when started as root, since root writes everywhere.
# The program runs from a copy in a fresh folder that user can reach, so the test does not depend on
# where the build lives (a clone in a 0700 home such as /root is out of nobody's reach).
#   as-nobody.sh <program> [arguments...]
set -eu
bin=$1
shift
if [ "$(id -u)" != 0 ]; then
    exec "$bin" "$@"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home"
cp "$bin" "$dir/"
chmod 755 "$dir" "$dir/$(basename "$bin")"
chown 65534:65534 "$dir/home"
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env HOME="$dir/home" TMPDIR="$dir/home" XDG_RUNTIME_DIR="$dir/home" \
    "$dir/$(basename "$bin")" "$@"
