#!/usr/bin/env bash
# Builds Kelvane with its benchmark and runs it: listing, stop latency, core,
# batch conversion and memory figures, each beside its reference.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DKELVANE_BENCH=ON >/dev/null
cmake --build build --parallel "$(nproc)" --target kelvane-bench
exec build/bench/kelvane-bench "$@"
