#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the engine reaches for Qt Gui or Widgets: in what its CMake target passes on to those who
# link it, or in what a program built on the engine alone needs at run time (a test of the engine, and
# the program itself, which opens the window module only for what needs a display).
#   check-engine-links.sh "<the engine target's link interface>" <programs linked with the engine only>...
set -u
interface=$1
shift
status=0
if grep -Eq 'Qt6::(Gui|Widgets)|Qt6(Gui|Widgets)' <<<"$interface"; then
    echo "the engine target links Qt Gui or Widgets: $interface" >&2
    status=1
fi
for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if grep -Eq 'libQt6(Gui|Widgets|DBus)' <<<"$needed"; then
        echo "$program needs Qt Gui, Widgets or D-Bus:" >&2
        echo "$needed" >&2
        status=1
    fi
    if ! grep -q 'libQt6Core' <<<"$needed"; then
        echo "$program does not look like a program of the engine (no Qt Core)" >&2
        status=1
    fi
done
exit $status
