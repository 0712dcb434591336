#include "bench/sqlite_register.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace tarn::bench {
namespace {

// ID INTEGER PRIMARY KEY makes ID the rowid. Because an index entry ends with the rowid,
// RequestTime on (Date, Time) also yields ID order within equal times. Event has no key of its own
// and stores its text as a BLOB.
constexpr const char* kSchema = R"sql(
CREATE TABLE Request(
  ID INTEGER PRIMARY KEY, Date INTEGER, Time INTEGER, Person TEXT, Name TEXT, Address TEXT,
  Phone TEXT, Sub TEXT, Area TEXT, Problem TEXT, Priority TEXT, Service TEXT, Colour TEXT,
  FreeText TEXT, Planned INTEGER);
CREATE INDEX RequestTime ON Request(Date, Time);
CREATE INDEX RequestService ON Request(Service, Date, Time);
CREATE INDEX RequestName ON Request(Name);
CREATE INDEX RequestArea ON Request(Area);
CREATE INDEX RequestSub ON Request(Sub);
CREATE INDEX RequestProblem ON Request(Problem);
CREATE INDEX RequestPerson ON Request(Person);
CREATE INDEX RequestAddress ON Request(Address);
CREATE INDEX RequestPhone ON Request(Phone);
CREATE TABLE Event(ID INTEGER, Event BLOB, Person TEXT, Date INTEGER, Time INTEGER, Colour TEXT);
CREATE INDEX EventID ON Event(ID);
CREATE INDEX EventPerson ON Event(Person);
)sql";

// The numbered parameters ?1 to ?14 match the indices in BindRequest. ID is omitted, so SQLite
// assigns the next rowid.
constexpr const char* kInsertRequest =
    "INSERT INTO Request(Date, Time, Person, Name, Address, Phone, Sub, Area, Problem, Priority, "
    "Service, Colour, FreeText, Planned) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13, ?14)";
// These are the five grid columns in the order GridDigest reads them, 0 to 4.
constexpr const char* kGridColumns = "SELECT ID, Date, Time, Name, Area";
constexpr const char* kTimeOrder = " FROM Request ORDER BY Date, Time, ID";

class TDatabase {
 public:
  TDatabase(const std::string& path, std::int64_t cache_bytes) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("open");
    // With synchronous=OFF, commits skip waiting for the disk. With journal_mode=DELETE, the
    // rollback journal is removed after each transaction.
    Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;");
    if (cache_bytes > 0) {
      // A negative cache_size is a size in KiB, rounded up here. For example, 1500 bytes becomes
      // -2.
      const std::string pragma =
          "PRAGMA cache_size=-" + std::to_string((cache_bytes + 1023) / 1024) + ";";
      Exec(pragma.c_str());
    }
  }
  // Statements declared after a TDatabase are destroyed first, so they are finalized before this
  // close.
  ~TDatabase() { sqlite3_close(db_); }
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  sqlite3* Handle() const noexcept { return db_; }
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  [[noreturn]] void Fail(std::string_view what) const {
    // The message includes SQLite's latest error text for this connection.
    throw std::runtime_error("SQLite: " + std::string(what) + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

class TStatement {
 public:
  TStatement(TDatabase& db, const std::string& sql) : db_(db) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times.
    if (sqlite3_prepare_v3(db.Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK) {
      db.Fail(sql);
    }
  }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  void Reset() {
    // Reset followed by clear_bindings makes every parameter NULL again, so nothing from the
    // previous row carries over.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  // An empty text is bound as NULL.
  void Bind(int index, std::string_view text) {
    if (text.empty()) {
      sqlite3_bind_null(stmt_, index);
    } else {
      // SQLITE_STATIC means SQLite does not copy the bytes, so the bound text must stay alive
      // while the statement uses it. Here the input rows outlive each loop.
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
  }
  void BindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  }
  // True while a row is available.
  bool Step() {
    // SQLITE_ROW answers true and SQLITE_DONE answers false. Any other result throws with the
    // statement's SQL.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.Fail(sqlite3_sql(stmt_));
    return false;
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string_view Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // A NULL column yields an empty view, so an empty text bound as NULL digests the same as empty
    // text. The view lasts only until the next step or reset.
    return text == nullptr
               ? std::string_view()
               : std::string_view(text,
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::string_view Blob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return bytes == nullptr
               ? std::string_view()
               : std::string_view(bytes,
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  TDatabase& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The grid's columns of the current row (ID, Date, Time, Name, Area).
std::uint64_t GridDigest(const TStatement& row, std::uint64_t digest) {
  digest = Mix(digest, static_cast<std::uint64_t>(row.Int(0)));
  digest = Mix(digest, static_cast<std::uint64_t>(row.Int(1)));
  digest = Mix(digest, static_cast<std::uint64_t>(row.Int(2)));
  digest = MixText(digest, row.Text(3));
  return MixText(digest, row.Text(4));
}

void BindRequest(TStatement& insert, const TRequestRow& row) {
  insert.Reset();
  insert.Bind(1, row.date);
  insert.Bind(2, row.time);
  insert.Bind(3, row.person);
  insert.Bind(4, row.name);
  insert.Bind(5, row.address);
  insert.Bind(6, row.phone);
  insert.Bind(7, row.sub);
  insert.Bind(8, row.area);
  insert.Bind(9, row.problem);
  insert.Bind(10, row.priority);
  insert.Bind(11, row.service);
  insert.Bind(12, row.colour);
  insert.Bind(13, row.free_text);
  insert.Bind(14, row.planned ? 1 : 0);
}

std::uint64_t CountRows(TDatabase& db, const char* table) {
  TStatement count(db, std::string("SELECT count(*) FROM ") + table);
  // count(*) always returns one row, so a single step is enough.
  count.Step();
  return static_cast<std::uint64_t>(count.Int(0));
}

// Refuses a plan that sorts instead of walking the index.
void RequireIndexOrder(TDatabase& db, const std::string& sql) {
  // Column 3 of EXPLAIN QUERY PLAN is the detail text. A "USE TEMP B-TREE FOR ORDER BY" entry
  // there means SQLite would sort.
  TStatement plan(db, "EXPLAIN QUERY PLAN " + sql);
  while (plan.Step()) {
    if (plan.Text(3).find("TEMP B-TREE") != std::string_view::npos) {
      throw std::runtime_error("SQLite sorts for: " + sql);
    }
  }
}

}  // namespace

TSqliteRegister::TSqliteRegister(std::string label, std::string path)
    : label_(std::move(label)), path_(std::move(path)) {}

std::int64_t TSqliteRegister::CacheBytes() const noexcept {
  // SQLite's default cache_size is -2000: 2000 KiB.
  return cache_bytes_ > 0 ? (cache_bytes_ + 1023) / 1024 * 1024 : 2000 * 1024;
}

void TSqliteRegister::Create() {
  // Removes the database and any leftover journal so the schema is created on empty files.
  std::filesystem::remove(path_);
  std::filesystem::remove(path_ + "-journal");
  TDatabase db(path_, cache_bytes_);
  db.Exec(kSchema);
}

void TSqliteRegister::CopyTo(TRegisterEngine& other) {
  // The reference dynamic_cast throws std::bad_cast when the other engine is not a
  // TSqliteRegister. Only the main database file is copied.
  auto& target = dynamic_cast<TSqliteRegister&>(other);
  std::filesystem::copy_file(path_, target.path_,
                             std::filesystem::copy_options::overwrite_existing);
}

std::uint64_t TSqliteRegister::BulkLoadRequests(const std::vector<TRequestRow>& rows) {
  TDatabase db(path_, cache_bytes_);
  // All inserts go in one transaction. The statement is finalized in the inner scope before COMMIT
  // and the count run.
  db.Exec("BEGIN");
  {
    TStatement insert(db, kInsertRequest);
    for (const TRequestRow& row : rows) {
      BindRequest(insert, row);
      insert.Step();
    }
  }
  db.Exec("COMMIT");
  return CountRows(db, "Request");
}

std::uint64_t TSqliteRegister::BulkLoadEvents(const std::vector<TEventRow>& rows) {
  TDatabase db(path_, cache_bytes_);
  db.Exec("BEGIN");
  {
    TStatement insert(db, "INSERT INTO Event(ID, Event, Person, Date, Time) VALUES(?, ?, ?, ?, ?)");
    for (const TEventRow& row : rows) {
      insert.Reset();
      insert.Bind(1, row.request_id);
      // The event text is bound as a blob, matching the BLOB column and the Blob read in EventsOf.
      insert.BindBlob(2, row.text);
      insert.Bind(3, row.person);
      insert.Bind(4, row.date);
      insert.Bind(5, row.time);
      insert.Step();
    }
  }
  db.Exec("COMMIT");
  return CountRows(db, "Event");
}

// There is no BEGIN here, so each step commits as its own autocommit transaction.
std::uint64_t TSqliteRegister::AppendEach(const std::vector<TRequestRow>& rows) {
  TDatabase db(path_, cache_bytes_);
  {
    TStatement insert(db, kInsertRequest);
    for (const TRequestRow& row : rows) {
      BindRequest(insert, row);
      insert.Step();
    }
  }
  return CountRows(db, "Request");
}

std::uint64_t TSqliteRegister::FindByID(const std::vector<std::int32_t>& ids) {
  TDatabase db(path_, cache_bytes_);
  TStatement find(db,
                  "SELECT ID, Date, Time, Name, Area, Person, Address, Phone, Sub, Problem, "
                  "Priority, Service, Colour, Planned FROM Request WHERE ID = ?");
  std::uint64_t digest = 0;
  for (const std::int32_t id : ids) {
    find.Reset();
    find.Bind(1, id);
    // A missing ID throws instead of leaving it out of the digest.
    if (!find.Step()) throw std::runtime_error("no request " + std::to_string(id));
    digest = GridDigest(find, digest);
    // Columns 5 to 12 are texts, Person through Colour, and column 13 is Planned as an integer.
    for (int column = 5; column <= 12; ++column) digest = MixText(digest, find.Text(column));
    digest = Mix(digest, static_cast<std::uint64_t>(find.Int(13)));
  }
  return digest;
}

std::uint64_t TSqliteRegister::WalkTimeOrder() {
  TDatabase db(path_, cache_bytes_);
  const std::string sql = std::string(kGridColumns) + kTimeOrder;
  RequireIndexOrder(db, sql);
  TStatement walk(db, sql);
  std::uint64_t digest = 0;
  while (walk.Step()) digest = GridDigest(walk, digest);
  return digest;
}

std::uint64_t TSqliteRegister::EventsOf(const std::vector<std::int32_t>& ids) {
  TDatabase db(path_, cache_bytes_);
  TStatement count(db, "SELECT count(*) FROM Event WHERE ID = ?");
  // With ID fixed by the equality test, EventID entries run in rowid order. This returns one
  // request's events in insertion order without sorting.
  const std::string sql = "SELECT Date, Time, Event FROM Event WHERE ID = ? ORDER BY ID, rowid";
  RequireIndexOrder(db, sql);
  TStatement events(db, sql);
  std::uint64_t digest = 0;
  for (const std::int32_t id : ids) {
    count.Reset();
    count.Bind(1, id);
    count.Step();
    // The count is mixed in before that request's events, once for every ID, even one with no
    // events.
    digest = Mix(digest, static_cast<std::uint64_t>(count.Int(0)));
    events.Reset();
    events.Bind(1, id);
    while (events.Step()) {
      digest = Mix(digest, static_cast<std::uint64_t>(events.Int(0)));
      digest = Mix(digest, static_cast<std::uint64_t>(events.Int(1)));
      digest = MixText(digest, events.Blob(2));
    }
  }
  return digest;
}

std::uint64_t TSqliteRegister::JumpToPositions(const std::vector<std::int32_t>& positions) {
  TDatabase db(path_, cache_bytes_);
  const std::string sql = std::string(kGridColumns) + kTimeOrder + " LIMIT 1 OFFSET ?";
  RequireIndexOrder(db, sql);
  TStatement jump(db, sql);
  std::uint64_t digest = 0;
  for (const std::int32_t position : positions) {
    jump.Reset();
    // Positions are 1-based and OFFSET is 0-based, so position 1 binds OFFSET 0. SQLite still
    // steps over every earlier row to reach the requested one.
    jump.Bind(1, position - 1);
    if (!jump.Step()) throw std::runtime_error("no row at " + std::to_string(position));
    digest = GridDigest(jump, digest);
  }
  return digest;
}

std::uint64_t TSqliteRegister::OpenNewest(int rows) {
  TDatabase db(path_, cache_bytes_);
  TStatement newest(db, std::string(kGridColumns) +
                            " FROM Request ORDER BY Date DESC, Time DESC, ID DESC LIMIT ?");
  TStatement free_text(db, "SELECT FreeText FROM Request WHERE ID = ?");
  newest.Bind(1, rows);
  std::uint64_t digest = 0;
  for (int i = 0; newest.Step(); ++i) {
    digest = GridDigest(newest, digest);
    // Only the first row, the newest request, fetches its free text by ID. The statement is bound
    // and stepped just once, so it needs no reset.
    if (i == 0) {
      free_text.Bind(1, newest.Int(0));
      free_text.Step();
      digest = MixText(digest, free_text.Text(0));
    }
  }
  return digest;
}

}  // namespace tarn::bench
