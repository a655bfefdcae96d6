#!/usr/bin/env bash
# Builds Kelvane with its benchmark and runs it: listing, stop latency, core,
# batch conversion, memory and archive figures, each beside its reference
# (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
cmake -S . -B build -DKELVANE_BENCH=ON >/dev/null
cmake --build build --parallel "$(nproc)" --target kelvane-bench
exec build/bench/kelvane-bench "$@"
