#!/usr/bin/env bash
# Starts the program on a virtual X server (Xvfb, 1280x800) in the prepared
# working directory run/ and writes a PNG of its main window:
#   scripts/screenshot.sh [FILE]        (default: run/tarnvik.png)
# It also checks, as an X client, that a window titled "Lornby - Tarnlog"
# exists. The program grabs its own window (option --screenshot) once it is
# shown, and ends. TARN_BUILD_DIR chooses the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TARN_BUILD_DIR:-build}
output=$(realpath -m "${1:-run/tarnvik.png}")

scripts/bootstrap.sh
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target tarnvik tarn
scripts/prepare_run_dir.sh "$build_dir" run
program=$(realpath "$build_dir/app/tarnvik")
mkdir -p "$(dirname "$output")"
rm -f "$output"

cd run
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$1" --screenshot "$2" &
  pid=$!
  found=no
  for _ in $(seq 1 150); do
    if xwininfo -root -tree | grep -q "\"Lornby - Tarnlog\""; then found=yes; break; fi
    sleep 0.1
  done
  status=0
  wait "$pid" || status=$?
  if [[ $found != yes ]]; then
    echo "screenshot.sh: no window titled \"Lornby - Tarnlog\" appeared" >&2
    exit 1
  fi
  echo "screenshot.sh: the X server shows a window titled \"Lornby - Tarnlog\""
  exit "$status"' screenshot "$program" "$output"
[[ -s "$output" ]] || { echo "screenshot.sh: no picture was written" >&2; exit 1; }
echo "screenshot.sh: wrote $output"
