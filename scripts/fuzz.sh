#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) into
# build-fuzz/ and runs each for SECONDS (default 600) from a seed corpus of valid
# files. Findings land in fuzz/artifacts/; keep each as a regression case in
# tests/fixtures/fuzz/.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_owf_listing fuzz_wav_listing fuzz_wav_reader fuzz_conversion fuzz_export)
missing=()
for package in clang libclang-rt-14-dev qt6-base-dev cmake; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}" make-fuzz-seeds
build-fuzz/fuzz/make-fuzz-seeds fuzz/seeds
mkdir -p fuzz/artifacts
for target in "${targets[@]}"; do
    case $target in *wav*) seeds=fuzz/seeds/wav ;; *) seeds=fuzz/seeds/owf ;; esac
    corpus=fuzz/corpus-$target
    mkdir -p "$corpus"
    echo "== $target for $seconds s"
    build-fuzz/fuzz/"$target" "$corpus" "$seeds" tests/fixtures/fuzz -max_total_time="$seconds" \
        -max_len=130000 -artifact_prefix=fuzz/artifacts/"$target"- -print_final_stats=1 2>&1 |
        grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written|Done )' || true
done
