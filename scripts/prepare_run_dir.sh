#!/usr/bin/env bash
# Prepares the working directory the program is started in:
#   scripts/prepare_run_dir.sh [BUILD_DIR [RUN_DIR]]     (defaults: build, run)
# RUN_DIR/Databases is created when missing (tables already in it are kept);
# RUN_DIR/Help is replaced by the help pages, the help index and the manual
# Tarnlog.pdf that the build wrote to BUILD_DIR/app/Help.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
run_dir=${2:-run}
help_dir="$build_dir/app/Help"

if [[ ! -f "$help_dir/Tarnlog.pdf" || ! -f "$help_dir/Tarnvik-help.idx" ]]; then
  echo "prepare_run_dir.sh: $help_dir holds no help pages and manual; build the program first" >&2
  exit 1
fi
mkdir -p "$run_dir/Databases"
rm -rf "$run_dir/Help"
cp -R "$help_dir" "$run_dir/Help"
