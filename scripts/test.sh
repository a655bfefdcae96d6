#!/usr/bin/env bash
# Sets up and builds Kelvane with its tests on Debian 12, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
