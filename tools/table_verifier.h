// The checks of `tarn verify`: everything about a table that can be checked
// without trusting its files.
//   data file   header and field descriptors (TDataFile::VerifyHeader);
//               every record slot's status byte; the free-slot chain (in
//               range, no loop, only deleted slots, and - in a table with a
//               primary key, whose deleted slots are all reused - every
//               deleted slot on it);
//   index file  header and descriptors (TIndexFile::VerifyHeader); every
//               B-tree with the structural checker (order, counts, sibling
//               links, free and raw chains); every live record exactly once
//               in every index, under exactly the key the cursor builds
//               (TCursorIndex), and no deleted record; every record slot
//               once in the live-record index; the header's live-record
//               count; no page in two places, and none that belongs nowhere;
//   blob file   header; every live record's blob chains (block numbers in
//               range, owner, back links, no loop, lengths); the free-block
//               chain; no block in two places, and none that belongs nowhere.
// A file whose header fails its check gets that one problem line; its
// deeper checks (and, for the data file, all the others) are skipped, since
// they would only repeat the header's damage.
// The word index (slot 32) is checked for its structure only: which words
// it must hold is not fixed by the file format.
//
// Problems are lines "FILE: what is wrong", in the order found.
#pragma once

#include <string>
#include <vector>

#include "engine/maintenance/table_snapshot.h"

namespace tarn::tool {

// Runs every check on the snapshot. Raises TToolError (exit 2) only when the
// check cannot run at all (a wrong password); a file that cannot even be
// opened is a problem line.
std::vector<std::string> VerifyTable(TTableSnapshot& snapshot);

}  // namespace tarn::tool
