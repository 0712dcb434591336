// The index file: header layout, index definitions with their checks,
// temporary indexes, page allocation and free chains, the word index's
// parameter pages, and damaged headers.
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "engine/lib/byte_order.h"
#include "engine/lib/file_list.h"
#include "engine/lib/scrambler.h"
#include "engine/lib/short_string.h"
#include "engine/storage/btree.h"
#include "tests/index/index_test_util.h"

namespace tarn {
namespace {

using test::CodeOf;
using test::FieldsForWidth;
using test::IndexOver;

// Byte offset of a descriptor slot inside the header page. Slot 0 holds the primary index, slots
// 31 and 32 the two system indexes, and slot n starts n descriptor sizes past the first.
std::size_t DescAt(int slot) { return idx::kHdrDescriptors + idx::kDescSize * slot; }

// Extends the shared index file fixture with a fixed four-field table and a helper that turns
// field numbers into a descriptor whose key length matches those fields.
class IndexFileTest : public test::IndexFileFixture {
 protected:
  // A string field, a memo, an integer and a byte field.
  std::vector<TFieldDesc> TableFields() const {
    // Field 2 is a memo blob so the tests can show that a blob cannot be a key field. Field 4
    // comes from the shared ByteField helper.
    std::vector<TFieldDesc> fields;
    TFieldDesc name;
    name.number = 1;
    name.name = "Name";
    name.type = fld::kString;
    name.size = 20;
    fields.push_back(name);
    TFieldDesc memo;
    memo.number = 2;
    memo.name = "Notes";
    memo.type = fld::kBlob;
    memo.subtype = fldst::kMemo;
    fields.push_back(memo);
    TFieldDesc number;
    number.number = 3;
    number.name = "Number";
    number.type = fld::kInteger;
    fields.push_back(number);
    fields.push_back(test::ByteField(4, 3));
    return fields;
  }

  // The key length comes from KeyLengthForWidth over the width of the chosen fields, so a header
  // written from these descriptors passes VerifyHeader's key length check. Uniqueness is passed
  // along because it takes part in that computation: fields {1, 4}, not unique, give the 30 bytes
  // expected when the header is reopened.
  TIndexDesc Over(std::initializer_list<std::uint16_t> numbers, std::string name,
                  bool unique = false) const {
    const std::vector<TFieldDesc> fields = TableFields();
    TIndexDesc d;
    d.name = std::move(name);
    d.unique = unique;
    // KeyWidth takes a vector, so the initializer list is copied once here.
    std::vector<std::uint16_t> keys(numbers);
    // field_count grows by one per number without a bound; tests that need 17 fields set the count
    // directly afterwards.
    for (std::uint16_t n : numbers) d.fields[d.field_count++] = n;
    d.key_length = static_cast<std::uint16_t>(KeyLengthForWidth(KeyWidth(keys, fields), unique));
    return d;
  }
};

// A fresh file is exactly one 4096-byte header page. The next page is 1 because page 0 is the
// header, and the two system descriptors sit in slots 31 and 32 with their own key lengths and
// compression modes.
TEST_F(IndexFileTest, NewFileIsOneHeaderWithTheTwoSystemIndexes) {
  CreateFile();
  const std::string bytes = FileBytes();
  // ASSERT rather than EXPECT because the checks below index into these bytes.
  ASSERT_EQ(bytes.size(), 4096u);
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(LoadI32(b + idx::kHdrChangeCounter), 1);
  EXPECT_EQ(b[idx::kHdrVersion], 5);
  EXPECT_EQ(LoadI32(b + idx::kHdrNextPage), 1);
  EXPECT_EQ(b[idx::kHdrSecondaryCount], 0);
  EXPECT_EQ(LoadI32(b + idx::kHdrRecordCount), 0);
  // Descriptor names are read as short strings of at most 30 characters, the same limit AddIndex
  // enforces.
  EXPECT_EQ(ReadShortString(b + DescAt(31), 30), "Sys Deleted");
  EXPECT_EQ(LoadU16(b + DescAt(31) + idx::kDescKeyLength), 5);
  EXPECT_EQ(b[DescAt(31) + idx::kDescCompression], 0);
  EXPECT_EQ(ReadShortString(b + DescAt(32), 30), "Sys Text");
  EXPECT_EQ(LoadU16(b + DescAt(32) + idx::kDescKeyLength), 68);
  EXPECT_EQ(b[DescAt(32) + idx::kDescCompression], 3);
  EXPECT_EQ(b[idx::kHdrChangedFlag], 1) << "written because of a change";
}

// A primary index, one secondary and the record count are written, then reread by a new open. The
// reopened header must not count as changed, and it must pass VerifyHeader against the same
// fields.
TEST_F(IndexFileTest, HeaderSurvivesReopenAndVerifies) {
  CreateFile();
  const auto fields = TableFields();
  // AddIndex places the first secondary in slot 1 and returns that slot.
  file_->DefinePrimary(Over({3}, "", true), fields);
  EXPECT_EQ(file_->AddIndex(Over({1, 4}, "ByName"), fields), 1);
  file_->SetRecordCount(42);
  FlushAndClose();
  Reopen();
  EXPECT_EQ(file_->SecondaryCount(), 1);
  EXPECT_EQ(file_->RecordCount(), 42);
  EXPECT_EQ(file_->Descriptor(1).name, "ByName");
  EXPECT_EQ(file_->Descriptor(1).key_length, 22 + 4 + 4);
  EXPECT_TRUE(file_->Descriptor(0).unique);
  EXPECT_FALSE(file_->IsHeaderChanged());
  // CodeOf yields 0 when the action raises nothing.
  EXPECT_EQ(CodeOf([&] { file_->VerifyHeader(fields); }), 0);
}

// Each bad definition must fail with its own error code and leave the descriptor table as it was.
// The cases run in turn against one file that holds a primary index and the secondary "Existing"
// in slot 1.
TEST_F(IndexFileTest, DefinitionsAreCheckedWithTheirCodes) {
  CreateFile();
  const auto fields = TableFields();
  file_->AddIndex(Over({1}, "Existing"), fields);
  file_->DefinePrimary(Over({3}, "", true), fields);
  // Built with one valid field and then forced to 17, so the only fault is the field count.
  TIndexDesc seventeen = Over({1}, "Many");
  seventeen.field_count = 17;
  struct Case {
    const char* what;
    std::function<void()> action;
    TErrorCode code;
  };
  // Slot 2 is unused because only slot 1 holds a secondary index. Slot 31 is the first system
  // index. The final rename changes only the case of the name, so it must succeed with code 0.
  const Case cases[] = {
      {"more than 16 fields", [&] { file_->AddIndex(seventeen, fields); }, TARN_INDEXLIMIT},
      {"empty name", [&] { file_->AddIndex(Over({1}, ""), fields); }, TARN_INDEXNAMEREQUIRED},
      {"name starting with a digit", [&] { file_->AddIndex(Over({1}, "1st"), fields); },
       TARN_INVALIDINDEXNAME},
      {"name longer than 30", [&] { file_->AddIndex(Over({1}, std::string(31, 'a')), fields); },
       TARN_INVALIDINDEXNAME},
      {"name in use, other case", [&] { file_->AddIndex(Over({1}, "EXISTING"), fields); },
       TARN_INDEXEXISTS},
      {"blob key field", [&] { file_->AddIndex(Over({2}, "ByNotes"), fields); },
       TARN_SEARCHCOLREQD},
      {"unknown key field", [&] { file_->AddIndex(Over({9}, "Bad"), fields); },
       TARN_INVALIDIDXDESC},
      {"primary defined twice", [&] { file_->DefinePrimary(Over({1}, "", true), fields); },
       TARN_PRIMARYKEYREDEFINE},
      {"delete of an unused slot", [&] { file_->DeleteIndex(2, true); }, TARN_INVALIDINDEXDELETE},
      {"delete of a system index", [&] { file_->DeleteIndex(31, true); }, TARN_INVALIDINDEXDELETE},
      {"rename to its own name in another case",
       [&] { file_->RenameIndex(1, Over({1}, "existing")); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodeOf(c.action), c.code);
  }
  // Every case above except the last is a failure, and the rename keeps the count, so exactly one
  // secondary must remain.
  EXPECT_EQ(file_->SecondaryCount(), 1) << "no failed definition left a descriptor";
  // A rename to its own name in another case is allowed; to another index's name is not.
  file_->AddIndex(Over({4}, "Second"), fields);
  EXPECT_EQ(CodeOf([&] { file_->RenameIndex(2, Over({4}, "existing")); }), TARN_INDEXEXISTS);
  // Names get a leading 'I' because a name starting with a digit is refused. Slots 3 to 30 make 28
  // more indexes, so slots 1 to 30 are all in use and slot 31 belongs to the system. The next
  // AddIndex therefore hits TARN_INDEXLIMIT.
  for (int i = 3; i <= 30; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'I');
    file_->AddIndex(Over({4}, name), fields);
  }
  EXPECT_EQ(CodeOf([&] { file_->AddIndex(Over({4}, "Extra"), fields); }), TARN_INDEXLIMIT);
}

// DefinePrimary applies the field count and blob checks that AddIndex applies. An empty descriptor
// leaves the file without a primary index.
TEST_F(IndexFileTest, PrimaryChecksAndAbsentPrimary) {
  CreateFile();
  const auto fields = TableFields();
  TIndexDesc many = Over({1}, "");
  many.field_count = 17;
  EXPECT_EQ(CodeOf([&] { file_->DefinePrimary(many, fields); }), TARN_INDEXLIMIT);
  EXPECT_EQ(CodeOf([&] { file_->DefinePrimary(Over({2}, ""), fields); }), TARN_SEARCHCOLREQD);
  file_->DefinePrimary(TIndexDesc{}, fields);
  EXPECT_TRUE(file_->PrimaryIndexAbsent());
  // unique is passed as false, yet the stored descriptor is unique.
  file_->DefinePrimary(Over({3}, "", false), fields);
  EXPECT_FALSE(file_->PrimaryIndexAbsent());
  EXPECT_TRUE(file_->Descriptor(0).unique) << "the primary index is always unique";
  // For slot 0, false as the second argument still removes the index. A secondary needs true, as
  // the next test shows.
  file_->DeleteIndex(0, false);
  EXPECT_TRUE(file_->PrimaryIndexAbsent());
}

// Name lookup ignores case. The primary index has an empty name, so the empty string finds slot 0.
// Deleting a secondary moves every later descriptor down one slot and clears the slot left at the
// end.
TEST_F(IndexFileTest, DeleteMovesFollowingIndexesDownAndFindsByName) {
  CreateFile();
  const auto fields = TableFields();
  file_->AddIndex(Over({1}, "A"), fields);
  file_->AddIndex(Over({3}, "B"), fields);
  file_->AddIndex(Over({4}, "C"), fields);
  EXPECT_EQ(file_->FindIndexByName("b"), 2);
  EXPECT_EQ(file_->FindIndexByName(""), 0);
  EXPECT_EQ(file_->FindIndexByName("Sys Deleted"), -1) << "only slots 0..count are searched";
  // Without the confirming flag the delete leaves the table unchanged.
  file_->DeleteIndex(2, false);
  EXPECT_EQ(file_->SecondaryCount(), 3) << "not confirmed";
  // Removing "A" from slot 1 moves "B" to slot 1 and "C" to slot 2, and clears slot 3.
  file_->DeleteIndex(1, true);
  EXPECT_EQ(file_->SecondaryCount(), 2);
  EXPECT_EQ(file_->Descriptor(1).name, "B");
  EXPECT_EQ(file_->Descriptor(2).name, "C");
  EXPECT_EQ(file_->Descriptor(3).name, "");
  EXPECT_EQ(file_->FindIndexByName("c"), 2);
  EXPECT_EQ(file_->FindIndexByName("A"), -1);
  file_->RenameIndex(2, Over({4}, "Renamed"));
  EXPECT_EQ(file_->FindIndexByName("RENAMED"), 2);
}

// A temporary index between two stored ones: the written header holds the
// stored ones without a gap, the temporary pages go to the scratch file, and
// closing removes both.
TEST_F(IndexFileTest, WrittenHeaderNeverHoldsATemporaryIndex) {
  // The temporary index is added second, so in memory it sits in slot 2 between the two stored
  // ones.
  CreateFile();
  const auto fields = FieldsForWidth(8);
  file_->AddIndex(IndexOver(fields, "Stored1", true, 0), fields);
  const int temp = file_->AddIndex(IndexOver(fields, "Temp", true, 0, true), fields);
  file_->AddIndex(IndexOver(fields, "Stored2", true, 0), fields);
  ASSERT_EQ(temp, 2);
  EXPECT_TRUE(file_->IsTemporary(temp));
  const TBinaryKeyOrder order(8, false);
  TIndexTree tree(*file_, temp, order);
  std::vector<std::uint8_t> key(8, 0);
  // StoreBE writes each key big-endian, so the binary key order sorts the keys as the loop numbers
  // them. A thousand keys make the tree span pages that would land in the index file if they were
  // stored there.
  for (std::uint32_t i = 0; i < 1000; ++i) {
    StoreBE(key.data(), i);
    tree.InsertKey(key.data(), static_cast<std::int32_t>(i + 1));
  }
  file_->FlushPages(true);
  file_->FlushPages(false);
  // The file size and the on-disk slot contents are checked after this write. In memory there are
  // three secondaries; on disk the count is 2, and "Stored2" is packed into slot 2.
  file_->WriteHeader(true);
  const std::string bytes = FileBytes();
  EXPECT_EQ(bytes.size(), 4096u) << "temporary pages live in the scratch file";
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(b[idx::kHdrSecondaryCount], 2);
  EXPECT_EQ(ReadShortString(b + DescAt(1), 30), "Stored1");
  EXPECT_EQ(ReadShortString(b + DescAt(2), 30), "Stored2");
  EXPECT_EQ(ReadShortString(b + DescAt(3), 30), "");
  EXPECT_EQ(file_->Descriptor(temp).name, "Temp") << "still in use in memory";
  EXPECT_TRUE(tree.KeyExists(key.data()));
  // Counts every entry in the test directory other than the index file itself, which gives the
  // number of scratch files.
  const auto scratch_files = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      n += entry.path().filename() != "T.IDX";
    }
    return n;
  };
  EXPECT_EQ(scratch_files(), 1);
  // After Close the temporary index is gone from memory too, and "Stored2" is back in slot 2.
  file_->Close();
  EXPECT_EQ(scratch_files(), 0) << "the scratch file is deleted at close";
  EXPECT_EQ(file_->SecondaryCount(), 2);
  EXPECT_EQ(file_->FindIndexByName("Temp"), -1);
  EXPECT_EQ(file_->Descriptor(2).name, "Stored2");
}

// Free pages are kept per index: a page freed by index a is reused only by index a, and only
// before the file grows. Page numbering starts at 1 because page 0 is the header.
TEST_F(IndexFileTest, FreedPageIsReusedBeforeTheFileGrowsAndOnlyByItsIndex) {
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  const int b = file_->AddIndex(IndexOver(fields, "B", true, 0), fields);
  TPageRef p1 = file_->AllocatePageRef(a);
  TPageRef p2 = file_->AllocatePageRef(a);
  EXPECT_EQ(p1->number, 1);
  EXPECT_EQ(p2->number, 2);
  // Reset drops the test's own reference to page 1 once it has been freed.
  file_->FreePage(nullptr, p1.get());
  p1.Reset();
  EXPECT_EQ(file_->GetFreeHead(a), 1);
  // Index b finds no free page of its own, so it appends page 3.
  TPageRef other = file_->AllocatePageRef(b);
  EXPECT_EQ(other->number, 3) << "another index's free page is not taken";
  TPageRef again = file_->AllocatePageRef(a);
  // Reusing page 1 empties a's free chain, and the next page stays 4.
  EXPECT_EQ(again->number, 1);
  EXPECT_EQ(file_->GetFreeHead(a), 0);
  EXPECT_EQ(file_->NextPage(), 4);
}

// The free chain is last in, first out, and its links live in the freed pages. Freeing 2, 3, then
// 1 gives the chain 1 → 3 → 2. After a reopen, with no page cached, allocation yields 1, 3, 2 and
// then appends 4.
TEST_F(IndexFileTest, FreeChainIsFollowedThroughPagesReadFromDisk) {
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  for (int i = 0; i < 3; ++i) file_->AllocatePageRef(a);
  for (std::int32_t n : {2, 3, 1}) {
    TPageRef page = file_->GetPageRef(nullptr, a, n);
    file_->FreePage(nullptr, page.get());
  }
  FlushAndClose();
  Reopen();
  std::vector<std::int32_t> order;
  for (int i = 0; i < 4; ++i) order.push_back(file_->AllocatePageRef(a)->number);
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 3, 2, 4}));
}

// The root leaf is patched in as the free head, so allocation follows the chain into a tree page
// and must report corruption instead of handing that page out.
TEST_F(IndexFileTest, BrokenFreeChainRaisesIndexCorrupt) {
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  const TBinaryKeyOrder order(8, false);
  TIndexTree tree(*file_, a, order);
  std::vector<std::uint8_t> key(8, 1);
  tree.InsertKey(key.data(), 1);  // page 1 is the root leaf
  FlushAndClose();
  PatchI32(DescAt(a) + idx::kDescFreeHead, 1);  // the free chain names a tree page
  Reopen();
  EXPECT_EQ(CodeOf([&] { file_->AllocatePageRef(a); }), TARN_INDEXCORRUPT);
}

// With one page allocated the next page is 2. Page 0 is the header, -1 is negative, and 2 and 3
// lie past the end, so all four are refused. Slot 40 lies past the last slot, 32.
TEST_F(IndexFileTest, PageNumbersOutsideTheFileAndTheFileLimits) {
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  file_->AllocatePageRef(a);
  for (std::int32_t bad : {0, -1, 2, 3}) {
    EXPECT_EQ(CodeOf([&] { file_->GetPageRef(nullptr, a, bad); }), TARN_INDEXCORRUPT) << bad;
  }
  EXPECT_EQ(CodeOf([&] { file_->GetPageRef(nullptr, 40, 1); }), TARN_INDEXCORRUPT);
  FlushAndClose();
  // Worked out: 976562 × 4096 = 3,999,997,952, and one more page makes 4,000,002,048 bytes. That
  // is over the limit, so the append is refused as a full table, not as a damaged one.
  PatchI32(idx::kHdrNextPage, 976562);  // 976562 * 4096 + 4096 > 4000000000
  Reopen();
  EXPECT_EQ(CodeOf([&] { file_->AllocatePageRef(a); }), TARN_TABLEFULL);
}

// A header whose next page number lies beyond the pages in the file (and
// in the caches) is damaged: appending there would grow the file by the
// whole gap. A file that holds the pages (sparsely) takes the append.
TEST_F(IndexFileTest, AppendBeyondThePagesInTheFileRaisesIndexCorrupt) {
  // The file holds the header and page 1, but the header is patched to claim the next page is 50.
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  file_->AllocatePageRef(a);
  FlushAndClose();
  PatchI32(idx::kHdrNextPage, 50);
  Reopen();
  EXPECT_EQ(CodeOf([&] { file_->AllocatePageRef(a); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(file_->NextPage(), 50) << "nothing appended";
  file_->Close();
  // Extending the file to 50 whole pages makes page 50 fall exactly at the end of the file, so the
  // same header is now accepted and the append goes ahead.
  std::filesystem::resize_file(Path(), 50 * idx::kPageSize);
  Reopen();
  EXPECT_EQ(file_->AllocatePageRef(a)->number, 50);
}

TEST_F(IndexFileTest, ParametersOfTheWordIndexRoundTrip) {
  CreateFile();
  // A new file has no stored word index parameters, so the read yields no value instead of
  // defaults.
  EXPECT_FALSE(file_->ReadTextParams().has_value());
  const TTextIndexParams defaults = DefaultTextIndexParams();
  file_->WriteTextParams(defaults);
  FlushAndClose();
  Reopen();
  const auto back = file_->ReadTextParams();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, defaults);
  // The separator and word character sets survive the round trip bit by bit. These probes check
  // single members of each.
  EXPECT_TRUE(CharSetHas(back->separators, ' '));
  EXPECT_FALSE(CharSetHas(back->separators, 'A'));
  EXPECT_TRUE(CharSetHas(back->word_chars, 200));
  EXPECT_FALSE(CharSetHas(back->word_chars, 255));
}

// Items never straddle a page: four words of 1000 characters end at byte
// 4020 of the first page, the next length item at 4024, and the fifth word
// (which would reach byte 4083) starts the second page.
TEST_F(IndexFileTest, ParameterItemsStartANewPageInsteadOfStraddling) {
  // Six 1000-character stop words force the parameter stream across two raw pages after the
  // header. The empty default list is replaced so the layout below is known exactly.
  CreateFile();
  TTextIndexParams params = DefaultTextIndexParams();
  params.stop_words.clear();
  for (char c : {'a', 'b', 'c', 'd', 'e', 'f'}) params.stop_words.push_back(std::string(1000, c));
  file_->WriteTextParams(params);
  FlushAndClose();
  const std::string bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 3u * 4096u);
  const auto* page1 = reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4096;
  const auto* page2 = page1 + 4096;
  EXPECT_EQ(page1[idx::kPgType], idx::kPageRaw);
  EXPECT_EQ(LoadI32(page1 + idx::kPgNext), 2);
  const std::uint8_t* payload = page1 + idx::kPgEntries;
  // The payload starts with the word count, then a 4-byte length before each word's characters.
  // Each word takes 1004 bytes, so four words end at 4 + 4 × 1004 = 4020.
  EXPECT_EQ(LoadI32(payload), 6);
  EXPECT_EQ(LoadI32(payload + 4), 1000);
  EXPECT_EQ(LoadI32(payload + 4020), 1000) << "the fifth word's length still fits";
  EXPECT_EQ(payload[4024], 0) << "its characters do not";
  // The fifth word's characters open the second page's payload, while its length item stayed on
  // the first page.
  EXPECT_EQ(page2[idx::kPgEntries], 'e');
  Reopen();
  EXPECT_EQ(*file_->ReadTextParams(), params);
  // A shorter list frees the second page into slot 32's free chain.
  file_->WriteTextParams(DefaultTextIndexParams());
  EXPECT_EQ(file_->GetFreeHead(idx::kTextSlot), 2);
  EXPECT_EQ(*file_->ReadTextParams(), DefaultTextIndexParams());
  // The 4084-character word is added to the same six-word list. The expected code shows that a
  // word whose characters cannot fit on one page is refused, since a word is never split across
  // pages.
  std::string longer(4084, 'x');
  TTextIndexParams too_long = params;
  too_long.stop_words.push_back(longer);
  EXPECT_EQ(CodeOf([&] { file_->WriteTextParams(too_long); }), TARN_INTERNALLIMIT);
}

// Each case starts from a fresh file with default parameters, damages one 32-bit value on page 1,
// and expects the reader to report corruption instead of trusting the value.
TEST_F(IndexFileTest, DamagedParameterPagesRaiseIndexCorrupt) {
  struct Case {
    const char* what;
    std::size_t offset;  // from the start of page 1
    std::int32_t value;
  };
  const Case cases[] = {
      {"word count beyond the chain", idx::kPgEntries, 1000000},
      {"word longer than a page", idx::kPgEntries + 4, 5000},
      {"negative word count", idx::kPgEntries, -3},
      {"chain that loops", idx::kPgNext, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateFile();
    file_->WriteTextParams(DefaultTextIndexParams());
    FlushAndClose();
    PatchI32(4096 + c.offset, c.value);
    // For the looping case the word count is also inflated, so the reader must follow the chain
    // past page 1 and meet the loop.
    if (c.offset == idx::kPgNext) PatchI32(4096 + idx::kPgEntries, 1000000);
    Reopen();
    EXPECT_EQ(CodeOf([&] { file_->ReadTextParams(); }), TARN_INDEXCORRUPT);
    file_->Close();
  }
}

// A raw page that links to itself, with a header whose next page number lies
// far beyond the file (nothing checks it against the file's size). Its
// payload reads as a valid stream on every pass: the word count, empty words,
// a word whose characters wrap round to the start of the page again, and the
// two character sets where the last pass ends. Counting the pages against
// the next page number would let 3259 words through (and a larger count
// grows the list until memory runs out); a page met twice is the loop.
TEST_F(IndexFileTest, ParameterChainThatMeetsAPageTwiceRaisesIndexCorrupt) {
  // The payload is rebuilt from zeros, so every item not set below reads as an empty word of 4
  // bytes.
  CreateFile();
  file_->WriteTextParams(DefaultTextIndexParams());
  FlushAndClose();
  constexpr std::size_t kSets = 1004;      // payload offset of the two sets
  constexpr std::size_t kWrapping = 4076;  // a 4-byte word that wraps round
  // Worked out: (1004 − 4) / 4 = 250 empty words fill the space before the sets. Each set item has
  // length 32 and takes 36 bytes, which accounts for the 72. A pass then holds 250 + 2 + 750 + 1 =
  // 1003 words, so the count is 3 × 1003 + 250 = 3259.
  constexpr std::int32_t kWordsBeforeSets = (kSets - 4) / 4;
  constexpr std::int32_t kWordsPerPass = kWordsBeforeSets + 2 + (kWrapping - kSets - 72) / 4 + 1;
  std::vector<std::uint8_t> payload(idx::kPgPayload, 0);
  StoreI32(payload.data(), 3 * kWordsPerPass + kWordsBeforeSets);
  for (const std::size_t set : {kSets, kSets + 36}) StoreI32(payload.data() + set, 32);
  StoreI32(payload.data() + kWrapping, 4);
  Patch(4096 + idx::kPgEntries, payload);
  // Page 1 links to itself, and the header claims 1000 pages, far beyond the two the file holds.
  PatchI32(4096 + idx::kPgNext, 1);
  PatchI32(idx::kHdrNextPage, 1000);
  Reopen();
  EXPECT_EQ(CodeOf([&] { file_->ReadTextParams(); }), TARN_INDEXCORRUPT);
}

// Rewriting over a chain whose page links to itself must not take the link
// for pages to free: that would free the page just written.
TEST_F(IndexFileTest, RewritingParametersOverALoopingChainRaisesIndexCorrupt) {
  // After the damage, page 1 of the parameter chain names itself as the next page.
  CreateFile();
  file_->WriteTextParams(DefaultTextIndexParams());
  FlushAndClose();
  PatchI32(4096 + idx::kPgNext, 1);
  Reopen();
  EXPECT_EQ(CodeOf([&] { file_->WriteTextParams(DefaultTextIndexParams()); }), TARN_INDEXCORRUPT);
  // The rewrite fails before any page is released, so the free chain of slot 32 stays empty.
  EXPECT_EQ(file_->GetFreeHead(idx::kTextSlot), 0) << "no page was freed";
}

// EmptyFile clears every tree, free chain and the record count. Index definitions and the word
// index parameters are kept.
TEST_F(IndexFileTest, EmptyFileResetsTreesAndKeepsTheWordIndexParameters) {
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  TTextIndexParams params = DefaultTextIndexParams();
  params.stop_words = {"ONE", "TWO"};
  file_->WriteTextParams(params);
  const TBinaryKeyOrder order(8, false);
  TIndexTree tree(*file_, a, order);
  std::vector<std::uint8_t> key(8, 0);
  // Two thousand keys make the tree span many pages, so the shrink back to two pages after
  // EmptyFile is visible.
  for (std::uint32_t i = 0; i < 2000; ++i) {
    StoreBE(key.data(), i);
    tree.InsertKey(key.data(), 1);
  }
  file_->SetRecordCount(2000);
  FlushAndClose();
  Reopen();
  file_->EmptyFile();
  EXPECT_EQ(file_->GetRoot(a), 0);
  EXPECT_EQ(file_->GetFreeHead(a), 0);
  EXPECT_EQ(file_->RecordCount(), 0);
  // Page 0 is the header and page 1 keeps the parameters, so the next page is 2 and the file
  // shrinks to two pages on flush.
  EXPECT_EQ(file_->NextPage(), 2) << "one page for the parameters";
  EXPECT_TRUE(file_->IsHeaderChanged());
  FlushAndClose();
  EXPECT_EQ(FileBytes().size(), 2u * 4096u);
  Reopen();
  EXPECT_EQ(*file_->ReadTextParams(), params);
  EXPECT_EQ(file_->Descriptor(a).name, "A") << "definitions stay";
}

TEST_F(IndexFileTest, EncryptedTableScramblesHeaderAndPages) {
  // The host reports an encrypted table, so the header and the pages are scrambled before they
  // reach the disk.
  host_.encrypted = true;
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "Secret", true, 0), fields);
  const TBinaryKeyOrder order(8, false);
  TIndexTree tree(*file_, a, order);
  const std::vector<std::uint8_t> key{'K', 'E', 'Y', 'K', 'E', 'Y', 'K', 'E'};
  tree.InsertKey(key.data(), 77);
  FlushAndClose();
  const std::string bytes = FileBytes();
  // Neither the index name nor the key appears in plain form anywhere in the file.
  EXPECT_EQ(bytes.find("Secret"), std::string::npos);
  EXPECT_EQ(bytes.find("KEYKEY"), std::string::npos);
  std::string plain = bytes.substr(0, 4096);
  // Running ScrambleContent over the stored header page brings back the plain version byte. The
  // test relies on the scramble undoing itself this way.
  ScrambleContent(reinterpret_cast<std::uint8_t*>(plain.data()), plain.size());
  EXPECT_EQ(plain[idx::kHdrVersion], 5);
  Reopen();
  TIndexTree reread(*file_, a, order);
  EXPECT_TRUE(reread.KeyExists(key.data()));
}

// Two handlers of the same file in one process: the second sees the first's
// header write through the change counter, keeps its own temporary index,
// and drops its cached pages.
TEST_F(IndexFileTest, HeaderChangedTakesOverANewerHeader) {
  // Both handlers open the same file in one process. Only the second one holds a temporary index.
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  const std::vector<std::uint8_t> key(8, 3);
  TIndexTree(*file_, a, TBinaryKeyOrder(8, false)).InsertKey(key.data(), 1);
  FlushAndClose();
  Reopen();
  auto other = NewFile();
  other->Open();
  // The temporary index "Mine" takes slot 2, right behind stored index A in slot 1.
  const int temp = other->AddIndex(IndexOver(fields, "Mine", true, 0, true), fields);
  EXPECT_EQ(temp, 2);
  EXPECT_FALSE(other->HeaderChanged());
  // Page 1 of index A is read into the second handler's cache, so the test can see it dropped
  // later.
  other->GetPageRef(nullptr, a, 1);
  EXPECT_EQ(other->Cache(a).Count(), 1u);
  file_->AddIndex(IndexOver(fields, "B", true, 0), fields);
  // The first handler adds "B" and writes the header. That raises the change counter the second
  // handler compares against.
  file_->WriteHeader(false);
  EXPECT_TRUE(other->CheckForChanges());
  EXPECT_EQ(other->Cache(a).Count(), 0u) << "pages of a changed file are dropped";
  EXPECT_EQ(other->FindIndexByName("B"), 2);
  EXPECT_EQ(other->FindIndexByName("Mine"), 3) << "the temporary index moved behind B";
  EXPECT_TRUE(other->IsTemporary(3));
  EXPECT_TRUE(other->IsHeaderChanged())
      << "a header written because of a change is taken over as changed";
  // Once the newer header has been taken over, HeaderChanged reports nothing new.
  EXPECT_FALSE(other->HeaderChanged());
  other->Close();
}

// The default settings keep 2 pages per index. A descent pins more, so the
// cache grows by 4 while no victim exists; trimming shrinks it back. Inside a
// transaction nothing is written early: the cache grows instead.
TEST_F(IndexFileTest, CachesGrowWithoutVictimsAndTrimBackToTheirLimit) {
  // The default cache limit is 2 pages per index. While the host is in a transaction no changed
  // page may be written, so the cache must grow instead of evicting.
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  EXPECT_EQ(file_->CacheLimit(), 2u);
  const TBinaryKeyOrder order(8, false);
  TIndexTree tree(*file_, a, order);
  std::vector<std::uint8_t> key(8, 0);
  host_.in_transaction = true;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    StoreBE(key.data(), i * 2);
    tree.InsertKey(key.data(), 1);
  }
  EXPECT_EQ(FileBytes().size(), 4096u) << "nothing written inside the transaction";
  EXPECT_GT(file_->Cache(a).Count(), 10u);
  // The capacity starts at 2 and only ever grows by 4, so it stays 2 more than a multiple of 4.
  EXPECT_EQ(file_->Cache(a).Capacity() % 4, 2u) << "grown in steps of 4 from 2";
  host_.in_transaction = false;
  file_->FlushPages(false);
  // Once the transaction has ended, flushing makes the pages clean, so trimming can cut both count
  // and capacity back to the limit.
  file_->TrimPages();
  EXPECT_EQ(file_->Cache(a).Count(), 2u);
  EXPECT_EQ(file_->Cache(a).Capacity(), 2u);
  // The odd keys fill in between the even ones, so every insert changes an existing leaf. Evicted
  // pages are now written back, keeping the capacity within one growth step of the limit.
  for (std::uint32_t i = 0; i < 3000; ++i) {
    StoreBE(key.data(), i * 2 + 1);
    tree.InsertKey(key.data(), 1);
  }
  EXPECT_GT(FileBytes().size(), 4096u) << "victims are written back outside a transaction";
  EXPECT_LE(file_->Cache(a).Capacity(), 6u);
}

// A cache full of changed pages that must take one more writes back its
// least recently used half, not the pages in use: those stay changed in
// memory. The least recently used of the written pages is the victim.
TEST_F(IndexFileTest, AFullCacheOfChangedPagesWritesBackItsColdestHalf) {
  // RecordCacheBytes divided by the 8192 bytes counted per page gives a limit of 64 pages per
  // index.
  host_.settings.RecordCacheBytes = 64 * 8192;  // 64 pages per index
  CreateFile();
  const auto fields = FieldsForWidth(8);
  const int a = file_->AddIndex(IndexOver(fields, "A", true, 0), fields);
  ASSERT_EQ(file_->CacheLimit(), 64u);
  const TBinaryKeyOrder order(8, false);
  TIndexTree tree(*file_, a, order);
  std::vector<std::uint8_t> key(8, 0);
  // Ascending even keys: leaves of 171 entries under one root.
  const std::uint32_t keys = 34000;
  // 34000 ascending keys at 171 per leaf give about 199 leaves under one root.
  for (std::uint32_t i = 0; i < keys; ++i) {
    StoreBE(key.data(), i * 2);
    tree.InsertKey(key.data(), 1);
  }
  // Flushing and then dropping leaves an empty cache, so every page counted below was read by the
  // inserts that follow.
  file_->FlushPages(false);
  file_->DropPages(false);
  const auto cached = [&] {
    std::set<std::int32_t> numbers;
    file_->Cache(a).ForEach([&](const TPage& page) { numbers.insert(page.number); });
    return numbers;
  };
  // One odd key into each of 64 leaves three leaves apart: the root and 63
  // leaves fill the cache, every page changed; the 64th needs room.
  std::vector<std::int32_t> leaves;
  for (std::uint32_t j = 0; j < 64; ++j) {
    const std::set<std::int32_t> before = cached();
    if (j == 63) {
      ASSERT_EQ(before.size(), 64u);
      std::size_t changed = 0;
      file_->Cache(a).ForEach([&](const TPage& page) { changed += page.dirty ? 1 : 0; });
      ASSERT_EQ(changed, 64u);
    }
    const std::int64_t writes = file_->Stats().writes;
    // Key j × 1026 + 1 follows even key number j × 513, which is 3 × 171 entries in. Insert j
    // therefore lands in leaf 3j, and the last insert, j = 63, lands in leaf 189, inside the tree.
    StoreBE(key.data(), j * 171 * 3 * 2 + 1);
    tree.InsertKey(key.data(), 1);
    if (j == 63) {
      EXPECT_EQ(file_->Stats().writes - writes, 32) << "64 / 2 pages written";
    }
    std::set<std::int32_t> added;
    for (const std::int32_t n : cached()) {
      if (before.count(n) == 0) added.insert(n);
    }
    if (j > 0) {
      ASSERT_EQ(added.size(), 1u) << "insert " << j << " reads one new leaf";
      // The first insert's leaf is not recorded, so leaves[i] is the leaf of insert i + 1.
      leaves.push_back(*added.begin());
    } else {
      ASSERT_EQ(added.size(), 2u) << "the root and the first leaf";
    }
  }
  // The first leaf changed was the victim; the next 31 are clean; the rest
  // stay changed in memory.
  const std::set<std::int32_t> now = cached();
  EXPECT_EQ(now.size(), 64u);
  std::size_t clean = 0;
  file_->Cache(a).ForEach([&](const TPage& page) { clean += page.dirty ? 0 : 1; });
  // The root is used by every descent, so it stays recent. The 32 pages written are the leaves of
  // inserts 0 to 31. The leaf of insert 0 was evicted, which leaves 31 clean leaves, from insert 1
  // to insert 31.
  EXPECT_EQ(clean, 31u);
  for (std::size_t i = 0; i < 31; ++i) {
    const TPage* page = file_->Cache(a).Peek(leaves[i]);
    ASSERT_NE(page, nullptr) << "leaf of insert " << i + 1;
    EXPECT_FALSE(page->dirty) << "leaf of insert " << i + 1;
  }
  EXPECT_TRUE(file_->Cache(a).Peek(leaves[31])->dirty);
  // Every change reaches the file: read back from it alone.
  FlushAndClose();
  Reopen();
  TIndexTree reread(*file_, a, order);
  // 34000 ascending keys plus the 64 odd ones give 34064 entries, all read back from the file
  // alone.
  EXPECT_EQ(reread.EntryTotal(), keys + 64);
  for (std::uint32_t j = 0; j < 64; ++j) {
    StoreBE(key.data(), j * 171 * 3 * 2 + 1);
    EXPECT_TRUE(reread.KeyExists(key.data())) << j;
  }
}

TEST_F(IndexFileTest, MarkHeaderChangedRaisesTheCounterWithoutWriting) {
  CreateFile();
  const std::string before = FileBytes();
  const std::int32_t counter = file_->ChangeCounter();
  // Clears the host's written flag so the check below shows that MarkHeaderChanged set it.
  host_.written = false;
  file_->MarkHeaderChanged();
  EXPECT_EQ(file_->ChangeCounter(), counter + 1);
  EXPECT_TRUE(file_->IsHeaderChanged());
  EXPECT_TRUE(host_.written);
  EXPECT_EQ(FileBytes(), before);
  // The first write returns true because the header was marked changed. The second returns false
  // because nothing changed since.
  EXPECT_TRUE(file_->WriteHeader(false));
  EXPECT_FALSE(file_->WriteHeader(false)) << "nothing changed since";
}

// --- damaged headers -------------------------------------------------------------

struct HeaderDamage {
  const char* what;
  std::function<void(test::IndexFileFixture&)> damage;
  bool at_open;  // refused by Open (else by VerifyHeader)
  TErrorCode code;
};

class DamagedHeader : public IndexFileTest {};

// Each case starts from the same valid file: a unique primary on field 3, "A" over fields 1 and 4,
// "B" over field 4, the word index over fields 1 and 2, and page 1 allocated to slot 1. Then one
// damage is applied, and the file is reopened with a new handler.
TEST_F(DamagedHeader, EveryDamageGivesItsCode) {
  const auto fields = TableFields();
  // The helpers return lambdas that capture offset and value by copy, so each case holds its own
  // patch.
  const auto patch_i32 = [](std::size_t offset, std::int32_t value) {
    return [=](test::IndexFileFixture& f) { f.PatchI32(offset, value); };
  };
  const auto patch_u8 = [](std::size_t offset, std::uint8_t value) {
    return [=](test::IndexFileFixture& f) { f.Patch(offset, {value}); };
  };
  const HeaderDamage cases[] = {
      {"33 secondary descriptors", patch_u8(idx::kHdrSecondaryCount, 33), true, TARN_HEADERCORRUPT},
      {"next page 0", patch_i32(idx::kHdrNextPage, 0), true, TARN_HEADERCORRUPT},
      {"31 secondary descriptors", patch_u8(idx::kHdrSecondaryCount, 31), false,
       TARN_HEADERCORRUPT},
      {"version 4", patch_u8(idx::kHdrVersion, 4), true, TARN_OLDVERSION},
      // Another version's values are not judged by this version's rules.
      {"version 4 with 33 secondary descriptors",
       [](test::IndexFileFixture& f) {
         f.Patch(idx::kHdrVersion, {4});
         f.Patch(idx::kHdrSecondaryCount, {33});
       },
       true, TARN_OLDVERSION},
      {"root beyond the file", patch_i32(DescAt(1) + idx::kDescRoot, 9), false, TARN_HEADERCORRUPT},
      {"negative free head", patch_i32(DescAt(1) + idx::kDescFreeHead, -1), false,
       TARN_HEADERCORRUPT},
      {"raw chain of slot 32 beyond the file", patch_i32(DescAt(32) + idx::kDescRawChain, 5), false,
       TARN_HEADERCORRUPT},
      {"secondary without a name", patch_u8(DescAt(1), 0), false, TARN_HEADERCORRUPT},
      {"name length above 30", patch_u8(DescAt(1), 31), false, TARN_HEADERCORRUPT},
      {"name starting with a digit", patch_u8(DescAt(1) + 1, '7'), false, TARN_HEADERCORRUPT},
      {"duplicate names", patch_u8(DescAt(2) + 1, 'A'), false, TARN_HEADERCORRUPT},
      {"named primary", patch_u8(DescAt(0), 1), false, TARN_HEADERCORRUPT},
      {"primary not unique", patch_u8(DescAt(0) + idx::kDescUnique, 0), false, TARN_HEADERCORRUPT},
      {"key field that does not exist", patch_u8(DescAt(1) + idx::kDescFieldNumbers, 9), false,
       TARN_HEADERCORRUPT},
      {"blob key field", patch_u8(DescAt(1) + idx::kDescFieldNumbers, 2), false,
       TARN_HEADERCORRUPT},
      {"gap in the key fields", patch_u8(DescAt(1) + idx::kDescFieldCount, 1), false,
       TARN_HEADERCORRUPT},
      {"17 key fields", patch_u8(DescAt(1) + idx::kDescFieldCount, 17), false, TARN_HEADERCORRUPT},
      {"key length that does not fit the fields", patch_u8(DescAt(1) + idx::kDescKeyLength, 3),
       false, TARN_HEADERCORRUPT},
      {"compression mode 4", patch_u8(DescAt(1) + idx::kDescCompression, 4), false,
       TARN_HEADERCORRUPT},
      {"temporary flag on disk", patch_u8(DescAt(1) + idx::kDescTemporary, 1), false,
       TARN_HEADERCORRUPT},
      {"secondary without key fields", patch_u8(DescAt(2) + idx::kDescFieldCount, 0), false,
       TARN_HEADERCORRUPT},
      {"word index over an integer field", patch_u8(DescAt(32) + idx::kDescFieldNumbers, 3), false,
       TARN_HEADERCORRUPT},
  };
  for (const HeaderDamage& c : cases) {
    SCOPED_TRACE(c.what);
    CreateFile();
    file_->DefinePrimary(Over({3}, "", true), fields);
    file_->AddIndex(Over({1, 4}, "A"), fields);
    file_->AddIndex(Over({4}, "B"), fields);
    // The word index descriptor is rewritten to cover the string and memo fields, so the damage to
    // its field list later has a valid starting point.
    TIndexDesc text = file_->Descriptor(idx::kTextSlot);
    text.fields[0] = 1;
    text.fields[1] = 2;
    text.field_count = 2;
    file_->ReplaceDescriptor(idx::kTextSlot, text);
    // Allocating page 1 makes the next page 2. A root of 9 or a raw chain at page 5 then lies
    // beyond the file.
    file_->AllocatePageRef(1);
    FlushAndClose();
    c.damage(*this);
    // A new handler is needed because the old one was closed and the bytes on disk have since
    // changed.
    file_ = NewFile();
    if (c.at_open) {
      EXPECT_EQ(CodeOf([&] { file_->Open(); }), c.code);
      // A refused open must leave the handler closed.
      EXPECT_FALSE(file_->IsOpen());
    } else {
      file_->Open();
      EXPECT_EQ(CodeOf([&] { file_->VerifyHeader(fields); }), c.code);
      if (c.code == TARN_OLDVERSION) {
        EXPECT_EQ(CodeOf([&] { file_->CheckVersion(); }), TARN_OLDVERSION);
      }
      file_->Close();
    }
  }
}

}  // namespace
}  // namespace tarn
