#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the
# program tests and the real-window tests (under Xvfb, started by the tests
# themselves), then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
# shellcheck disable=SC2086
fluxskel_ensure_packages $FLUXSKEL_BUILD_PACKAGES $FLUXSKEL_TEST_PACKAGES

jobs=$(nproc)

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 900

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLUXSKEL_SANITIZE=ON -DFLUXSKEL_BENCH=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 1800

echo "== Fuzz targets (libFuzzer), 30 s each"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DFLUXSKEL_FUZZ=ON \
      -DFLUXSKEL_TESTS=OFF -DFLUXSKEL_BENCH=OFF -DFLUXSKEL_VIEWER=OFF -DFLUXSKEL_SNAPSHOT=OFF
cmake --build build-fuzz -j"$jobs"
bash fuzz/run_all.sh build-fuzz 30
