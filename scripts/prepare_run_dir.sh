#!/usr/bin/env bash
# Prepares the working directory the program is started in:
#   scripts/prepare_run_dir.sh [BUILD_DIR [RUN_DIR]]     (defaults: build, run)
# RUN_DIR/Databases is created when missing. When it holds none of the
# register's seven tables, `tarn create-register --demo` makes them with
# sample content (reference lists with colours, a few hundred requests with
# their events); tables already there are kept as they are. RUN_DIR/Help is
# replaced by the help pages, the help index and the manual Tarnlog.pdf that
# the build wrote to BUILD_DIR/app/Help.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
run_dir=${2:-run}
help_dir="$build_dir/app/Help"
tarn="$build_dir/tools/tarn"
databases="$run_dir/Databases"
register_tables=(Request Event Areas Services Priorities Problem EventTypes)

if [[ ! -f "$help_dir/Tarnlog.pdf" || ! -f "$help_dir/Tarnvik-help.idx" ]]; then
  echo "prepare_run_dir.sh: $help_dir holds no help pages and manual; build the program first" >&2
  exit 1
fi
if [[ ! -x "$tarn" ]]; then
  echo "prepare_run_dir.sh: $tarn is missing; build the tarn tool first" >&2
  exit 1
fi

mkdir -p "$databases"
# Table names are matched ignoring letter case, as the program opens them.
missing=()
for table in "${register_tables[@]}"; do
  if [[ -z "$(find "$databases" -maxdepth 1 -iname "$table.dat" -print -quit)" ]]; then
    missing+=("$table")
  fi
done
if (( ${#missing[@]} == ${#register_tables[@]} )); then
  "$tarn" create-register "$databases" --demo
elif (( ${#missing[@]} > 0 )); then
  echo "prepare_run_dir.sh: $databases holds only some of the register's tables" \
    "(missing: ${missing[*]}); move them away to get a new sample register" >&2
  exit 1
fi

rm -rf "$run_dir/Help"
cp -R "$help_dir" "$run_dir/Help"
