#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
jobs=$(nproc)

echo "== Build (release, with the window)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"

echo "== Tests"
# The release build fights the long random soak and differential battles at full speed; the
# sanitized build below fights fewer of them, as every cycle there costs twenty times more.
TERNOX_SOAK_BATTLES=${TERNOX_SOAK_BATTLES:-2000} \
    TERNOX_REFERENCE_BATTLES=${TERNOX_REFERENCE_BATTLES:-100} \
    ctest --test-dir build --output-on-failure -j"$jobs"

echo "== A hill in shards on a real single-node Slurm cluster, merged"
tests/slurm/slurm_test.sh build

echo "== Install layout, desktop file, man pages and the Debian package"
tests/package/package.sh build

echo "== Engine, game and runner under AddressSanitizer and UndefinedBehaviorSanitizer, without Qt"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERNOX_WITH_QT=OFF \
    -DTERNOX_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
TERNOX_SOAK_BATTLES=${TERNOX_SANITIZED_SOAK_BATTLES:-300} \
    TERNOX_REFERENCE_BATTLES=${TERNOX_SANITIZED_REFERENCE_BATTLES:-30} \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== Fuzzing, ${FUZZ_SECONDS:-30} seconds a target"
fuzz/run.sh

echo "== End to end, in a real X server"
tests/e2e/e2e.sh build artifacts/e2e
echo "== A long game at the fast speed with 15 programs (memory flat, the window still answers)"
tests/e2e/long_run.sh build artifacts/long-run
echo "== All tests passed"
