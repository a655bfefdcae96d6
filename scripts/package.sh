#!/usr/bin/env bash
# Builds the Debian package of Kelvane with CPack into build-package/: its
# dependencies computed from the binaries by dpkg-shlibdeps. A warning never
# stops this build (another compiler may warn where ours does not).
#   bash scripts/package.sh [BUILD_DIR]   (prints the package's path)
# BUILD_DIR, when given, is an existing build folder to package as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
if [ -z "$build" ]; then
    build=build-package
    bash scripts/setup.sh package >&2
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF >&2
    cmake --build "$build" --parallel "$(nproc)" >&2
fi
build=$(cd "$build" && pwd)
rm -f "$build"/kelvane_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/kelvane_*_*.deb
