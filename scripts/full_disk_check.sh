#!/bin/bash
# Fills a small tmpfs through the `tarn` tool until the disk is full: inserts
# with memos, updates with growing memos, an import and a repair. Every
# command that fails must say so and leave the table's files byte for byte
# as they were (hashed before and after); `tarn verify` must find the table
# sound throughout; after the tmpfs is made larger the table takes changes
# again without any repair.
#
# Needs root (it mounts a tmpfs). Usage: scripts/full_disk_check.sh [TARN]
# (default build/tools/tarn). Exit 0 when every check held.
set -u
TARN=${1:-build/tools/tarn}
MNT=$(mktemp -d)
mount -t tmpfs -o size=2m tmpfs "$MNT" || { echo "cannot mount a tmpfs"; exit 2; }
trap 'umount "$MNT"; rmdir "$MNT"' EXIT
D=$MNT/reg
R=$D/Request
mkdir -p "$D"
"$TARN" create-register "$D" >/dev/null || exit 2
problems=0
memo() { head -c "$1" /dev/zero | tr '\0' "$2"; }
hashes() { cat "$R.DAT" "$R.IDX" "$R.BLB" | sha1sum; }
verify() {
  "$TARN" verify "$R" >/dev/null || { echo "FAULT: tarn verify finds damage ($1)"; problems=$((problems + 1)); }
}
# Runs a command that may fail; a failure must name the write error and change nothing.
attempt() {
  local what=$1; shift
  local before out
  before=$(hashes)
  if out=$("$@" 2>&1); then ok=$((ok + 1)); return; fi
  failed=$((failed + 1))
  case $out in
    *"Error writing to the table"* | *"cannot copy"*) ;;
    *) echo "FAULT: $what failed with an unexpected message: $out"; problems=$((problems + 1)) ;;
  esac
  if [ "$before" != "$(hashes)" ]; then
    echo "FAULT: the failed $what changed the table: $out"
    problems=$((problems + 1))
  fi
}
ok=0 failed=0
for i in $(seq 1 400); do
  attempt "insert $i" "$TARN" insert "$R" "Name=n$i" "Free text=$(memo $((3000 + i * 7)) x)"
done
echo "inserts: $ok done, $failed refused on the full disk"
verify inserts
ok=0 failed=0
for i in $(seq 1 60); do
  attempt "update $i" "$TARN" update "$R" --key "$i" "Free text=$(memo 9000 y)"
done
echo "updates with growing memos: $ok done, $failed refused"
verify updates
{ echo 'Name,Free text'; for i in $(seq 1 300); do echo "imp$i,$(memo 2000 z)"; done; } > "$MNT/../full_disk_import.$$.csv"
ok=0 failed=0
attempt import "$TARN" import "$R" "$MNT/../full_disk_import.$$.csv"
echo "import: $ok done, $failed refused"
verify import
ok=0 failed=0
attempt repair "$TARN" repair "$R"
echo "repair: $ok done, $failed refused"
for backup in "$R.DBK" "$R.IBK" "$R.BBK"; do
  if [ -e "$backup" ] && [ "$failed" = 1 ]; then
    echo "FAULT: the failed repair left $backup"; problems=$((problems + 1))
  fi
done
verify repair
mount -o remount,size=16m "$MNT"
"$TARN" update "$R" --key 1 "Free text=after the disk was freed" >/dev/null || { echo "FAULT: update after freeing space"; problems=$((problems + 1)); }
"$TARN" import "$R" "$MNT/../full_disk_import.$$.csv" >/dev/null || { echo "FAULT: import after freeing space"; problems=$((problems + 1)); }
rm -f "$MNT/../full_disk_import.$$.csv"
verify "after freeing space"
if [ "$problems" = 0 ]; then echo PASS; exit 0; fi
echo "FAIL: $problems problems"; exit 1
