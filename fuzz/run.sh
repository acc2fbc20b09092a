#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 18, eight
# targets in the time seven took at 21) from its seed corpus in fuzz/. Any finding fails the
# run; its input is left in artifacts/fuzz, and belongs in the target's corpus once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-18}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTERNOX_FUZZ=ON -DTERNOX_WITH_QT=OFF \
    -DTERNOX_TESTS=OFF >/dev/null
targets="fuzz_read_program fuzz_load_program fuzz_battle fuzz_shard_line fuzz_shard_file
    fuzz_hill_values fuzz_run_values fuzz_assembler"
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$(nproc)" --target $targets
mkdir -p artifacts/fuzz
for target in $targets; do
    work=$(mktemp -d)
    # Program files seed the program readers; lines of shard files seed the shard reader and
    # whole shard files the merge; tampered values seed the hill's reading; the samples'
    # sources, the program files and the sources that once overflowed the stack seed the
    # assembler, which also gets the language's words and inputs long enough to nest deeper
    # than any bound it keeps.
    corpus=fuzz/corpus
    more=(-max_len=4096)
    [ "$target" = fuzz_shard_line ] && corpus=fuzz/shard-corpus
    [ "$target" = fuzz_shard_file ] && corpus=fuzz/shard-file-corpus
    [ "$target" = fuzz_hill_values ] && corpus=fuzz/hill-corpus
    [ "$target" = fuzz_run_values ] && corpus=fuzz/run-corpus
    cp "$corpus"/* "$work/"
    if [ "$target" = fuzz_assembler ]; then
        cp programs/*.tsm fuzz/asm-corpus/* "$work/"
        more=(-max_len=65536 -len_control=100 -dict=fuzz/assembler.dict)
    fi
    echo "-- $target for ${seconds}s"
    if ! build-fuzz/bin/$target -max_total_time="$seconds" "${more[@]}" -timeout=10 \
        -rss_limit_mb=1024 -print_final_stats=0 -artifact_prefix=artifacts/fuzz/$target- \
        "$work" 2>artifacts/fuzz/$target.log; then
        tail -n 40 artifacts/fuzz/$target.log
        echo "$target found a fault; its input is in artifacts/fuzz/"
        exit 1
    fi
    grep -E '^#[0-9]+.*DONE' artifacts/fuzz/$target.log | tail -n 1 || true
    rm -rf "$work"
done
