#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every figure beside its floor, in one run (by hand; judges nothing):
#   bench/floors.sh [build-dir] [starts] [links]
# start-up and resident memory of the strip against the same strip in bare Qt Widgets, on a desktop
# session of its own; then a bulk run of `snipwell shorten` with the history off and kept against
# bare libcurl doing the same POSTs (and, for the history, bare libcurl writing a bare SQLite file), and
# one link against curl(1) and a bare Qt Core + libcurl process; then the bulk window's "Shorten all"
# against `snipwell shorten` for the same list, with its event loop's worst lateness, and a pasted list
# of 100,000 rows read and checked; then big histories: search as you type, the history window's
# opening, scrolling, memory and event loop at 100, 100,000 and 1,000,000 links, then a history file
# of 2 GB (bench_history).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
starts=${2:-20}
links=${3:-1000}
"$root/tests/desktop/desktop-session.sh" "$build/bench/bench_startup" "$build/src/snipwell" \
    "$build/bench/bare_strip" "$starts"
"$build/bench/bench_cli" "$links"
"$root/tests/desktop/desktop-session.sh" "$build/bench/bench_bulk" "$links" 7 100000
"$root/tests/desktop/desktop-session.sh" "$build/bench/bench_history" 100 100000 1000000 2GB
