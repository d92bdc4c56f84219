#!/usr/bin/env bash
# Fails when the engine reaches for Qt Gui or Widgets: in what its CMake target passes on to those who
# link it, or in what a program built on the engine alone needs at run time.
#   check-engine-links.sh "<the engine target's link interface>" <a program linked with the engine only>
set -u
interface=$1
program=$2
status=0
if grep -Eq 'Qt6::(Gui|Widgets)|Qt6(Gui|Widgets)' <<<"$interface"; then
    echo "the engine target links Qt Gui or Widgets: $interface" >&2
    status=1
fi
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if grep -Eq 'libQt6(Gui|Widgets)' <<<"$needed"; then
    echo "$program needs Qt Gui or Widgets:" >&2
    echo "$needed" >&2
    status=1
fi
if ! grep -q 'libQt6Core' <<<"$needed"; then
    echo "$program does not look like a program of the engine (no Qt Core)" >&2
    status=1
fi
exit $status
