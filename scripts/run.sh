#!/usr/bin/env bash
# Builds Tarnvik, prepares a working directory (run/) with the register's
# tables in run/Databases (a sample register made by `tarn create-register
# --demo` unless the tables are there already) and the help pages and manual
# in run/Help, and starts the program there. Without a display it says so
# and tells how to get a picture of the window instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
scripts/prepare_run_dir.sh build run

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat <<'TEXT'
run.sh: there is no display here (DISPLAY and WAYLAND_DISPLAY are both empty), so the
Tarnvik window cannot be shown. The working directory run/ is ready.
To see the main window, run

    scripts/screenshot.sh

It starts the program under a virtual X server (Xvfb) and writes a picture of the
main window to run/tarnvik.png.
TEXT
  exit 0
fi
cd run
exec ../build/app/tarnvik "$@"
