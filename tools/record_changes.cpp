/*
 * Resolves field assignments into descriptors with checked values and writes them into record
 * images. It also gathers the records a cursor selects as bookmark and image pairs, then revisits
 * each bookmark to change it through a caller's function. ResolveAssignments does all conversion
 * up front, so bad input fails before any record is touched. CollectSelected must finish before
 * ChangeEach, because it drops the cursor's filter and range.
 */
#include "tools/record_changes.h"

#include "engine/lib/engine_error.h"
#include "tools/tool_error.h"

namespace tarn::tool {

std::vector<TFieldAssignment> ResolveAssignments(const TFieldValues& values,
                                                 const std::vector<TAssignment>& assignments,
                                                 bool allow_auto_inc) {
  std::vector<TFieldAssignment> resolved;
  for (const TAssignment& assignment : assignments) {
    const TFieldDesc& desc = values.Find(assignment.field);
    // Duplicates are found by comparing descriptor addresses, so two names that Find resolves to
    // the same field are both caught.
    for (const TFieldAssignment& earlier : resolved) {
      if (earlier.desc == &desc) {
        throw TUsageError("field \"" + values.NameOf(desc) + "\" is assigned twice");
      }
    }
    if (desc.IsAutoInc() && !allow_auto_inc) {
      throw TToolError(kExitFailed, "field \"" + values.NameOf(desc) +
                                        "\" is the record's auto-increment value; it cannot "
                                        "be changed");
    }
    TFieldAssignment entry{&desc, std::nullopt};
    // An empty value text stays nullopt, which means null. Check runs here so a bad value names
    // its field before anything is written.
    if (!assignment.value.empty()) entry.value = assignment.value;
    values.Check(desc, entry.value);
    resolved.push_back(std::move(entry));
  }
  return resolved;
}

void ApplyAssignments(const TFieldValues& values, const std::vector<TFieldAssignment>& assignments,
                      std::uint8_t* image) {
  for (const TFieldAssignment& assignment : assignments) {
    values.Write(*assignment.desc, image, assignment.value);
  }
}

std::vector<TSelectedRecord> CollectSelected(TDataCursor& cursor) {
  std::vector<TSelectedRecord> records;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  // A return of 0 means a record was read. The one image buffer is reused and copied into each
  // entry.
  while (cursor.GetNextRecord(image.data()) == 0) {
    TSelectedRecord record;
    record.bookmark.resize(cursor.BookmarkSize());
    cursor.GetBookmark(record.bookmark.data());
    record.image = image;
    records.push_back(std::move(record));
  }
  cursor.DropFilter();
  cursor.ResetRange();
  return records;
}

std::int64_t ChangeEach(TOpenTable& table, std::vector<TSelectedRecord>& records,
                        std::string_view verb,
                        const std::function<void(std::vector<std::uint8_t>& image)>& change) {
  TDataCursor& cursor = table.Cursor();
  std::int64_t done = 0;
  const auto partly = [&](const std::string& message) {
    // If the third of five records fails after two succeeded, the message ends "; 2 of the 5
    // selected records had been updated before".
    if (done == 0) return message + "; nothing was " + std::string(verb);
    return message + "; " + std::to_string(done) + " of the " + std::to_string(records.size()) +
           " selected records had been " + std::string(verb) + " before";
  };
  for (TSelectedRecord& record : records) {
    try {
      // A false result means the bookmarked record could no longer be found as selected.
      if (!cursor.SetToBookmark(record.bookmark.data(), false)) {
        throw TToolError(kExitFailed, "a selected record of '" + table.Name() +
                                          "' was changed or deleted by another user meanwhile");
      }
      // The stored image is replaced with the record's current contents before change edits it.
      cursor.GetCurRecord(record.image.data(), true);
      try {
        change(record.image);
      } catch (...) {
        // Blob buffers are freed and any held record lock is cancelled before rethrowing, so a
        // failed change leaves no record locked.
        cursor.FreeAllBlobs(true);
        if (cursor.LockedRecord() != 0) cursor.CancelRecord();
        throw;
      }
      cursor.FreeAllBlobs(true);
      ++done;
    } catch (const TToolError& error) {
      // Tool errors keep their exit code and engine errors become kExitFailed; both gain the count
      // of records done. Other exceptions pass through unchanged.
      throw TToolError(error.ExitCode(), partly(error.what()));
    } catch (const EDatabaseError& error) {
      throw TToolError(kExitFailed, partly(error.Message()));
    }
  }
  return done;
}

}  // namespace tarn::tool
