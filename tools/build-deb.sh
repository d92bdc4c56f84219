#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a release build of its own: build-deb/snipwell_<version>_<arch>.deb.
# Install it with: apt install ./build-deb/snipwell_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DSNIPWELL_BUILD_TESTS=OFF -DSNIPWELL_BUILD_BENCH=OFF
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB)
ls -1 build-deb/snipwell_*.deb
