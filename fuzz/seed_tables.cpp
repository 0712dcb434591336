// tarn_fuzz_seeds OUTPUT_DIR: writes the seed corpus of the fuzz targets -
// small valid tables in the fuzz container format (table_bytes.h): without
// and with a primary key, secondary indexes (descending, case-insensitive,
// compressed, several levels deep), blob values of one and several blocks,
// an encrypted table, a table with a locale, an empty table; deleted rows
// leave free chains behind. The tables are created and filled through
// cursors, as the program does, and checked before they are written out.
// Each table is written with several run options.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "engine/lib/locales.h"
#include "engine/storage/index_checker.h"
#include "engine/storage/record_values.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "fuzz/key_orders.h"
#include "fuzz/page_seeds.h"
#include "fuzz/table_bytes.h"

using namespace tarn;
using namespace tarn::fuzz;

namespace {

// A table to write: its name, which main also uses as the stem of its .DAT, .IDX and .BLB files;
// the create request with fields and indexes; and the fill that appends and deletes rows through
// an open cursor.
struct TSeedTable {
  std::string name;
  TCreateTableRequest request;
  std::function<void(TDataCursor&)> fill;
};

// Sets field values in a blank record image.
using TFill = std::function<void(const std::vector<TFieldDesc>& fields, std::uint8_t* image,
                                 std::size_t size)>;
// A blob field's value: the field number and its bytes.
using TBlobValue = std::pair<std::uint16_t, std::string>;

// Size, subtype and scale default to 0 for types that need none; the field number is left for
// Numbered to set.
TFieldDesc Field(std::string name, std::uint8_t type, std::uint8_t size = 0,
                 std::uint8_t subtype = 0, std::uint8_t scale = 0) {
  TFieldDesc field;
  field.name = std::move(name);
  field.type = type;
  field.size = size;
  field.subtype = subtype;
  field.scale = scale;
  return field;
}

// Numbers the fields 1, 2, 3 in list order, so in Plain Id is 1 and Name is 2. Index descriptors
// and blob values name fields by these numbers, so reordering a list changes which field an index
// or blob refers to.
std::vector<TFieldDesc> Numbered(std::vector<TFieldDesc> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].number = static_cast<std::uint16_t>(i + 1);
  }
  return fields;
}

// Missing entries of field_descending count as ascending (0), so ByPrio's {1, 0} makes only its
// first field descending.
TIndexDesc Index(std::string name, std::vector<std::uint16_t> numbers, bool unique,
                 std::uint8_t compression = idx::kCompressNone, bool case_insensitive = false,
                 bool descending = false, std::vector<std::uint8_t> field_descending = {}) {
  TIndexDesc desc;
  desc.name = std::move(name);
  desc.unique = unique;
  desc.compression = compression;
  desc.case_insensitive = case_insensitive;
  desc.descending = descending;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    desc.fields[i] = numbers[i];
    desc.field_descending[i] = i < field_descending.size() ? field_descending[i] : 0;
  }
  desc.field_count = static_cast<std::uint8_t>(numbers.size());
  return desc;
}

// A deterministic text of `length` characters drawn from `alphabet`.
std::string Text(std::uint32_t seed, std::size_t length, std::string_view alphabet) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // The seed is stepped once per character and bits 16 upward choose the character, so equal
    // seeds and lengths give equal texts on every run and the corpus comes out the same each time.
    seed = seed * 1103515245u + 12345u;
    text.push_back(alphabet[(seed >> 16) % alphabet.size()]);
  }
  return text;
}

// The trailing space lets generated texts hold spaces.
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";

// The image is initialised by the cursor before fill sets fields. Every blob buffer opened on the
// image stays open until AppendRecord has run and is freed only afterwards.
void AppendRow(TDataCursor& cursor, const TFill& fill, const std::vector<TBlobValue>& blobs = {}) {
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.InitRecord(image.data());
  fill(cursor.FieldDescs(), image.data(), image.size());
  for (const auto& [field, value] : blobs) {
    cursor.OpenBlob(field, image.data(), TBlobOpenMode::kWrite);
    cursor.PutBlob(field, image.data(), 0, static_cast<std::uint32_t>(value.size()), value.data());
  }
  cursor.AppendRecord(image.data(), false);
  for (const auto& [field, value] : blobs) cursor.FreeBlob(field, image.data());
}

// Deletes the records at these logical positions of the current order.
void DeleteRows(TDataCursor& cursor, std::vector<std::int32_t> positions) {
  // Highest position first, so deleting one row never shifts a position still to be deleted; {3,
  // 7} deletes 7 and then 3.
  std::sort(positions.rbegin(), positions.rend());
  std::vector<std::uint8_t> image(cursor.RecordSize());
  for (const std::int32_t n : positions) {
    // A missing position or a failed read throws, so a fill that names more rows than remain stops
    // the generator.
    if (!cursor.SetToRecNo(n) || cursor.GetCurRecord(image.data()) != 0) {
      throw std::runtime_error("no record " + std::to_string(n) + " to delete");
    }
    cursor.DeleteRecord(image.data());
  }
}

// Twelve rows covering one field of each plain type and no indexes; positions 3 and 7 are deleted
// afterwards.
TSeedTable PlainTable() {
  TSeedTable seed{"Plain", {}, {}};
  seed.request.fields = Numbered({Field("Id", fld::kInteger), Field("Name", fld::kString, 20),
                                  Field("Amount", fld::kBcd, 0, 0, 2), Field("Day", fld::kDate),
                                  Field("Done", fld::kBoolean), Field("Stamp", fld::kTimestamp),
                                  Field("Raw", fld::kBytes, 6), Field("Count", fld::kLargeInt)});
  seed.fill = [](TDataCursor& cursor) {
    for (int i = 1; i <= 12; ++i) {
      AppendRow(cursor, [&](const auto& f, std::uint8_t* image, std::size_t size) {
        SetFieldInt32(image, size, f[0], i * 10);
        SetFieldString(image, size, f[1], Text(i, 5 + i, kLetters), {});
        SetFieldBcdScaled(image, size, f[2], i * 1234 - 5000, 2);
        SetFieldDate(image, size, f[3], 738000 + i);
        SetFieldBool(image, size, f[4], i % 2 == 0);
        SetFieldTimestamp(image, size, f[5], (738000.0 + i) * 86400000.0 + i * 1000);
        const std::uint8_t raw[] = {1, 2, 3, static_cast<std::uint8_t>(i)};
        SetFieldBytes(image, size, f[6], raw);
        // Count stays blank on rows 3, 6, 9 and 12. The shift of i + 30 gives 2^31 for row 1 and
        // up to 2^41 for row 11, values that need more than 32 bits.
        if (i % 3 != 0) SetFieldInt64(image, size, f[7], std::int64_t{1} << (i + 30));
      });
    }
    DeleteRows(cursor, {3, 7});
  };
  return seed;
}

// ID is auto-increment and the primary key, so the fill never sets field 1. ByName is
// case-insensitive, ByTime is descending, and ByPrio orders Prio descending, then Name ascending.
TSeedTable RequestTable() {
  TSeedTable seed{"Request", {}, {}};
  auto& r = seed.request;
  r.fields = Numbered({Field("ID", fld::kInteger, 0, fldst::kAutoInc),
                       Field("Name", fld::kString, 40), Field("Time", fld::kTimestamp),
                       Field("Prio", fld::kSmallInt), Field("Memo", fld::kBlob, 0, fldst::kMemo),
                       Field("Note", fld::kBlob, 0, fldst::kBinary)});
  r.primary = Index("", {1}, true);
  r.secondary = {Index("ByName", {2}, false, idx::kCompressNone, true),
                 Index("ByTime", {3}, false, idx::kCompressNone, false, true),
                 Index("ByPrio", {4, 2}, false, idx::kCompressNone, false, false, {1, 0})};
  seed.fill = [](TDataCursor& cursor) {
    // Memo lengths cycle with i % 5: row 1 gets 10 characters, row 2 600, row 3 1500, row 4 494,
    // and every fifth row gets none.
    const std::size_t lengths[] = {0, 10, 600, 1500, 494};
    for (int i = 1; i <= 30; ++i) {
      std::vector<TBlobValue> blobs;
      const std::size_t memo = lengths[i % 5];
      if (memo > 0) blobs.emplace_back(5, Text(i * 7, memo, kLetters));
      // Every fourth row adds a binary Note of 40 + i bytes, each equal to i; row 4 gets 44 bytes
      // of 4.
      if (i % 4 == 0) blobs.emplace_back(6, std::string(40 + i, static_cast<char>(i)));
      AppendRow(
          cursor,
          [&](const auto& f, std::uint8_t* image, std::size_t size) {
            SetFieldString(image, size, f[1], Text(i % 11, 3 + i % 9, kLetters), {});
            SetFieldTimestamp(image, size, f[2], 6.3e13 + i * 3.6e6);
            // Prio runs through 0, 1, 2 and -1, so the descending field sees negatives and many
            // duplicates.
            SetFieldInt16(image, size, f[3], static_cast<std::int16_t>(i % 4 - 1));
          },
          blobs);
    }
    DeleteRows(cursor, {4, 9, 15});
  };
  return seed;
}

// Seventy rows with Text keys of 60 to 109 characters. The same field is indexed with full, no,
// duplicate-byte and trailing-byte compression.
TSeedTable WideTable() {
  TSeedTable seed{"Wide", {}, {}};
  auto& r = seed.request;
  r.fields = Numbered({Field("Area", fld::kString, 10), Field("Num", fld::kInteger),
                       Field("Text", fld::kString, 120), Field("Raw", fld::kBytes, 12),
                       Field("Small", fld::kWord)});
  // The key pairs stay unique: i * 37 % 101 gives 70 different values for i from 1 to 70, because
  // 101 is prime and 37 is not a multiple of it.
  r.primary = Index("", {1, 2}, true);
  r.secondary = {Index("ByText", {3}, false, idx::kCompressFull), Index("ByTextPlain", {3}, false),
                 Index("ByNum", {2}, false, idx::kCompressDupBytes),
                 Index("ByRaw", {4}, true, idx::kCompressTrailBytes)};
  seed.fill = [](TDataCursor& cursor) {
    for (int i = 1; i <= 70; ++i) {
      AppendRow(cursor, [&](const auto& f, std::uint8_t* image, std::size_t size) {
        SetFieldString(image, size, f[0], i % 2 ? "North" : "South", {});
        SetFieldInt32(image, size, f[1], i * 37 % 101);
        SetFieldString(image, size, f[2], Text(i * 13, 60 + i % 50, kLetters), {});
        const std::uint8_t raw[] = {static_cast<std::uint8_t>(i), 0, 0, 7};
        SetFieldBytes(image, size, f[3], raw);
        // Wraps to 16 bits for larger rows; row 70 gives 69930, stored as 4394.
        SetFieldUInt16(image, size, f[4], static_cast<std::uint16_t>(i * 999));
      });
    }
    DeleteRows(cursor, {2, 30, 31, 66});
  };
  return seed;
}

// Encrypted with the seed password, which main adds to the session before creating any table. The
// small blob block size makes memos of up to 280 characters reach past one block.
TSeedTable SecretTable() {
  TSeedTable seed{"Secret", {}, {}};
  auto& r = seed.request;
  r.encrypted = true;
  r.password = kSeedPassword;
  r.description = "scrambled";
  r.blob_block_size = 64;
  r.fields =
      Numbered({Field("ID", fld::kInteger, 0, fldst::kAutoInc), Field("Name", fld::kString, 20),
                Field("Memo", fld::kBlob, 0, fldst::kMemo)});
  r.primary = Index("", {1}, true);
  r.secondary = {Index("ByName", {2}, false, idx::kCompressDupBytes)};
  seed.fill = [](TDataCursor& cursor) {
    for (int i = 1; i <= 15; ++i) {
      std::vector<TBlobValue> blobs;
      // Rows not divisible by 3 get a memo of 20 * i characters; rows 3, 6, 9, 12 and 15 get none.
      if (i % 3 != 0) blobs.emplace_back(3, Text(i, 20 * i, kLetters));
      AppendRow(
          cursor,
          [&](const auto& f, std::uint8_t* image, std::size_t size) {
            SetFieldString(image, size, f[1], Text(i * 3, 8, kLetters), {});
          },
          blobs);
    }
    DeleteRows(cursor, {5, 11});
  };
  return seed;
}

// A table with a language id, so its string keys and the case-insensitive ByName are built with
// that locale. Its names are drawn from an alphabet that includes bytes above 0x7F.
TSeedTable LocaleTable() {
  TSeedTable seed{"Locale", {}, {}};
  auto& r = seed.request;
  r.language_id = kLanguageEnglishUsa;
  r.fields = Numbered({Field("Code", fld::kInteger), Field("Name", fld::kString, 30),
                       Field("Price", fld::kFloat, 0, fldst::kMoney), Field("At", fld::kTime)});
  r.primary = Index("", {1}, true);
  // ByNameDesc may be unique because At differs on every row, which keeps each Name and At pair
  // distinct.
  r.secondary = {Index("ByName", {2}, false, idx::kCompressNone, true),
                 Index("ByNameDesc", {2, 4}, true, idx::kCompressFull, false, true)};
  seed.fill = [](TDataCursor& cursor) {
    const std::string_view accented = "aAeEoO\xe9\xc9\xf6\xd6\xe5\xc5\xdf ";
    for (int i = 1; i <= 20; ++i) {
      AppendRow(cursor, [&](const auto& f, std::uint8_t* image, std::size_t size) {
        SetFieldInt32(image, size, f[0], 100 - i);
        SetFieldString(image, size, f[1], Text(i * 5, 4 + i % 7, accented),
                       {kLanguageEnglishUsa, 0});
        SetFieldDouble(image, size, f[2], i * 2.5 - 10);
        SetFieldTime(image, size, f[3], i * 3600000);
      });
    }
    DeleteRows(cursor, {6});
  };
  return seed;
}

// No rows at all, yet it has an auto-increment primary key, a secondary index and a memo field, so
// its empty files still carry those descriptors.
TSeedTable EmptyTable() {
  TSeedTable seed{"Empty", {}, {}};
  auto& r = seed.request;
  r.fields =
      Numbered({Field("ID", fld::kInteger, 0, fldst::kAutoInc), Field("Name", fld::kString, 10),
                Field("Memo", fld::kBlob, 0, fldst::kMemo)});
  r.primary = Index("", {1}, true);
  r.secondary = {Index("ByName", {2}, false)};
  seed.fill = [](TDataCursor&) {};
  return seed;
}

// Creates the table in the in-memory database and fills it through an
// exclusive cursor; closing the cursor writes the files.
void WriteTable(TDataDirectory& directory, const TSeedTable& seed) {
  {
    // The creator lives in its own scope and is destroyed before the second cursor opens the same
    // table exclusively.
    TDataCursor creator(directory);
    creator.SetTableName(seed.name);
    creator.SetInMemory(true);
    creator.SetExclusive(true);
    creator.CreateTable(seed.request);
  }
  TDataCursor cursor(directory);
  cursor.SetTableName(seed.name);
  cursor.SetInMemory(true);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  seed.fill(cursor);
  cursor.CloseCursor(false);
}

// Opens the written table again and checks it as `tarn verify` would: the
// three headers, every index sound with one key per live record (the
// live-record index one per slot), every blob
// value readable. Answers what is wrong, or an empty text.
std::string CheckSeedTable(TDataDirectory& directory, const std::string& name) {
  TDataTable* table = nullptr;
  // The third argument opens the table exclusively, as WriteTable's cursors did.
  if (directory.OpenTable(name, table, true, false, true, false) != 0) return "cannot open";
  std::string fault;
  try {
    TDataFile& data = table->DataFile();
    TIndexFile& index = table->IndexFile();
    data.VerifyHeader();
    index.VerifyHeader(data.Descriptors());
    if (table->HasBlobs()) table->BlobFile().VerifyHeader();
    std::int32_t live = 0;
    // Every slot from 1 to RecordCount is read; deleted ones are skipped, so live counts only
    // records in use.
    for (std::int32_t n = 1; n <= data.RecordCount(); ++n) {
      TRecordPin record = data.GetRecord(nullptr, n);
      if (record->Deleted()) continue;
      ++live;
      for (const TFieldDesc& field : data.Descriptors()) {
        if (!field.IsBlob()) continue;
        bool is_null = true;
        std::uint8_t reference[4] = {};
        GetFieldValue(record->Image(), record->Size(), field, is_null, reference);
        TBlobBuffer buffer(table->BlobFile(), nullptr, n, field.number, LoadI32(reference));
        // An engine error raised here or in any later check is caught below and becomes the fault
        // text.
        buffer.LoadValue();
      }
    }
    // Each finding overwrites fault, so the text names the last problem found.
    if (index.RecordCount() != live) fault = "record count";
    const TTableLocaleIds locale{data.LanguageId(), data.SortId()};
    std::vector<int> slots{idx::kDeletedSlot};
    if (!index.PrimaryIndexAbsent()) slots.push_back(idx::kPrimarySlot);
    for (int slot = 1; slot <= index.SecondaryCount(); ++slot) slots.push_back(slot);
    for (const int slot : slots) {
      const TIndexDesc desc = index.Descriptor(slot);
      const auto order = MakeKeyOrder(desc, data.Descriptors(), locale);
      const TIndexCheckReport report = CheckIndex(index, slot, *order);
      if (!report.Sound()) fault = "index " + std::to_string(slot) + ": " + report.problems[0];
      // The live-record index holds every slot, deleted ones with status 1.
      const std::int64_t expected = slot == idx::kDeletedSlot ? data.RecordCount() : live;
      // In Request, 30 appended rows less 3 deleted should give 27 entries in every slot but the
      // live-record one, which should hold all 30 if no slot was reused.
      if (report.entries != expected) fault = "index " + std::to_string(slot) + " entries";
    }
  } catch (const ETarnEngineError& error) {
    fault = error.Message();
  }
  // Reached on every path, with or without a fault, so the table is always closed before the next
  // one is written.
  directory.CloseTable(table, false);
  return fault;
}

// Reads an in-memory file whole and then deletes it. An absent file or a failed open gives empty
// bytes, which the container reads as an absent file.
std::vector<std::uint8_t> MemoryFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!FileList().Exists(path, true)) return bytes;
  const TFileOpenResult opened = FileList().Open(path, true, false, false);
  // A code below 1 means the open failed; otherwise it is the handle that Seek, Read and Close
  // take.
  if (opened.code < 1) return bytes;
  bytes.resize(static_cast<std::size_t>(opened.file->GetSize()));
  opened.file->Seek(opened.code, kSeekBegin, 0);
  opened.file->Read(opened.code, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  FileList().Close(opened.file, true, opened.code);
  FileList().Delete(path, true);
  return bytes;
}

// A patch record (table_bytes.h): one byte at `offset` of the index file.
void AppendIndexPatch(std::vector<std::uint8_t>& input, std::uint32_t offset, std::uint8_t value) {
  // Matches a patch record of table_bytes.h: the file byte, a 4-byte little-endian offset, a
  // length of 1 and the byte.
  input.push_back(static_cast<std::uint8_t>(TTableFile::kIndex));
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  input.push_back(1);
  input.push_back(value);
}

void WriteSeed(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Stream failures are checked once, after the write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarn_fuzz_seeds OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  // The position in this list becomes the seed's suffix. Variant 3 opens exclusively, so the table
  // target applies no patches for it.
  const std::uint8_t variants[] = {
      0,
      kOptionModify | kOptionReadAhead,
      kOptionSmallCaches | kOptionStrict | kOptionNoPrimaryKey | kOptionModify,
      kOptionExclusive | kOptionModify | kOptionReadAhead,
  };
  try {
    TDataSession session;
    session.AddPassword(kSeedPassword);
    // The in-memory database; the password is added first so Secret can be created and opened
    // again for its check.
    TDataDirectory& directory = session.OpenDirectory(kMemoryDatabaseName, "");
    int written = 0;
    for (const TSeedTable& seed :
         {PlainTable(), RequestTable(), WideTable(), SecretTable(), LocaleTable(), EmptyTable()}) {
      WriteTable(directory, seed);
      // An unsound table ends the run with status 1; seeds already written for earlier tables stay
      // in the output directory.
      if (const std::string fault = CheckSeedTable(directory, seed.name); !fault.empty()) {
        std::fprintf(stderr, "tarn_fuzz_seeds: %s is not sound: %s\n", seed.name.c_str(),
                     fault.c_str());
        return 1;
      }
      // The files are read only after CheckSeedTable has closed the table. Each is deleted as it
      // is read.
      const auto data = MemoryFileBytes(seed.name + ".DAT");
      const auto index = MemoryFileBytes(seed.name + ".IDX");
      const auto blob = MemoryFileBytes(seed.name + ".BLB");
      for (std::size_t v = 0; v < std::size(variants); ++v) {
        std::vector<std::uint8_t> input = JoinTableBytes(variants[v], data, index, blob);
        // Only variant 1, which is shared, gets a patch: one byte at offset 4 of the index file,
        // so the corpus holds an input with a patch region.
        if (v == 1) AppendIndexPatch(input, 4, 1);
        // Files are named like Plain-0 through Plain-3, giving four seeds for each of the six
        // tables before the page-file seeds are added.
        WriteSeed(out / (seed.name + "-" + std::to_string(v)), input);
        ++written;
      }
    }
    session.CloseDirectory(directory);
    written += WritePageFileSeeds(out);
    std::printf("tarn_fuzz_seeds: %d seeds in %s\n", written, out.string().c_str());
  } catch (const ETarnEngineError& error) {
    // Engine errors and other exceptions both exit with 1; a wrong argument count exits with 2.
    std::fprintf(stderr, "tarn_fuzz_seeds: %s\n", error.Message().c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarn_fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
