#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: the suite in the normal build, the same suite built with AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short run of each fuzz target (about a minute in all).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== normal build (warnings are errors)"
cmake -S . -B build -DSNIPWELL_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DSNIPWELL_SANITIZE=ON -DSNIPWELL_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp ctest --test-dir build-asan --output-on-failure

echo "== fuzz targets, short run"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DSNIPWELL_FUZZ=ON -DSNIPWELL_BUILD_TESTS=OFF -DSNIPWELL_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$jobs"
passed=0 failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in answer settings encoder sxcu; do
    mkdir -p "$work/$target"
    # New inputs go to a scratch folder; the committed seeds stay as they are.
    if ./build-fuzz/fuzz/fuzz_"$target" -max_total_time=20 -print_final_stats=1 -artifact_prefix="$work/" \
        "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
        passed=$((passed + 1))
        echo "fuzz_$target: $(grep -o 'Done [0-9]* runs' "$work/$target.log")"
    else
        failed=$((failed + 1))
        echo "fuzz_$target FAILED:"
        tail -n 40 "$work/$target.log"
        # The input itself, so a failure seen only in CI can be replayed: base64 -d > case; fuzz_X case
        for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
            [ -f "$artifact" ] || continue
            echo "input $(basename "$artifact") as base64:"
            base64 -w 0 "$artifact"
            echo
            rm -f "$artifact"
        done
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
