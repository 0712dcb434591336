// The rollback journal of one table object: whatever a change writes (single
// writes, gathered writes, the same range twice, cuts, appends), the journal
// left behind by a process that dies before the commit puts every file back
// byte for byte, and it saves only the bytes a write changes.
#include "engine/storage/table_journal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/file_handler.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

constexpr std::size_t kPage = 4096;
const char* const kNames[jnl::kFileCount] = {"T.DAT", "T.IDX", "T.BLB"};

// A write of a change: `count` bytes at `offset` of file `file` (0 data,
// 1 index, 2 blob), each the file's present byte, XORed for the bytes of the
// range that lie in one of `flips` (offsets in the range); count 0 cuts the
// file at `offset`.
struct TWrite {
  int file;
  std::int64_t offset;
  std::int32_t count;
  std::vector<std::pair<std::int32_t, std::int32_t>> flips;
  bool gathered_with_next = false;  // goes out with the next write in one WriteGathered
};

struct TJournalCase {
  const char* name;
  std::vector<TWrite> writes;
  // What the journal holds after its header: entry headers and saved bytes.
  std::int64_t entry_bytes;
};

constexpr std::int64_t kEntry = jnl::kEntryHeaderSize;

const TJournalCase kCases[] = {
    {"one byte of a page", {{1, kPage, kPage, {{100, 101}}}}, kEntry + 1},
    {"a page written unchanged", {{1, kPage, kPage, {}}}, 0},
    {"changes far apart in one page", {{1, 0, kPage, {{10, 12}, {2000, 2002}}}}, 2 * (kEntry + 2)},
    {"changes close together", {{0, 0, kPage, {{10, 12}, {40, 42}}}}, kEntry + 32},
    // A page written again in the change is saved whole.
    {"the same page twice",
     {{1, kPage, kPage, {{5, 6}}}, {1, kPage, kPage, {{3000, 3100}}}},
     kEntry + 1 + 2 * kEntry + kPage - 1},
    {"a gathered write over pages and past the end",
     {{1, 0, kPage, {{0, 1}}, true}, {1, 2 * kPage, 2 * kPage, {{7, 4000}, {5000, 6000}}}},
     kEntry + 1 + kEntry + 3993},
    {"an append, then a cut below the old length, then a write",
     {{2, 3 * kPage, kPage, {{0, 100}}}, {2, kPage, 0, {}}, {2, kPage / 2, kPage, {{0, kPage}}}},
     kEntry + 2 * kPage + kEntry + kPage / 2},
    {"all three files",
     {{0, 8, 4, {{0, 4}}}, {1, 100, 50, {{0, 50}}}, {2, 2 * kPage, 16, {{0, 16}}}},
     3 * kEntry + 4 + 50 + 16},
};

std::string Pattern(int file, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + file * 31) & 0xFF);
  return bytes;
}

class TableJournalTest : public ::testing::TestWithParam<TJournalCase> {
 protected:
  std::string Path(const std::string& prefix, int file) { return dir_.File(prefix + kNames[file]); }

  // Writes a pattern of three pages into each table file, opens them in
  // files_ and returns what each file held.
  std::vector<std::string> WritePatternFiles() {
    std::vector<std::string> before;
    for (int i = 0; i < jnl::kFileCount; ++i) {
      before.push_back(Pattern(i, 3 * kPage));
      WriteFileBytes(Path("", i), before.back());
      files_.push_back(std::make_unique<TFileHandler>(Path("", i)));
      files_.back()->Open();
    }
    return before;
  }

  // A journal "T.JNL" over the files of WritePatternFiles().
  std::unique_ptr<TTableJournal> AttachJournal() {
    TJournalFiles handlers{};
    for (int i = 0; i < jnl::kFileCount; ++i) handlers[i] = files_[i].get();
    auto journal = std::make_unique<TTableJournal>([] { return false; }, nullptr);
    journal->Attach(dir_.File("T.JNL"), true, handlers);
    return journal;
  }

  ScratchDir dir_;
  std::vector<std::unique_ptr<TFileHandler>> files_;
};

TEST_P(TableJournalTest, AJournalLeftBehindPutsEveryFileBack) {
  const TJournalCase& c = GetParam();
  const std::vector<std::string> before = WritePatternFiles();
  std::unique_ptr<TTableJournal> journal_owner = AttachJournal();
  TTableJournal& journal = *journal_owner;

  std::vector<std::vector<std::uint8_t>> buffers;
  std::vector<TWritePiece> gathered;
  for (const TWrite& w : c.writes) {
    TFileHandler& file = *files_[static_cast<std::size_t>(w.file)];
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w.count));
    if (w.count > 0) {
      const std::string now = ReadFileBytes(Path("", w.file));
      for (std::int32_t i = 0; i < w.count; ++i) {
        const std::size_t at = static_cast<std::size_t>(w.offset + i);
        const std::uint8_t old = at < now.size() ? static_cast<std::uint8_t>(now[at]) : 0;
        bool flip = false;
        for (const auto& [from, to] : w.flips) flip = flip || (i >= from && i < to);
        bytes[i] = flip ? static_cast<std::uint8_t>(old ^ 0x5A) : old;
      }
    }
    buffers.push_back(std::move(bytes));
    if (w.gathered_with_next || !gathered.empty()) {
      gathered.push_back({w.offset, buffers.back().data(), w.count});
      if (w.gathered_with_next) continue;
      TFileGuard guard(file);
      file.WriteGathered(gathered);
      gathered.clear();
      continue;
    }
    TFileGuard guard(file);
    file.Seek(kSeekBegin, w.offset);
    file.WriteBuffer(buffers.back().data(), w.count);
  }
  ASSERT_TRUE(journal.Active());
  const std::int64_t journal_size =
      static_cast<std::int64_t>(std::filesystem::file_size(dir_.File("T.JNL")));
  EXPECT_EQ(journal_size - static_cast<std::int64_t>(jnl::kHeaderSize), c.entry_bytes);

  // The process dies here: copies of the files and the journal as it left
  // them, rolled back as the next opener would.
  TJournalFiles copies{};
  std::vector<std::unique_ptr<TFileHandler>> copy_files;
  for (int i = 0; i < jnl::kFileCount; ++i) {
    std::filesystem::copy_file(Path("", i), Path("dead-", i));
    copy_files.push_back(std::make_unique<TFileHandler>(Path("dead-", i)));
    copy_files.back()->Open();
    copies[i] = copy_files.back().get();
  }
  std::filesystem::copy_file(dir_.File("T.JNL"), dir_.File("dead-T.JNL"));
  // A reader that cannot write the files reads them through the journal, as
  // they were before the change; their bytes on disk stay as left.
  {
    TFileHandler journal_copy(dir_.File("dead-T.JNL"));
    journal_copy.Open();
    TJournalFiles seen{};
    std::vector<std::unique_ptr<TFileHandler>> readers;
    for (int i = 0; i < jnl::kFileCount; ++i) {
      readers.push_back(std::make_unique<TFileHandler>(Path("dead-", i)));
      readers.back()->Open();
      seen[i] = readers.back().get();
    }
    const std::vector<std::string> left = {ReadFileBytes(Path("dead-", 0)),
                                           ReadFileBytes(Path("dead-", 1)),
                                           ReadFileBytes(Path("dead-", 2))};
    ASSERT_TRUE(OverlayJournal(journal_copy, seen));
    for (int i = 0; i < jnl::kFileCount; ++i) {
      TFileHandler& reader = *seen[i];
      ASSERT_EQ(reader.GetSize(), static_cast<std::int64_t>(before[i].size())) << kNames[i];
      std::string bytes(before[i].size(), '?');
      TFileGuard guard(reader);
      reader.Seek(kSeekBegin, 0);
      reader.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), false);
      EXPECT_EQ(bytes, before[i]) << kNames[i] << " through the journal";
      EXPECT_EQ(ReadFileBytes(Path("dead-", i)), left[i]) << kNames[i] << " was written";
    }
  }
  EXPECT_TRUE(RecoverJournalFile(dir_.File("dead-T.JNL"), copies, false));
  for (int i = 0; i < jnl::kFileCount; ++i) {
    EXPECT_EQ(ReadFileBytes(Path("dead-", i)), before[i]) << kNames[i];
  }

  // The change commits: the journal no longer holds it and the files keep it.
  journal.Commit();
  journal.Detach();
  TFileHandler left(dir_.File("T.JNL"));
  left.Open();
  EXPECT_FALSE(JournalHoldsChange(left));
}

TEST_P(TableJournalTest, AFailedChangeIsRolledBackAtOnce) {
  const TJournalCase& c = GetParam();
  const std::vector<std::string> before = WritePatternFiles();
  std::unique_ptr<TTableJournal> journal_owner = AttachJournal();
  TTableJournal& journal = *journal_owner;
  for (const TWrite& w : c.writes) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w.count) + 1, 0xEE);
    TFileHandler& file = *files_[static_cast<std::size_t>(w.file)];
    TFileGuard guard(file);
    file.Seek(kSeekBegin, w.offset);
    file.WriteBuffer(bytes.data(), w.count);
  }
  journal.RollBackActive();
  EXPECT_TRUE(journal.TakeRolledBack());
  for (int i = 0; i < jnl::kFileCount; ++i) {
    EXPECT_EQ(ReadFileBytes(Path("", i)), before[i]) << kNames[i];
  }
  journal.Detach();
}

INSTANTIATE_TEST_SUITE_P(Changes, TableJournalTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarn::test
