// `tarn repair DIR/TABLE`: makes a damaged table sound again from its data
// records, the one part of a table every other part is derived from.
//
// With the table's data file opened exclusively (no other program may have
// the table open):
//   1. copies the table's files to backups beside them - TABLE.DBK, TABLE.IBK
//      and TABLE.BBK for the data, index and blob files (an older backup of
//      that name is replaced);
//   2. data file: cuts off record slots past the header's slot count (an
//      append whose header never reached the file; the header check refuses
//      such a file); raises the header's last auto-increment value to the
//      highest one in a slot; rebuilds the free-slot chain from the deleted
//      slots when it is broken (a link out of range, a loop, a live slot on
//      it, or - in a table with a primary key - a deleted slot missing from
//      it); a live slot the header still names as the chain's head with no
//      other deleted slot is an unfinished append into a reused slot, and is
//      deleted;
//   3. blob file: every live record's blob values are walked as `tarn
//      verify` walks them; a value whose chain is broken (a block outside
//      the file, a loop, a block used twice, a wrong owner, back link or
//      length) is set to null in its record, since its bytes cannot be
//      trusted; the free-block chain is rebuilt from every block no value
//      uses when it is broken or misses one (a value still holding the
//      header's free head with no other unused block is an unfinished
//      write, and is set to null);
//   4. index file: every index is emptied and rebuilt from the live records
//      (the live-record index from every slot), keeping the definitions in
//      the index header; the header's live-record count is set. The word
//      index keeps its parameters and starts empty.
// Every change is written and flushed to disk before the files close. When
// a step fails or the table cannot be repaired, the files are put back from
// the backups (which stay, except after a refusal).
//
// The index definitions live only in the index file. When it is missing or
// its header fails its check, a schema (TRepairOptions) supplies them: a
// new index file is made from the schema's indexes (the schema's fields
// must be the data file's fields: names, types, sizes and layout), and
// step 4 fills it. Without a schema this is a refusal.
//
// What cannot be repaired is refused with TMaintenanceError (exit 1), the table
// unchanged: a data file header or field descriptors that fail their check
// (other than by slots past the header's count), a missing index file or
// one whose header fails its check without a schema, a schema whose fields
// differ from the data file's,
// a missing or damaged blob file header, two live records with equal keys
// in a unique index. A table opened by another program, a missing table or
// a wrong password give exit 2. Record slots whose status byte is damaged
// are left as they are (and named in the actions): what their bytes hold is
// unknown.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/maintenance/table_ref.h"
#include "engine/table/table_definition.h"

namespace tarn::maintenance {

struct TRepairResult {
  // One line per change, "FILE: what was done", the rebuilt indexes included.
  std::vector<std::string> actions;
  std::vector<std::string> backups;  // paths of the backup files written
};

struct TRepairOptions {
  // Asked for an encrypted table's password (none: such a table is refused).
  TPasswordSource password;
  // Makes a new table named `made.name` with the caller's schema in the
  // (scratch) directory `made.directory`, all its files, encrypted with
  // `password` when `encrypted`, and answers its definition. Used only when
  // the index file is missing or its header is damaged; none: that is a
  // refusal. A TMaintenanceError or engine error is the schema's problem;
  // `schema_source` names the schema in actions and messages.
  std::function<TTableDefinition(const TTableRef& made, bool encrypted,
                                 const std::string& password)>
      make_table;
  std::string schema_source;
};

// Raises TMaintenanceError as described above; engine errors of the files pass
// on (after the backups were put back).
TRepairResult RepairTable(const TTableRef& table, const TRepairOptions& options = {});

}  // namespace tarn::maintenance
