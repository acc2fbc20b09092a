#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
jobs=$(nproc)
started=$SECONDS
# Each stage's title, with the minutes and seconds the run has taken so far.
stage() {
    local spent=$((SECONDS - started))
    printf '== %s (at %d:%02d)\n' "$1" $((spent / 60)) $((spent % 60))
}

stage "Build (release, with the window)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"

stage "Tests"
# The release build fights the long random soak and differential battles at full speed; the
# sanitized build below fights fewer of them, as every cycle there costs twenty times more.
TERNOX_SOAK_BATTLES=${TERNOX_SOAK_BATTLES:-2000} \
    TERNOX_REFERENCE_BATTLES=${TERNOX_REFERENCE_BATTLES:-100} \
    ctest --test-dir build --output-on-failure -j"$jobs"

stage "A hill in shards on a real single-node Slurm cluster, merged"
tests/slurm/slurm_test.sh build

stage "Install layout, desktop file, man pages and the Debian package"
tests/package/package.sh build

stage "Engine, game and runner under AddressSanitizer and UndefinedBehaviorSanitizer, without Qt"
# Line tables are all the sanitizers' reports need, and they compile faster than full debug
# information.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERNOX_WITH_QT=OFF \
    -DTERNOX_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build-sanitize -j"$jobs"
TERNOX_SOAK_BATTLES=${TERNOX_SANITIZED_SOAK_BATTLES:-300} \
    TERNOX_REFERENCE_BATTLES=${TERNOX_SANITIZED_REFERENCE_BATTLES:-30} \
    TERNOX_REPEATING_ROUNDS=${TERNOX_SANITIZED_REPEATING_ROUNDS:-1} \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

stage "Fuzzing, ${FUZZ_SECONDS:-21} seconds a target"
fuzz/run.sh

stage "End to end, in a real X server"
tests/e2e/e2e.sh build artifacts/e2e
stage "A long game at the fast speed with 15 programs (memory flat, the window still answers)"
tests/e2e/long_run.sh build artifacts/long-run
stage "All tests passed"
