#!/usr/bin/env bash
# Builds Tarnvik and runs every test.
#   scripts/test.sh              the normal build in build/, all tests
#   scripts/test.sh --sanitize   the engine, tool and stress tests under AddressSanitizer and
#                                UndefinedBehaviorSanitizer, in build-asan/
# Set TARN_WERROR=1 to turn compiler warnings into errors (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[[ "${TARN_WERROR:-0}" == 1 ]] && werror=ON

if [[ "${1:-}" == "--sanitize" ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=ON \
        -DTARN_BUILD_APP=OFF -DTARN_BUILD_BENCH=OFF -DTARN_WERROR=$werror >/dev/null
  cmake --build build-asan
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 \
        -L 'lib|datafile|index|core|cursor|components|cli|stress'
else
  cmake -S . -B build -G Ninja -DTARN_WERROR=$werror >/dev/null
  cmake --build build
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
fi
