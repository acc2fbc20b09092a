#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 30) from
# the project's seed corpus. Any finding fails the run; its input is left in artifacts/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTERNOX_FUZZ=ON -DTERNOX_WITH_QT=OFF \
    -DTERNOX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_read_program fuzz_load_program fuzz_battle \
    fuzz_shard_line fuzz_assembler
mkdir -p artifacts/fuzz
for target in fuzz_read_program fuzz_load_program fuzz_battle fuzz_shard_line fuzz_assembler; do
    work=$(mktemp -d)
    # Program files seed the program readers; lines of shard files seed the shard reader; the
    # samples' sources and the program files seed the assembler.
    corpus=fuzz/corpus
    [ "$target" = fuzz_shard_line ] && corpus=fuzz/shard-corpus
    cp "$corpus"/* "$work/"
    [ "$target" = fuzz_assembler ] && cp programs/*.tsm "$work/"
    echo "-- $target for ${seconds}s"
    if ! build-fuzz/bin/$target -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=1024 -print_final_stats=0 -artifact_prefix=artifacts/fuzz/$target- \
        "$work" 2>artifacts/fuzz/$target.log; then
        tail -n 40 artifacts/fuzz/$target.log
        echo "$target found a fault; its input is in artifacts/fuzz/"
        exit 1
    fi
    grep -E '^#[0-9]+.*DONE' artifacts/fuzz/$target.log | tail -n 1 || true
    rm -rf "$work"
done
