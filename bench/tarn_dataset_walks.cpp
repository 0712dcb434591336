/*
 * Runs the register's reads through the dataset layer, each folding the values it reads into a
 * 64-bit digest with Mix and MixText. Each workload builds its own TBenchSession, which opens a
 * named session with the run's settings and hands out unopened TTarnTable objects bound to that
 * session by name. DatasetWalkTimeOrder walks the requests on their time index. The two events
 * workloads use TRequestEvents to make the events table a detail of the requests table. They then
 * move the master, by Next or by FindKey, and let TEventReader fold the detail's current range
 * into the digest.
 */
#include "bench/tarn_dataset_walks.h"

#include <cstring>
#include <memory>

#include "app/schema/register_schema.h"
#include "bench/register_engine.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"

namespace tarn::bench {
namespace {

namespace rq = schema::request;
namespace ev = schema::event;

// A session of its own with the run's settings, as an installation sets them.
class TBenchSession {
 public:
  explicit TBenchSession(const TSessionSettings& settings) {
    // A function-local counter numbers sessions across the whole process, so the first is named
    // Bench1 and the next Bench2. The tables of each run find their own session by this name.
    static int counter = 0;
    session_.SetSessionName("Bench" + std::to_string(++counter));
    session_.SetForceBufferFlush(settings.ForceBufferFlush);
    // The cache settings go into the session's own copy before Open below, so the session opens
    // with them.
    TSessionSettings& cache = session_.CacheSettings();
    cache.RecordCacheBytes = settings.RecordCacheBytes;
    cache.RecordCacheLimit = settings.RecordCacheLimit;
    cache.IndexCacheBytes = settings.IndexCacheBytes;
    cache.BlobCacheBytes = settings.BlobCacheBytes;
    cache.BlobCacheLimit = settings.BlobCacheLimit;
    session_.Open();
  }
  // Returns an unopened table that refers to this session by name; the caller opens it. An empty
  // index name is passed for the master in TRequestEvents.
  std::unique_ptr<TTarnTable> Table(const std::string& directory, std::string_view name,
                                    std::string_view index) {
    auto table = std::make_unique<TTarnTable>();
    table->SetSessionName(session_.SessionName());
    table->SetDatabaseName(directory);
    table->SetTableName(name);
    table->SetIndexName(index);
    return table;
  }

 private:
  TTarnSession session_;
};

// Field values read the way a grid reads them: straight from the dataset's
// current buffer into the caller's storage.
std::int64_t Int(TTarnTable& table, const TField& field) {
  // The buffer is zeroed and 8 bytes wide, but only its first 4 bytes are taken as a 32-bit
  // integer. When GetFieldData reports no data, the result is -1 instead.
  std::uint8_t value[8] = {};
  if (!table.GetFieldData(field, value)) return -1;
  std::int32_t number = 0;
  std::memcpy(&number, value, sizeof number);
  return number;
}

// The buffer must hold at least the field's DataSize bytes. The returned view points into it, so
// it stays valid only until the next read into the same buffer. The walk below reuses one buffer
// for name and area, which works because MixText consumes each view first.
std::string_view Text(TTarnTable& table, const TField& field, char* buffer) {
  if (!table.GetFieldData(field, reinterpret_cast<std::uint8_t*>(buffer))) return {};
  // strnlen caps the length at DataSize, so a value that fills the field without a terminator
  // still ends inside the field.
  return {buffer, strnlen(buffer, static_cast<std::size_t>(field.DataSize()))};
}

}  // namespace

std::uint64_t DatasetWalkTimeOrder(const std::string& directory, const TSessionSettings& settings) {
  TBenchSession session(settings);
  auto table = session.Table(directory, rq::kTable, rq::kIndexTime);
  table->Open();
  const TField& id = table->FieldByName(rq::kID);
  const TField& date = table->FieldByName(rq::kDate);
  const TField& time = table->FieldByName(rq::kTime);
  const TField& name = table->FieldByName(rq::kName);
  const TField& area = table->FieldByName(rq::kArea);
  char text[256];
  std::uint64_t digest = 0;
  // Columns are mixed as ID, Date, Time, Name, Area, the same order as TRequestFields::GridDigest,
  // so equal data gives equal digests on both paths.
  for (table->First(); !table->Eof(); table->Next()) {
    digest = Mix(digest, static_cast<std::uint64_t>(Int(*table, id)));
    digest = Mix(digest, static_cast<std::uint64_t>(Int(*table, date)));
    digest = Mix(digest, static_cast<std::uint64_t>(Int(*table, time)));
    digest = MixText(digest, Text(*table, name, text));
    digest = MixText(digest, Text(*table, area, text));
  }
  return digest;
}

// The detail's events of the master's current request into the digest.
class TEventReader {
 public:
  // The events table must already be open here, since the three field references are looked up
  // once and kept for every later Read.
  explicit TEventReader(TTarnTable& events)
      : events_(events),
        date_(events.FieldByName(ev::kDate)),
        time_(events.FieldByName(ev::kTime)),
        text_(events.FieldByName(ev::kEvent)) {}
  // Mixes the detail's record count first, then the date, time and event text of each record, the
  // same order as TTarnRegister::EventsOf. Read leaves the detail at Eof, so it must follow each
  // master move exactly once.
  std::uint64_t Read(std::uint64_t digest) {
    // Moving the master put the detail on the request's first event.
    digest = Mix(digest, static_cast<std::uint64_t>(events_.RecordCount()));
    for (; !events_.Eof(); events_.Next()) {
      digest = Mix(digest, static_cast<std::uint64_t>(Int(events_, date_)));
      digest = Mix(digest, static_cast<std::uint64_t>(Int(events_, time_)));
      auto stream = events_.CreateBlobStream(text_, TDataSet::TBlobStreamMode::bmRead);
      // bytes_ is reused across events and sized to the stream. The digest takes only the count
      // Read actually copied, not the stream size.
      bytes_.resize(static_cast<std::size_t>(stream->Size()));
      const std::int64_t copied =
          stream->Read(bytes_.data(), static_cast<std::int64_t>(bytes_.size()));
      digest = MixText(digest, std::string_view(bytes_.data(), static_cast<std::size_t>(copied)));
    }
    return digest;
  }

 private:
  TTarnTable& events_;
  TField& date_;
  TField& time_;
  TField& text_;
  std::vector<char> bytes_;
};

// The requests as master and their events as detail through the ID link,
// both open, in a session of their own. Members close in reverse order:
// the detail before its source and master.
struct TRequestEvents {
  // Members initialize in declaration order: session, requests, source (bound to the requests
  // table), then events. SetMasterFields passes the events ID name, and TMasterDataLink::Fields
  // looks that name up in the master, so the requests table must have a field with it.
  TRequestEvents(const std::string& directory, const TSessionSettings& settings)
      : session(settings),
        requests(session.Table(directory, rq::kTable, "")),
        source(requests.get()),
        events(session.Table(directory, ev::kTable, ev::kIndexID)) {
    events->SetMasterFields(std::string(ev::kID));
    events->SetMasterSource(&source);
    // The master opens before the detail, so the detail opens with its master already active.
    requests->Open();
    events->Open();
  }
  TBenchSession session;
  std::unique_ptr<TTarnTable> requests;
  TDataSource source;
  std::unique_ptr<TTarnTable> events;
};

std::uint64_t DatasetEventsOfWalk(const std::string& directory, const TSessionSettings& settings,
                                  std::size_t count) {
  TRequestEvents tables(directory, settings);
  TTarnTable& requests = *tables.requests;
  TEventReader reader(*tables.events);
  std::uint64_t digest = 0;
  std::size_t done = 0;
  // Stops after `count` requests or at the master's end, whichever comes first. With a count of 0
  // nothing is read and the digest stays 0.
  for (requests.First(); !requests.Eof() && done < count; requests.Next(), ++done) {
    digest = reader.Read(digest);
  }
  return digest;
}

std::uint64_t DatasetEventsOf(const std::string& directory, const TSessionSettings& settings,
                              const std::vector<std::int32_t>& ids) {
  TRequestEvents tables(directory, settings);
  TTarnTable& requests = *tables.requests;
  TEventReader reader(*tables.events);
  std::uint64_t digest = 0;
  for (const std::int32_t wanted : ids) {
    // An ID that FindKey does not find is skipped and adds nothing to the digest.
    if (requests.FindKey({std::int64_t{wanted}})) digest = reader.Read(digest);
  }
  return digest;
}

}  // namespace tarn::bench
