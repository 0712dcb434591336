// Differential test: one random sequence of appends, modifications and
// deletions goes to a table through a cursor and to an in-memory model; then
// every index is walked forward and backward by the writing cursor and by a
// clone that did not take part, and compared with the model (order, record
// numbers, logical positions, counts), and every index passes the
// structural check. The same scenario runs exclusive and shared, under both
// lock protocols, encrypted or not, with and without a primary key.
//
// The seed is printed; TARN_CURSOR_SEED=<n> repeats a run.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "engine/storage/index_checker.h"
#include "engine/storage/key_order.h"
#include "engine/table/table_brackets.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

struct Settings {
  bool exclusive;
  TLockProtocol protocol;
  bool encrypted;
  bool keyed;  // the table has a primary key
};

void PrintTo(const Settings& s, std::ostream* out) {
  *out << (s.exclusive ? "exclusive" : "shared") << ", "
       << (s.protocol == TLockProtocol::lpPessimistic ? "pessimistic" : "optimistic") << ", "
       << (s.encrypted ? "encrypted" : "plain") << ", " << (s.keyed ? "keyed" : "unkeyed");
}

// Builds the instance's test name from the four settings in field order. For example, {false,
// lpOptimistic, true, true} gives "SharedOptimisticEncryptedKeyed". The six instances listed below
// all differ, so their names are unique.
std::string SettingsName(const ::testing::TestParamInfo<Settings>& info) {
  const Settings& s = info.param;
  return std::string(s.exclusive ? "Exclusive" : "Shared") +
         (s.protocol == TLockProtocol::lpPessimistic ? "Pessimistic" : "Optimistic") +
         (s.encrypted ? "Encrypted" : "Plain") + (s.keyed ? "Keyed" : "Unkeyed");
}

// One record as the model sees it. id is the auto-increment value, which the model counts itself
// in DoAppend and then checks against the table.
struct Row {
  std::int32_t id = 0;
  std::int32_t code = 0;
  std::string name;       // empty: null
  std::string city;       // empty: null
  std::int32_t age = -1;  // -1: null
};

// The model's ByCityAge order compares cities in upper case. "Oslo" and "OSLO" therefore tie, and
// the order falls through to age and then id.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The model's key orders; each answers whether a sorts before b.
using Less = std::function<bool(const Row&, const Row&)>;

// name is what is given to SetIndexName. A null less means no sorting: the walk must then come in
// ascending record number, the order of the live map.
struct IndexCase {
  const char* name;  // "" the primary index
  Less less;
};

// The order of this list matters. Element 0 is the primary index when keyed and "ByName" when not,
// and Browse switches the reader to that first index.
std::vector<IndexCase> ModelIndexes(bool keyed) {
  std::vector<IndexCase> indexes;
  if (keyed) indexes.push_back({"", [](const Row& a, const Row& b) { return a.code < b.code; }});
  indexes.push_back({"ByName", [](const Row& a, const Row& b) {
                       // The comparison is byte-wise and case-sensitive, so "Bob" sorts before
                       // "bob", and a null name (empty) sorts first. Equal names are ordered by
                       // id, which means append order.
                       return std::tie(a.name, a.id) < std::tie(b.name, b.id);
                     }});
  indexes.push_back({"ByCityAge", [](const Row& a, const Row& b) {
                       const std::string ca = Upper(a.city);
                       const std::string cb = Upper(b.city);
                       if (ca != cb) return ca < cb;
                       // Age descending, nulls after every value.
                       if (a.age != b.age) {
                         if (a.age < 0) return false;
                         if (b.age < 0) return true;
                         return a.age > b.age;
                       }
                       return a.id < b.id;
                     }});
  // Sorts descending by id, so the newest record comes first.
  indexes.push_back({"BySerial", [](const Row& a, const Row& b) { return a.id > b.id; }});
  return indexes;
}

class CursorRandom : public CursorFixture, public ::testing::WithParamInterface<Settings> {
 protected:
  // Codes are drawn from 0..3*kOperations. Duplicates are rare but do occur over a run, and on a
  // keyed table they exercise the key-violation paths.
  static constexpr int kOperations = 2000;
  // Verify runs after operations 500, 1000, 1500 and 2000.
  static constexpr int kCheckEvery = 500;

  void SetUp() override {
    const Settings& s = GetParam();
    session.SetLockProtocol(s.protocol);
    session.SetLockRetryCount(0);
    TCreateTableRequest request = PeopleRequest(s.keyed, false);
    if (s.encrypted) {
      request.encrypted = true;
      request.password = "Secret";
      session.AddPassword("Secret");
    }
    Create("People", request);
    writer = Open("People", s.exclusive);
    // The clone is taken before any writes and never writes itself. It can only learn of changes
    // by re-synchronising.
    reader = writer->CloneCursor();
    const char* given = std::getenv("TARN_CURSOR_SEED");
    seed = given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))
                            : std::random_device{}();
    std::cout << "[ seed ] TARN_CURSOR_SEED=" << seed << "\n";
    RecordProperty("seed", std::to_string(seed));
    random.seed(seed);
  }

  std::int32_t Pick(std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  }
  std::string PickName() {
    static const char* const kNames[] = {"", "Ann", "Anna", "bob", "Bob", "Cy", "dan", "Eve"};
    return kNames[Pick(0, 7)];
  }
  std::string PickCity() {
    static const char* const kCities[] = {"", "Oslo", "OSLO", "bergen", "Bergen", "Alta"};
    return kCities[Pick(0, 5)];
  }
  void Write(std::vector<std::uint8_t>& image, const Row& row) {
    SetInt(*writer, image, "Code", row.code);
    SetText(*writer, image, "Name", row.name);
    SetText(*writer, image, "City", row.city);
    if (row.age < 0) {
      SetNull(*writer, image, "Age");
    } else {
      SetInt(*writer, image, "Age", row.age);
    }
  }
  // Only a keyed table rejects a repeated code. except leaves out the record being modified, so a
  // modify that keeps its own code is not a clash. DoAppend passes 0, and no record has that
  // number because slots start at 1.
  bool CodeTaken(std::int32_t code, std::int32_t except) const {
    if (!GetParam().keyed) return false;
    for (const auto& [record, row] : live) {
      if (record != except && row.code == code) return true;
    }
    return false;
  }

  void DoAppend() {
    Row row;
    row.code = Pick(0, 3 * kOperations);
    row.name = PickName();
    row.city = PickCity();
    row.age = Pick(-1, 9);
    std::vector<std::uint8_t> image = NewImage(*writer);
    Write(image, row);
    // A rejected append must leave the count unchanged. It also consumes neither a slot nor an id:
    // last_id is not advanced, and the next successful append checks that assumption through the
    // Id field.
    if (CodeTaken(row.code, 0)) {
      const std::int32_t count = writer->GetRecordCount();
      EXPECT_EQ(CodeOf([&] { writer->AppendRecord(image.data()); }), TARN_KEYVIOL);
      EXPECT_EQ(writer->GetRecordCount(), count);
      return;
    }
    // The model expects a keyed table to reuse the most recently freed slot first (the back of
    // free_slots). An unkeyed table always takes next_slot.
    const bool reuse = GetParam().keyed && !free_slots.empty();
    const std::int32_t expected = reuse ? free_slots.back() : next_slot;
    writer->AppendRecord(image.data());
    row.id = ++last_id;
    ASSERT_EQ(writer->CurrentRecordNumber(), expected) << "slot of the new record";
    ASSERT_EQ(*GetInt(*writer, image, "Id"), row.id) << "auto-increment value";
    if (reuse) {
      free_slots.pop_back();
    } else {
      ++next_slot;
    }
    live[expected] = row;
  }

  // Moves the writer onto a random live record; answers its number.
  std::int32_t GoToRandomRecord(std::vector<std::uint8_t>& image) {
    // Picks a logical position from 1 to live.size() in the writer's current index order. live is
    // never empty here, because the operation loop appends whenever it is.
    const std::int32_t n = Pick(1, static_cast<std::int32_t>(live.size()));
    EXPECT_TRUE(writer->SetToRecNo(n));
    EXPECT_EQ(writer->GetCurRecord(image.data()), 0);
    return writer->CurrentRecordNumber();
  }

  void DoModify() {
    std::vector<std::uint8_t> image(writer->RecordSize());
    const std::int32_t record = GoToRandomRecord(image);
    ASSERT_EQ(live.count(record), 1u);
    // The record is read again with the flag set before it is changed. Whether ModifyRecord
    // succeeds or the change is cancelled, the test expects no record to stay locked.
    ASSERT_EQ(writer->GetCurRecord(image.data(), true), 0);
    Row row = live[record];
    // Each modify changes exactly one field, chosen uniformly from four.
    switch (Pick(0, 3)) {
      case 0:
        row.code = Pick(0, 3 * kOperations);
        break;
      case 1:
        row.name = PickName();
        break;
      case 2:
        row.city = PickCity();
        break;
      default:
        row.age = Pick(-1, 9);
        break;
    }
    Write(image, row);
    if (CodeTaken(row.code, record)) {
      EXPECT_EQ(CodeOf([&] { writer->ModifyRecord(image.data()); }), TARN_KEYVIOL);
      writer->CancelRecord();
      EXPECT_EQ(writer->LockedRecord(), 0);
      return;
    }
    writer->ModifyRecord(image.data());
    EXPECT_EQ(writer->CurrentRecordNumber(), record) << "the modified record stays current";
    EXPECT_EQ(writer->LockedRecord(), 0);
    live[record] = row;
  }

  void DoDelete() {
    std::vector<std::uint8_t> image(writer->RecordSize());
    const std::int32_t record = GoToRandomRecord(image);
    writer->DeleteRecord(image.data());
    live.erase(record);
    // Matches the reuse rule in DoAppend: unkeyed tables do not collect freed slots.
    if (GetParam().keyed) free_slots.push_back(record);
  }

  // A few steps of the reader between changes, so that it re-synchronises
  // from positions inside the table.
  void Browse() {
    // Half the time the reader is switched to the first model index, so it continues from a
    // position in a different order.
    if (Pick(0, 1) == 0) reader->SetIndexName(ModelIndexes(GetParam().keyed)[0].name);
    const int steps = Pick(0, 3);
    for (int i = 0; i < steps; ++i) {
      // A null buffer only moves the reader. At the end it rewinds to the beginning, and any
      // status other than success or TARN_EOF is a failure.
      const TErrorCode status = reader->GetNextRecord(nullptr);
      if (status != 0) {
        EXPECT_EQ(status, TARN_EOF);
        reader->SetToBegin();
      }
    }
  }

  void CheckWalks(TDataCursor& cursor) {
    const std::int32_t n = static_cast<std::int32_t>(live.size());
    std::vector<std::uint8_t> image(cursor.RecordSize());
    std::vector<IndexCase> indexes = ModelIndexes(GetParam().keyed);
    // An unkeyed table still has an unnamed index, walked here in record-number order.
    if (!GetParam().keyed) indexes.insert(indexes.begin(), {"", nullptr});
    for (const IndexCase& index : indexes) {
      SCOPED_TRACE(std::string("index '") + index.name + "'");
      std::vector<std::int32_t> expected;
      for (const auto& [record, row] : live) expected.push_back(record);
      if (index.less) {
        std::sort(expected.begin(), expected.end(),
                  [&](std::int32_t a, std::int32_t b) { return index.less(live[a], live[b]); });
      }
      cursor.SetIndexName(index.name);
      EXPECT_EQ(cursor.GetRecordCount(), n);
      std::vector<std::int32_t> forward;
      cursor.SetToBegin();
      while (cursor.GetNextRecord(image.data()) == 0) {
        forward.push_back(cursor.CurrentRecordNumber());
        // The logical position runs 1..n forward. Backward it runs n, n-1, …, which is why it is
        // checked as n - count + 1.
        EXPECT_EQ(cursor.GetRecNo(), static_cast<std::int32_t>(forward.size()));
        const Row& row = live[forward.back()];
        EXPECT_EQ(*GetInt(cursor, image, "Code"), row.code);
        EXPECT_EQ(*GetInt(cursor, image, "Id"), row.id);
      }
      EXPECT_EQ(forward, expected);
      std::vector<std::int32_t> backward;
      cursor.SetToEnd();
      while (cursor.GetPriorRecord(image.data()) == 0) {
        backward.push_back(cursor.CurrentRecordNumber());
        EXPECT_EQ(cursor.GetRecNo(), n - static_cast<std::int32_t>(backward.size()) + 1);
      }
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, expected);
      if (n > 0) {
        // A random jump by logical position must land on the record the model places there.
        const std::int32_t k = Pick(1, n);
        EXPECT_TRUE(cursor.SetToRecNo(k));
        EXPECT_EQ(cursor.CurrentRecordNumber(), expected[static_cast<std::size_t>(k - 1)]);
      }
    }
  }

  void CheckIndexes() {
    TDataTable& table = writer->Table();
    TIndexFile& file = table.IndexFile();
    // The read bracket is held across every structural check and left at the end.
    TReadBracket bracket(table, true);
    // Slots 1 to 3 and kDeletedSlot are always checked, and slot 0 only on a keyed table. The
    // kDeletedSlot slot is expected to count as many entries as the data file counts records;
    // every other slot, one per live record.
    std::vector<int> slots = {1, 2, 3, idx::kDeletedSlot};
    if (GetParam().keyed) slots.push_back(0);
    for (const int slot : slots) {
      const TIndexDesc desc = file.Descriptor(slot);
      const TBinaryKeyOrder order(desc.key_length, desc.descending);
      const TIndexCheckReport report = CheckIndex(file, slot, order);
      EXPECT_TRUE(report.Sound()) << "slot " << slot << ": "
                                  << ::testing::PrintToString(report.problems);
      const std::int64_t entries =
          slot == idx::kDeletedSlot ? table.DataFile().RecordCount() : live.size();
      EXPECT_EQ(report.entries, entries) << "slot " << slot;
    }
    EXPECT_EQ(file.RecordCount(), static_cast<std::int32_t>(live.size()));
    bracket.Leave();
  }

  void Verify() {
    {
      SCOPED_TRACE("writer");
      CheckWalks(*writer);
    }
    {
      SCOPED_TRACE("clone");
      CheckWalks(*reader);
    }
    CheckIndexes();
  }

  std::uint32_t seed = 0;
  std::mt19937 random;
  std::unique_ptr<TDataCursor> writer;
  std::unique_ptr<TDataCursor> reader;
  std::map<std::int32_t, Row> live;      // by record number
  std::vector<std::int32_t> free_slots;  // deleted slots, the next one to reuse last
  std::int32_t next_slot = 1;
  std::int32_t last_id = 0;
};

TEST_P(CursorRandom, TableAndModelAgree) {
  for (int op = 1; op <= kOperations && !HasFatalFailure(); ++op) {
    // Roughly 50% appends (0–4), 30% modifies (5–7) and 20% deletes (8–9). An empty table always
    // appends, so modify and delete always have a record to move onto.
    const int dice = Pick(0, 9);
    if (live.empty() || dice < 5) {
      DoAppend();
    } else if (dice < 8) {
      DoModify();
    } else {
      DoDelete();
    }
    if (op % 7 == 0) Browse();
    if (op % kCheckEvery == 0) Verify();
    // Stops at the first failing operation and reports it with the seed, so the run can be
    // repeated through TARN_CURSOR_SEED.
    if (HasFailure()) {
      ADD_FAILURE() << "first failure at operation " << op << " with seed " << seed;
      return;
    }
  }
}

// All four keyed combinations of exclusive or shared and the two protocols run, with encryption
// alternating between them. Two unkeyed runs cover one shared and one exclusive case.
INSTANTIATE_TEST_SUITE_P(
    Settings, CursorRandom,
    ::testing::Values(Settings{false, TLockProtocol::lpPessimistic, false, true},
                      Settings{false, TLockProtocol::lpOptimistic, true, true},
                      Settings{true, TLockProtocol::lpPessimistic, true, true},
                      Settings{true, TLockProtocol::lpOptimistic, false, true},
                      Settings{false, TLockProtocol::lpOptimistic, false, false},
                      Settings{true, TLockProtocol::lpPessimistic, true, false}),
    SettingsName);

}  // namespace
}  // namespace tarn::test
