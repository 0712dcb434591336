/*
 * Implements TTarnRegister's workloads directly on TDataCursor, as the dataset layer would drive
 * it. Each workload opens a fresh TOpenRegister, which is a session with the register's settings
 * plus its directory. It then opens cursors on the requests or events table and returns either the
 * table's record count (loads) or a digest of the fields it read. TRequestFields resolves the
 * request field numbers by name once per cursor and owns one record image. Appends fill that
 * image, and reads fill it through Image() before the digest methods read it. Create and CopyTo
 * work on the table files directly.
 */
#include "bench/tarn_register.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/schema/register_schema.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/record_values.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "tools/table_creation.h"
#include "tools/table_schema.h"

namespace tarn::bench {
namespace {

namespace rq = schema::request;
namespace ev = schema::event;

// A linear search by SameName. A missing field throws, so a schema mismatch stops the workload
// before any record is touched.
std::uint16_t FieldNumber(const TDataCursor& cursor, std::string_view name) {
  for (const TFieldDesc& field : cursor.FieldDescs()) {
    if (schema::SameName(field.name, name)) return field.number;
  }
  throw std::runtime_error("no field " + std::string(name));
}

// A session with the installation's settings, its directory and cursors.
struct TOpenRegister {
  TDataSession session;
  TDataDirectory* directory = nullptr;

  // The flush and cache settings are applied before OpenDirectory. `directory` points into
  // `session`, so every cursor made by Open depends on this object. In each workload `db` is
  // declared before its cursor, so the cursor is destroyed first.
  TOpenRegister(const std::string& path, const TSessionSettings& settings) {
    session.SetForceBufferFlush(settings.ForceBufferFlush);
    session.SetCacheSettings(settings.RecordCacheBytes, settings.RecordCacheLimit,
                             settings.IndexCacheBytes, settings.BlobCacheBytes,
                             settings.BlobCacheLimit);
    directory = &session.OpenDirectory("", path);
  }
  // The index is set after OpenCursor. An empty index leaves the cursor on the table's default
  // order, which FindByID relies on for ID lookups.
  std::unique_ptr<TDataCursor> Open(std::string_view table, bool exclusive,
                                    std::string_view index = {}) {
    auto cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName(table);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    if (!index.empty()) cursor->SetIndexName(index);
    return cursor;
  }
};

// Field access by the grid's and editor's names, through the cursor.
class TRequestFields {
 public:
  // The image is sized to one record. Every field number is resolved here, so a missing field
  // throws at construction. The cursor must outlive this object.
  explicit TRequestFields(TDataCursor& cursor)
      : cursor_(cursor),
        image_(cursor.RecordSize()),
        id_(FieldNumber(cursor, rq::kID)),
        date_(FieldNumber(cursor, rq::kDate)),
        time_(FieldNumber(cursor, rq::kTime)),
        person_(FieldNumber(cursor, rq::kPerson)),
        name_(FieldNumber(cursor, rq::kName)),
        address_(FieldNumber(cursor, rq::kAddress)),
        phone_(FieldNumber(cursor, rq::kPhone)),
        sub_(FieldNumber(cursor, rq::kSub)),
        area_(FieldNumber(cursor, rq::kArea)),
        problem_(FieldNumber(cursor, rq::kProblem)),
        priority_(FieldNumber(cursor, rq::kPriority)),
        service_(FieldNumber(cursor, rq::kService)),
        colour_(FieldNumber(cursor, rq::kColour)),
        free_text_(FieldNumber(cursor, rq::kFreeText)),
        planned_(FieldNumber(cursor, rq::kPlanned)) {}

  // The one record buffer that Find, GetNextRecord, GetCurRecord and GetPriorRecord fill before
  // any digest method reads it.
  std::uint8_t* Image() noexcept { return image_.data(); }

  // Fills the image for a new request and posts it.
  void Append(const TRequestRow& row, bool reposition) {
    std::uint8_t* image = image_.data();
    const std::size_t size = image_.size();
    // InitRecord resets the whole image first, so fields set below overwrite it and the rest,
    // including ID and an empty memo, keep what InitRecord put there.
    cursor_.InitRecord(image);
    SetFieldDate(image, size, Desc(date_), row.date);
    SetFieldTime(image, size, Desc(time_), row.time);
    const TTableLocale locale = cursor_.Locale();
    SetFieldString(image, size, Desc(person_), row.person, locale);
    SetFieldString(image, size, Desc(name_), row.name, locale);
    SetFieldString(image, size, Desc(address_), row.address, locale);
    SetFieldString(image, size, Desc(phone_), row.phone, locale);
    SetFieldString(image, size, Desc(sub_), row.sub, locale);
    SetFieldString(image, size, Desc(area_), row.area, locale);
    SetFieldString(image, size, Desc(problem_), row.problem, locale);
    SetFieldString(image, size, Desc(priority_), row.priority, locale);
    SetFieldString(image, size, Desc(service_), row.service, locale);
    SetFieldString(image, size, Desc(colour_), row.colour, locale);
    SetFieldBool(image, size, Desc(planned_), row.planned);
    // A memo is written only when there is text. Its blob is opened and filled before AppendRecord
    // and freed only after it, so the append sees the blob's contents.
    const bool memo = !row.free_text.empty();
    if (memo) {
      cursor_.OpenBlob(free_text_, image, TBlobOpenMode::kWrite);
      cursor_.PutBlob(free_text_, image, 0, static_cast<std::uint32_t>(row.free_text.size()),
                      row.free_text.data());
    }
    cursor_.AppendRecord(image, reposition);
    if (memo) cursor_.FreeBlob(free_text_, image);
  }

  // The grid's columns (ID, Date, Time, Name, Area) of the image.
  std::uint64_t GridDigest(std::uint64_t digest) {
    const std::uint8_t* image = image_.data();
    // Int gives -1 for a null field, which becomes all bits set as an unsigned value.
    digest = Mix(digest, static_cast<std::uint64_t>(Int(id_)));
    digest = Mix(digest, static_cast<std::uint64_t>(Int(date_)));
    digest = Mix(digest, static_cast<std::uint64_t>(Int(time_)));
    digest = MixText(digest, Text(name_, image));
    return MixText(digest, Text(area_, image));
  }
  // Every column but the memo.
  std::uint64_t RecordDigest(std::uint64_t digest) {
    const std::uint8_t* image = image_.data();
    digest = GridDigest(digest);
    for (const std::uint16_t field :
         {person_, address_, phone_, sub_, problem_, priority_, service_, colour_}) {
      digest = MixText(digest, Text(field, image));
    }
    // The planned flag mixes as 2 when null, otherwise as 1 if either of its first two bytes is
    // nonzero, else 0. For example, bytes 00 01 mix as 1, so null, false and true stay distinct.
    bool is_null = true;
    std::uint8_t value[8] = {};
    cursor_.GetField(planned_, image, is_null, value);
    return Mix(digest, is_null ? 2 : (value[0] | value[1]) != 0);
  }
  // The memo of the image.
  std::uint64_t FreeTextDigest(std::uint64_t digest) {
    std::uint8_t* image = image_.data();
    // Reads the memo of whatever record the image holds, so a record must be loaded first. The
    // whole blob is read, and only the copied count goes into the digest.
    const std::uint32_t size = cursor_.OpenBlob(free_text_, image, TBlobOpenMode::kRead);
    text_.resize(size);
    std::uint32_t copied = 0;
    cursor_.GetBlob(free_text_, image, 0, size, text_.data(), copied);
    cursor_.FreeBlob(free_text_, image);
    return MixText(digest, std::string_view(text_.data(), copied));
  }

 private:
  const TFieldDesc& Desc(std::uint16_t number) const { return cursor_.FieldDescriptor(number); }
  std::int64_t Int(std::uint16_t field) {
    bool is_null = true;
    std::uint8_t value[8] = {};
    cursor_.GetField(field, image_.data(), is_null, value);
    if (is_null) return -1;
    std::int32_t number = 0;
    std::memcpy(&number, value, sizeof number);
    return number;
  }
  // The view points into the member value_, so it is valid only until the next Text call. Its
  // length is capped at the field's physical size.
  std::string_view Text(std::uint16_t field, const std::uint8_t* image) {
    bool is_null = true;
    cursor_.GetField(field, image, is_null, value_);
    if (is_null) return {};
    const TFieldDesc& desc = Desc(field);
    return {reinterpret_cast<const char*>(value_),
            strnlen(reinterpret_cast<const char*>(value_), desc.phys_size)};
  }

  TDataCursor& cursor_;
  std::vector<std::uint8_t> image_;
  std::uint8_t value_[256] = {};
  std::vector<char> text_;
  std::uint16_t id_, date_, time_, person_, name_, address_, phone_, sub_, area_, problem_,
      priority_, service_, colour_, free_text_, planned_;
};

// Throws when the register schema has no table of that name.
const schema::TTableDef& TableDef(std::string_view name) {
  const schema::TTableDef* def = schema::FindRegisterTable(name);
  if (def == nullptr) throw std::runtime_error("no register table " + std::string(name));
  return *def;
}

}  // namespace

TTarnRegister::TTarnRegister(std::string label, std::string directory,
                             const TSessionSettings& settings)
    : label_(std::move(label)), directory_(std::move(directory)), settings_(settings) {}

// Erases the whole directory and everything in it, then creates both tables from the register
// schema. table.argument joins the directory and the table name directly, which relies on the
// directory ending with '/'.
void TTarnRegister::Create() {
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
  for (const std::string_view name : {rq::kTable, ev::kTable}) {
    tool::TTableRef table;
    table.directory = directory_;
    table.name = std::string(name);
    table.argument = directory_ + table.name;
    tool::CreateTableFiles(table, tool::BuildDefinition(tool::SchemaFromRegister(TableDef(name)),
                                                        table.name, directory_, {}));
  }
}

void TTarnRegister::CopyTo(TRegisterEngine& other) {
  // A dynamic_cast to a reference throws std::bad_cast when `other` is not a TTarnRegister.
  auto& target = dynamic_cast<TTarnRegister&>(other);
  // The target is wiped first, then each directory entry is copied under the same filename. This
  // relies on the target directory string ending with '/'.
  std::filesystem::remove_all(target.directory_);
  std::filesystem::create_directories(target.directory_);
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    std::filesystem::copy_file(entry.path(), target.directory_ + entry.path().filename().string());
  }
}

// An exclusive cursor, with no repositioning after each append. The returned count is the table's
// total after the load, so it includes any records that were already there.
std::uint64_t TTarnRegister::BulkLoadRequests(const std::vector<TRequestRow>& rows) {
  TOpenRegister db(directory_, settings_);
  auto cursor = db.Open(rq::kTable, true);
  TRequestFields fields(*cursor);
  for (const TRequestRow& row : rows) fields.Append(row, false);
  const auto count = static_cast<std::uint64_t>(cursor->GetRecordCount());
  cursor->CloseCursor(false);
  return count;
}

std::uint64_t TTarnRegister::BulkLoadEvents(const std::vector<TEventRow>& rows) {
  TOpenRegister db(directory_, settings_);
  auto cursor = db.Open(ev::kTable, true);
  const std::uint16_t id = FieldNumber(*cursor, ev::kID);
  const std::uint16_t text = FieldNumber(*cursor, ev::kEvent);
  const std::uint16_t person = FieldNumber(*cursor, ev::kPerson);
  const std::uint16_t date = FieldNumber(*cursor, ev::kDate);
  const std::uint16_t time = FieldNumber(*cursor, ev::kTime);
  std::vector<std::uint8_t> image(cursor->RecordSize());
  const std::size_t size = image.size();
  for (const TEventRow& row : rows) {
    cursor->InitRecord(image.data());
    SetFieldInt32(image.data(), size, cursor->FieldDescriptor(id), row.request_id);
    SetFieldString(image.data(), size, cursor->FieldDescriptor(person), row.person,
                   cursor->Locale());
    SetFieldDate(image.data(), size, cursor->FieldDescriptor(date), row.date);
    SetFieldTime(image.data(), size, cursor->FieldDescriptor(time), row.time);
    // Unlike request memos, every event's text goes through a blob, even an empty one. The steps
    // run open, put, append, free, so the blob is still open during AppendRecord.
    cursor->OpenBlob(text, image.data(), TBlobOpenMode::kWrite);
    cursor->PutBlob(text, image.data(), 0, static_cast<std::uint32_t>(row.text.size()),
                    row.text.data());
    cursor->AppendRecord(image.data(), false);
    cursor->FreeBlob(text, image.data());
  }
  const auto count = static_cast<std::uint64_t>(cursor->GetRecordCount());
  cursor->CloseCursor(false);
  return count;
}

// Here the cursor is shared and each append repositions it, unlike the bulk load.
std::uint64_t TTarnRegister::AppendEach(const std::vector<TRequestRow>& rows) {
  TOpenRegister db(directory_, settings_);
  auto cursor = db.Open(rq::kTable, false);
  TRequestFields fields(*cursor);
  for (const TRequestRow& row : rows) fields.Append(row, true);
  const auto count = static_cast<std::uint64_t>(cursor->GetRecordCount());
  cursor->CloseCursor(false);
  return count;
}

std::uint64_t TTarnRegister::FindByID(const std::vector<std::int32_t>& ids) {
  TOpenRegister db(directory_, settings_);
  auto cursor = db.Open(rq::kTable, false);  // the primary index: ID
  TRequestFields fields(*cursor);
  const TFieldDesc& id = cursor->FieldDescriptor(FieldNumber(*cursor, rq::kID));
  // The search image is initialized once, and only its ID is rewritten for each wanted value.
  std::vector<std::uint8_t> search(cursor->RecordSize());
  cursor->InitRecord(search.data());
  std::uint64_t digest = 0;
  for (const std::int32_t wanted : ids) {
    SetFieldInt32(search.data(), search.size(), id, wanted);
    // A miss throws and names the ID. A hit leaves the record in fields.Image() for RecordDigest.
    if (!cursor->Find(false, search.data(), fields.Image(), 0, false, 0)) {
      throw std::runtime_error("Find missed request " + std::to_string(wanted));
    }
    digest = fields.RecordDigest(digest);
  }
  return digest;
}

std::uint64_t TTarnRegister::WalkTimeOrder() {
  TOpenRegister db(directory_, settings_);
  auto cursor = db.Open(rq::kTable, false, rq::kIndexTime);
  TRequestFields fields(*cursor);
  std::uint64_t digest = 0;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(fields.Image()) == 0) digest = fields.GridDigest(digest);
  return digest;
}

std::uint64_t TTarnRegister::EventsOf(const std::vector<std::int32_t>& ids) {
  TOpenRegister db(directory_, settings_);
  // The detail grid: the events on their "ID" index, limited to one request
  // by a key range, as the master-detail link shows them.
  auto cursor = db.Open(ev::kTable, false, ev::kIndexID);
  const TFieldDesc& id = cursor->FieldDescriptor(FieldNumber(*cursor, ev::kID));
  const TFieldDesc& date = cursor->FieldDescriptor(FieldNumber(*cursor, ev::kDate));
  const TFieldDesc& time = cursor->FieldDescriptor(FieldNumber(*cursor, ev::kTime));
  const std::uint16_t text = FieldNumber(*cursor, ev::kEvent);
  const std::size_t size = cursor->RecordSize();
  std::vector<std::uint8_t> bound(size);
  std::vector<std::uint8_t> image(size);
  std::vector<char> bytes;
  cursor->InitRecord(bound.data());
  std::uint64_t digest = 0;
  for (const std::int32_t wanted : ids) {
    SetFieldInt32(bound.data(), size, id, wanted);
    // The same image is both the low and the high bound on one key field, so the range holds
    // exactly the events with that ID.
    cursor->SetRange(false, bound.data(), 1, bound.data(), 1);
    // The count is mixed before the records, so an ID with no events still adds its 0 to the
    // digest.
    digest = Mix(digest, static_cast<std::uint64_t>(cursor->GetRecordCount()));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(image.data()) == 0) {
      digest = Mix(digest,
                   static_cast<std::uint64_t>(GetFieldDate(image.data(), size, date).value_or(-1)));
      digest = Mix(digest,
                   static_cast<std::uint64_t>(GetFieldTime(image.data(), size, time).value_or(-1)));
      const std::uint32_t length = cursor->OpenBlob(text, image.data(), TBlobOpenMode::kRead);
      bytes.resize(length);
      std::uint32_t copied = 0;
      cursor->GetBlob(text, image.data(), 0, length, bytes.data(), copied);
      cursor->FreeBlob(text, image.data());
      digest = MixText(digest, std::string_view(bytes.data(), copied));
    }
  }
  return digest;
}

std::uint64_t TTarnRegister::JumpToPositions(const std::vector<std::int32_t>& positions) {
  TOpenRegister db(directory_, settings_);
  auto cursor = db.Open(rq::kTable, false, rq::kIndexTime);
  TRequestFields fields(*cursor);
  std::uint64_t digest = 0;
  for (const std::int32_t position : positions) {
    // Positions are record numbers in time order. A failed SetToRecNo or read throws and names the
    // position.
    if (!cursor->SetToRecNo(position) || cursor->GetCurRecord(fields.Image()) != 0) {
      throw std::runtime_error("SetToRecNo missed position " + std::to_string(position));
    }
    digest = fields.GridDigest(digest);
  }
  return digest;
}

// Starts past the last record in time order and reads backwards. It takes at most `rows` records,
// newest first, and also the memo of the newest. With `rows` of 0 or less, nothing is read.
std::uint64_t TTarnRegister::OpenNewest(int rows) {
  TOpenRegister db(directory_, settings_);
  auto cursor = db.Open(rq::kTable, false, rq::kIndexTime);
  TRequestFields fields(*cursor);
  std::uint64_t digest = 0;
  cursor->SetToEnd();
  for (int i = 0; i < rows && cursor->GetPriorRecord(fields.Image()) == 0; ++i) {
    digest = fields.GridDigest(digest);
    if (i == 0) digest = fields.FreeTextDigest(digest);
  }
  return digest;
}

std::int64_t TTarnRegister::CacheBudgetBytes(const std::vector<std::string_view>& tables) {
  TOpenRegister db(directory_, settings_);
  std::int64_t bytes = 0;
  for (const std::string_view name : tables) {
    auto cursor = db.Open(name, false);
    TDataTable& table = cursor->Table();
    const TIndexFile& index = table.IndexFile();
    // Counts every secondary index plus the primary unless it is absent. For example, 2
    // secondaries and a primary make 3.
    const int indexes = index.SecondaryCount() + (index.PrimaryIndexAbsent() ? 0 : 1);
    // For example, a data cache limit of 100 records of 512 bytes adds 51200 bytes. A blob file
    // adds to the total only when it is open.
    bytes += static_cast<std::int64_t>(table.DataFile().CacheLimit()) * cursor->RecordSize();
    bytes += static_cast<std::int64_t>(index.CacheLimit()) * idx::kPageSize * indexes;
    if (table.BlobFile().IsOpen()) {
      bytes +=
          static_cast<std::int64_t>(table.BlobFile().CacheLimit()) * table.BlobFile().BlockSize();
    }
    // Each table's cursor is closed before the next table is opened.
    cursor->CloseCursor(false);
  }
  return bytes;
}

}  // namespace tarn::bench
