#!/usr/bin/env bash
# Builds Tarnvik, prepares a working directory (run/) with the register's
# tables in run/Databases and the help pages in run/Help, and starts the
# program there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

if [[ -x build/app/tarnvik ]]; then
  mkdir -p run/Databases run/Help
  cd run
  exec ../build/app/tarnvik "$@"
fi
build/tools/tarn help
