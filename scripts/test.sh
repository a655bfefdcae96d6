#!/usr/bin/env bash
# Sets up and builds Kelvane with its tests on Debian 12, then runs every test:
# once in build/, once more built with AddressSanitizer and UBSan in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --parallel "$(nproc)")

echo "== the Debian package"
bash tests/package/check_package.sh build

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_SANITIZE=ON -DKELVANE_WERROR=ON
cmake --build build-asan --parallel "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The sanitizers split their options at spaces and colons: the path goes in quotes.
suppressions="$PWD/tests/lsan.supp"
quote='"'
case $suppressions in *'"'*) quote="'" ;; esac
export LSAN_OPTIONS="suppressions=$quote$suppressions$quote:print_suppressions=0"
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)")
