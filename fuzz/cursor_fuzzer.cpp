// Fuzz target: the table through cursors, as the program uses it. Opens a
// cursor (shared or exclusive) on the fuzzed files; in every index (or in
// natural order) walks forward and backward, counts, jumps to record numbers,
// takes and returns to bookmarks, restricts to a range, searches for the keys
// of the records it meets (whole and by prefix), steps under expression and
// callback filters, reads the blob values of the records it meets; then
// appends, modifies and deletes records and writes a blob; then another
// workstation patches the files and the cursor re-synchronises, walks and
// changes again. Ranges and filters are stepped through from each end and
// counted, not walked record by record again. A walk that meets no end after
// more steps than the files can hold entries never ends: that is reported as
// a hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "fuzz/engine_walks.h"
#include "fuzz/memory_table.h"
#include "fuzz/table_mutator.h"

using namespace tarn;
using namespace tarn::fuzz;

namespace {

// More steps than any fuzz input's files can hold records or index entries.
constexpr int kStepLimit = 1 << 18;

[[noreturn]] void EndlessWalk(const char* what) {
  std::fprintf(stderr, "fuzz: %s walk did not end after %d steps\n", what, kStepLimit);
  std::abort();
}

// "" for the primary index, then the secondary index names.
std::vector<std::string> IndexNames(TDataCursor& cursor) {
  std::vector<std::string> names{""};
  const TIndexFile& index = cursor.Table().IndexFile();
  for (int slot = 1; slot <= std::min(index.SecondaryCount(), idx::kMaxSecondaryIndexes); ++slot) {
    Survives([&] { names.push_back(index.Descriptor(slot).name); });
  }
  return names;
}

// Blob values read by the full walk in natural order: those of the first
// records, until a few reads have failed. In a damaged blob file most reads
// fail at the same check (the owner of the first block, the chain's length),
// one exception each.
constexpr int kBlobRecords = 64;
constexpr int kBlobErrorBudget = 3;

// Reads the record's blob values; answers the number of reads that failed.
int ReadBlobs(TDataCursor& cursor, const std::vector<std::uint8_t>& record) {
  std::vector<std::uint8_t> image = record;
  int errors = 0;
  for (const TFieldDesc& field : cursor.FieldDescs()) {
    if (!field.IsBlob()) continue;
    const bool read = Survives([&] {
      const std::uint32_t size = cursor.OpenBlob(field.number, image.data(), TBlobOpenMode::kRead);
      std::vector<std::uint8_t> value(std::min<std::uint32_t>(size, 1 << 16) + 1);
      std::uint32_t copied = 0;
      cursor.GetBlob(field.number, image.data(), 0, static_cast<std::uint32_t>(value.size()),
                     value.data(), copied);
      cursor.FreeBlob(field.number, image.data());
    });
    if (!read) ++errors;
  }
  return errors;
}

void WalkForward(TDataCursor& cursor, bool blobs) {
  std::vector<std::uint8_t> image(cursor.RecordSize());
  int blob_errors = 0;
  Survives([&] {
    cursor.SetToBegin();
    for (int steps = 0; cursor.GetNextRecord(image.data()) == 0; ++steps) {
      if (steps == kStepLimit) EndlessWalk("forward");
      if (blobs && steps < kBlobRecords && blob_errors < kBlobErrorBudget) {
        blob_errors += ReadBlobs(cursor, image);
      }
    }
  });
}

void Walk(TDataCursor& cursor, bool blobs) {
  WalkForward(cursor, blobs);
  std::vector<std::uint8_t> image(cursor.RecordSize());
  Survives([&] {
    cursor.SetToEnd();
    for (int steps = 0; cursor.GetPriorRecord(image.data()) == 0; ++steps) {
      if (steps == kStepLimit) EndlessWalk("backward");
    }
  });
}

// Steps taken in from each end by a walk that only checks the ends.
constexpr int kEndSteps = 2;

// Checks the ends of a walk the cursor's order has already stepped through
// whole (a range or filter over an index walked in full): the count, then
// from each end a few steps in, the record number there, and back out past
// that end again, so each end is met in both directions. Stepping through
// every record again would only repeat the full walk's reads.
void WalkEnds(TDataCursor& cursor) {
  std::vector<std::uint8_t> image(cursor.RecordSize());
  Survives([&] { cursor.GetRecordCount(); });
  for (const bool from_begin : {true, false}) {
    const auto step = [&](bool inward) {
      return (inward == from_begin ? cursor.GetNextRecord(image.data())
                                   : cursor.GetPriorRecord(image.data())) == 0;
    };
    Survives([&] {
      if (from_begin) {
        cursor.SetToBegin();
      } else {
        cursor.SetToEnd();
      }
      int steps = 0;
      while (steps < kEndSteps && step(true)) ++steps;
      cursor.GetRecNo();
      for (int back = 0; back <= steps && step(false); ++back) {
      }
    });
  }
}

// Record numbers, bookmarks (also one made of fuzz bytes) and a range.
void Jump(TDataCursor& cursor, const TTableBytes& bytes) {
  std::vector<std::uint8_t> image(cursor.RecordSize());
  std::int32_t count = 0;
  Survives([&] { count = cursor.GetRecordCount(); });
  std::vector<std::int32_t> asked;
  // Every number below 1 is one jump: to the first record in natural order
  // (as 1 is), before the first record in an index.
  const std::int32_t lowest = cursor.NaturalOrder() ? 1 : 0;
  for (const std::int32_t number : {1, count / 2, count, count + 1, 0}) {
    // Each jump once: in a small table several numbers are the same jump.
    const std::int32_t n = std::max(number, lowest);
    if (std::find(asked.begin(), asked.end(), n) != asked.end()) continue;
    asked.push_back(n);
    Survives([&] {
      cursor.SetToRecNo(n);
      cursor.GetRecNo();
      cursor.GetCurRecord(image.data());
    });
  }
  const std::size_t size = cursor.BookmarkSize();
  std::vector<std::uint8_t> first(size), middle(size), fuzzed(size);
  Survives([&] {
    cursor.SetToRecNo(1);
    cursor.GetBookmark(first.data());
    cursor.SetToRecNo(std::max(count / 2, 1));
    cursor.GetBookmark(middle.data());
    cursor.CompareBookmarks(first.data(), middle.data());
    cursor.SetToEnd();
    cursor.SetToBookmark(first.data(), false);
    cursor.SetToBookmark(middle.data(), true);
    cursor.GetNextRecord(image.data());
  });
  if (!bytes.patches.empty()) {
    const auto& source = bytes.patches.front().bytes;
    std::copy_n(source.begin(), std::min(source.size(), size), fuzzed.begin());
    Survives([&] {
      cursor.SetToBookmark(fuzzed.data(), true);
      cursor.GetPriorRecord(image.data());
      cursor.SetToBookmark(fuzzed.data(), false);
    });
  }
  if (cursor.NaturalOrder() || size == 0) return;
  Survives([&] {
    if (cursor.CompareBookmarks(first.data(), middle.data()) <= 0) {
      cursor.ApplyRange(first.data(), middle.data());
    } else {
      cursor.ApplyRange(middle.data(), first.data());
    }
    // One range walked through (its positioning by bookmark may reach
    // leaves the full walks did not), its ends checked both ways.
    WalkForward(cursor, false);
    WalkEnds(cursor);
    cursor.SetToRecNo(2);
    cursor.ClearRange();
  });
}

// Key searches and a range bounded by the keys of the first and the middle
// record: whole keys, one key field, a prefix of a string field, with and
// without nearest.
void Search(TDataCursor& cursor) {
  if (cursor.NaturalOrder()) return;
  std::vector<std::uint8_t> first(cursor.RecordSize()), middle(cursor.RecordSize());
  std::vector<std::uint8_t> found(cursor.RecordSize());
  std::int32_t count = 0;
  Survives([&] { count = cursor.GetRecordCount(); });
  if (!Survives([&] {
        cursor.SetToRecNo(1);
        cursor.GetCurRecord(first.data());
        cursor.SetToRecNo(std::max(count / 2, 1));
        cursor.GetCurRecord(middle.data());
      })) {
    return;
  }
  for (const auto* value : {&first, &middle}) {
    // A middle record like the first (in a table of up to three records it
    // is the first) would repeat every search.
    if (value == &middle && middle == first) continue;
    for (const int field_count : {0, 1}) {
      for (const int partial_length : {0, 3}) {
        for (const bool nearest : {false, true}) {
          Survives([&] {
            cursor.Find(false, value->data(), found.data(), partial_length, nearest, field_count);
            cursor.GetNextRecord(found.data());
          });
        }
      }
    }
  }
  for (const int fields : {0, 1}) {
    Survives([&] {
      cursor.SetRange(false, first.data(), fields, middle.data(), fields);
      WalkEnds(cursor);
      cursor.SetToRecNo(2);
      cursor.Find(false, middle.data(), found.data(), 0, true, 0);
      cursor.ResetRange();
    });
  }
}

// A text naming a field in the filter language: quoted, with quotes doubled.
std::string QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

// Expression filters on the first two fields (null tests, an ordering, a
// prefix) and a callback filter after them; walks under them, then drops them.
void Filter(TDataCursor& cursor) {
  const std::vector<TFieldDesc> fields = cursor.FieldDescs();
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < std::min<std::size_t>(fields.size(), 2); ++i) {
    const std::string name = QuotedName(fields[i].name);
    texts.push_back(name + " IS NOT NULL");
    texts.push_back("NOT (" + name + " IS NULL) OR " + name + " > 1");
    texts.push_back(name + " = 'A*'");
  }
  Survives([&] {
    for (const std::string& text : texts) {
      if (TFilter* filter = cursor.AddFilter(text)) cursor.ActivateFilter(filter);
    }
  });
  Survives([&] {
    TFilter* filter = cursor.AddFilter(
        // No captures: the filter outlives this call when dropping it fails.
        [](void*, TDataCursor&, const std::uint8_t*, std::int32_t record) {
          return record % 2 == 1;
        },
        nullptr);
    cursor.ActivateFilter(filter);
  });
  // Activating built each filter's result over every record; stepping is the
  // natural order's, walked in full before.
  WalkEnds(cursor);
  Survives([&] { cursor.DeactivateFilter(); });
  WalkEnds(cursor);
  Survives([&] { cursor.DropFilter(); });
}

void ReadAll(TDataCursor& cursor, const TTableBytes& bytes) {
  for (const std::string& name : IndexNames(cursor)) {
    if (!Survives([&] { cursor.SetIndexName(name); })) continue;
    Walk(cursor, name.empty());
    Jump(cursor, bytes);
    Search(cursor);
  }
  Survives([&] { cursor.SetIndexName(""); });
  Filter(cursor);
}

// Starts an edit of the current record as the program does: reads it, then
// hands the image it read back with the lock flag.
bool StartEdit(TDataCursor& cursor, std::vector<std::uint8_t>& image) {
  return cursor.GetCurRecord(image.data()) == 0 && cursor.GetCurRecord(image.data(), true) == 0;
}

// Appends a record of default values, modifies one, deletes one, writes a
// blob value.
void Change(TDataCursor& cursor) {
  if (cursor.ReadOnly()) return;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  Survives([&] { cursor.SetIndexName(""); });
  Survives([&] {
    cursor.InitRecord(image.data());
    cursor.AppendRecord(image.data());
  });
  Survives([&] {
    if (!cursor.SetToRecNo(2) || !StartEdit(cursor, image)) return;
    if (image.size() > kRecordHeaderSize + 1) image.back() ^= 1;
    cursor.ModifyRecord(image.data());
  });
  Survives([&] { cursor.CancelRecord(); });
  Survives([&] {
    if (!cursor.SetToRecNo(3) || cursor.GetCurRecord(image.data()) != 0) return;
    cursor.DeleteRecord(image.data());
  });
  for (const TFieldDesc& field : cursor.FieldDescs()) {
    if (!field.IsBlob()) continue;
    Survives([&] {
      if (!cursor.SetToRecNo(1) || !StartEdit(cursor, image)) return;
      cursor.OpenBlob(field.number, image.data(), TBlobOpenMode::kReadWrite);
      const std::string text(700, 'x');
      cursor.PutBlob(field.number, image.data(), 5, static_cast<std::uint32_t>(text.size()),
                     text.data());
      cursor.ModifyRecord(image.data());
    });
    Survives([&] { cursor.CancelRecord(); });
    Survives([&] { cursor.FreeAllBlobs(true); });
    break;
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return MutateTableBytes(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const TTableBytes bytes = SplitTableBytes({input, size});
  TMemoryTable files("FUZZCUR", bytes);
  TDataSession session;
  ApplySettings(session, bytes);
  session.SetLockRetryCount(0);
  session.AddPassword(kSeedPassword);
  TDataDirectory& directory = session.OpenDirectory(kMemoryDatabaseName, "");
  {
    TDataCursor cursor(directory);
    cursor.SetTableName(files.TableName());
    cursor.SetInMemory(true);
    cursor.SetExclusive(bytes.Has(kOptionExclusive));
    if (Survives([&] { cursor.OpenCursor(); })) {
      ReadAll(cursor, bytes);
      if (bytes.Has(kOptionModify)) Change(cursor);
      if (!bytes.Has(kOptionExclusive) && !bytes.patches.empty()) {
        for (const TFilePatch& patch : bytes.patches) files.ApplyPatch(patch);
        Survives([&] { cursor.Refresh(); });
        ReadAll(cursor, bytes);
        if (bytes.Has(kOptionModify)) Change(cursor);
      }
      std::unique_ptr<TDataCursor> clone;
      if (Survives([&] { clone = cursor.CloneCursor(); })) {
        Survives([&] { clone->SetToCursor(cursor); });
        Survives([&] { clone->CloseCursor(); });
      }
      Survives([&] { cursor.CloseCursor(); });
    }
  }
  session.CloseDirectory(directory);
  return 0;
}
