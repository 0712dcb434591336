// The same checks against both kinds of shared file (in memory and on disk):
// byte-range lock rules inside one process, truncation by a zero-byte
// write, reads at the end, opener ids and positions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/lib/file_handler.h"
#include "engine/lib/file_list.h"
#include "tests/lib/file_test_helpers.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

class SharedFileTest : public ::testing::TestWithParam<bool> {
 protected:
  bool InMemory() const { return GetParam(); }
  std::string Path() const { return dir_.File("Shared.DAT"); }

  // A handler on the test file; the first one creates it.
  std::unique_ptr<TFileHandler> Handler() {
    auto handler = std::make_unique<TFileHandler>(Path(), InMemory());
    if (!created_) {
      handler->CreateFile();
      handler->Close();
      created_ = true;
    }
    handler->Open();
    return handler;
  }

  ScratchDir dir_;
  bool created_ = false;
};

struct LockStep {
  bool lock;  // false: unlock
  std::int64_t offset;
  std::int64_t length;
  bool expected;
};

TEST_P(SharedFileTest, LockRangeRefusesOverlapsAlsoForTheSameOpener) {
  auto handler = Handler();
  const LockStep steps[] = {
      {true, 10, 10, true},             // bytes 10..19
      {true, 15, 10, false},            // 15..24: holds nothing new but overlaps
      {true, 5, 6, false},              // 5..10: contains the held first byte
      {true, 19, 1, false},             // the held last byte
      {true, 20, 5, true},              // adjacent after
      {true, 0, 10, true},              // adjacent before
      {false, 10, 5, false},            // not exactly a held range
      {false, 11, 10, false},           //
      {false, 10, 10, true},            //
      {false, 10, 10, false},           // already released
      {true, 15, 10, false},            // still overlaps 20..24
      {true, 12, 8, true},              // 12..19 is free again
      {true, 30, 0, false},             // empty range
      {true, -1, 1, false},             // before the file
      {true, 4294901759, 65536, true},  // the lock space below 4 GiB
      {true, 4294967294, 1, false},
  };
  for (const LockStep& step : steps) {
    const bool result = step.lock ? handler->LockRange(step.offset, step.length)
                                  : handler->UnlockRange(step.offset, step.length);
    EXPECT_EQ(result, step.expected)
        << (step.lock ? "lock " : "unlock ") << step.offset << "," << step.length;
  }
}

TEST_P(SharedFileTest, LockHeldByOneHandlerRefusesAnotherOfTheProcess) {
  auto first = Handler();
  auto second = Handler();
  ASSERT_TRUE(first->LockRange(100, 4));
  EXPECT_FALSE(second->LockRange(102, 1));
  EXPECT_TRUE(second->UnlockRange(100, 4)) << "the range belongs to the file, not the opener";
  EXPECT_TRUE(second->LockRange(102, 1));
}

TEST_P(SharedFileTest, ZeroByteWriteTruncatesAtThePosition) {
  auto handler = Handler();
  WriteText(*handler, std::string(100, 'x'));
  handler->Seek(kSeekBegin, 40);
  handler->WriteBuffer(nullptr, 0);
  EXPECT_EQ(handler->GetSize(), 40);
  if (!InMemory()) {
    EXPECT_EQ(ReadFileBytes(Path()).size(), 40u);
  }
  handler->Seek(kSeekBegin, 0);
  EXPECT_EQ(ReadText(*handler, 100), std::string(40, 'x'));
}

TEST_P(SharedFileTest, ReadsAtOrPastTheEndGiveNothingAndRaiseUnlessShortIsAllowed) {
  auto handler = Handler();
  WriteText(*handler, "0123456789");
  char buffer[8];
  handler->Seek(kSeekBegin, 6);
  EXPECT_EQ(handler->ReadBuffer(buffer, 8, true), 4);
  for (const std::int64_t position : {10, 25}) {
    handler->Seek(kSeekBegin, position);
    EXPECT_EQ(handler->ReadBuffer(buffer, 8, true), 0) << position;
    EXPECT_EQ(RaisedCode([&] { handler->ReadBuffer(buffer, 8, false); }), TARN_READERR);
  }
}

TEST_P(SharedFileTest, ReadAtReadsAtItsOffsetAndLeavesThePositionAfterTheBytes) {
  auto handler = Handler();
  WriteText(*handler, "0123456789");
  char buffer[8] = {};
  EXPECT_EQ(handler->ReadAt(3, buffer, 4, false), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(handler->Seek(kSeekCurrent, 0), 7);
  EXPECT_EQ(ReadText(*handler, 2), "78");
  // Short reads as ReadBuffer: answered when allowed, else TARN_READERR.
  EXPECT_EQ(handler->ReadAt(8, buffer, 8, true), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(handler->ReadAt(25, buffer, 8, true), 0);
  EXPECT_EQ(RaisedCode([&] { handler->ReadAt(6, buffer, 8, false); }), TARN_READERR);
  // A negative offset is the seek's own error, and the position stays.
  handler->Seek(kSeekBegin, 5);
  EXPECT_EQ(RaisedCode([&] { handler->ReadAt(-1, buffer, 1, true); }), TARN_OSUNKNOWN);
  EXPECT_EQ(handler->Seek(kSeekCurrent, 0), 5);
  handler->Close();
  EXPECT_EQ(RaisedCode([&] { handler->ReadAt(0, buffer, 1, true); }), TARN_READERR);
}

TEST_P(SharedFileTest, GapBehindATruncatedEndReadsAsZeros) {
  auto handler = Handler();
  WriteText(*handler, std::string(100, 'A'));
  handler->Seek(kSeekBegin, 10);
  handler->WriteBuffer(nullptr, 0);
  handler->Seek(kSeekBegin, 50);
  WriteText(*handler, "B");
  handler->Seek(kSeekBegin, 0);
  EXPECT_EQ(ReadText(*handler, 100), std::string(10, 'A') + std::string(40, '\0') + "B");
}

TEST_P(SharedFileTest, SharedOpenersGetGrowingIdsThatAreNeverReused) {
  auto first = Handler();
  auto second = Handler();
  // A memory file outlives its creator's close, and so does the creator's id 1.
  const std::int32_t first_id = InMemory() ? 2 : 1;
  EXPECT_EQ(first->SharedFile(), second->SharedFile());
  EXPECT_EQ(first->OpenerId(), first_id);
  EXPECT_EQ(second->OpenerId(), first_id + 1);
  second->Close();
  EXPECT_EQ(Handler()->OpenerId(), first_id + 2);
}

// Memory files keep a position per opener; physical files share one.
TEST_P(SharedFileTest, PositionsArePerOpenerOnlyInMemory) {
  auto first = Handler();
  WriteText(*first, "abcdef");
  auto second = Handler();
  first->Seek(kSeekBegin, 4);
  EXPECT_EQ(ReadText(*second, 2), InMemory() ? "ab" : "ef");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Physical"; });

// Sessions of one process share the physical file's position; the bracket
// keeps each seek-and-write pair together.
TEST(PhysicalFileTest, BracketedSeekAndWriteStayTogetherAcrossThreads) {
  ScratchDir dir;
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  {
    TFileHandler creator(dir.File("Busy.DAT"));
    creator.CreateFile();
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&dir, t] {
      TFileHandler handler(dir.File("Busy.DAT"));
      handler.Open();
      const std::string half(32, static_cast<char>('a' + t));
      for (int round = 0; round < kRounds; ++round) {
        const TFileGuard guard(handler);
        handler.Seek(kSeekBegin, (round * kThreads + t) * 64);
        WriteText(handler, half);
        std::this_thread::yield();  // invite the others in between
        WriteText(handler, half);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string contents = ReadFileBytes(dir.File("Busy.DAT"));
  ASSERT_EQ(contents.size(), std::size_t{kThreads * kRounds * 64});
  for (std::size_t i = 0; i < contents.size(); ++i) {
    ASSERT_EQ(contents[i], static_cast<char>('a' + (i / 64) % kThreads)) << i;
  }
}

// A positioned read is one step: another session's seeks between its seek
// and its read cannot move it elsewhere.
TEST(PhysicalFileTest, PositionedReadsStayAtTheirOffsetsWhileOthersSeek) {
  ScratchDir dir;
  constexpr int kBlocks = 64;
  constexpr int kRounds = 20000;
  {
    TFileHandler creator(dir.File("Blocks.DAT"));
    creator.CreateFile();
    for (int b = 0; b < kBlocks; ++b) WriteText(creator, std::string(16, static_cast<char>(b)));
  }
  std::atomic<bool> seeking{false};
  std::atomic<int> readers_left{2};
  std::vector<int> wrong(2, 0);
  std::vector<std::thread> threads;
  // One session only moves the shared position about while two others read.
  threads.emplace_back([&dir, &seeking, &readers_left] {
    TFileHandler handler(dir.File("Blocks.DAT"));
    handler.Open();
    seeking = true;
    for (int round = 0; readers_left.load() > 0; ++round) {
      handler.Seek(kSeekBegin, (round % kBlocks) * 16 + 3);
    }
  });
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&dir, &wrong, &seeking, &readers_left, t] {
      TFileHandler handler(dir.File("Blocks.DAT"));
      handler.Open();
      while (!seeking.load()) std::this_thread::yield();
      char block[16];
      for (int round = 0; round < kRounds; ++round) {
        const int b = (round * 7 + t * 13) % kBlocks;
        handler.ReadAt(b * 16, block, 16, false);
        for (const char c : block) wrong[t] += c == static_cast<char>(b) ? 0 : 1;
      }
      --readers_left;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong[0] + wrong[1], 0);
}

TEST(MemoryFileTest, BufferGrowsInPageStepsAndIsReleasedAtSizeZero) {
  TMemoryFile file("m");
  const std::int32_t id = file.CreateFile();
  const std::string bytes(5000, 'z');
  ASSERT_EQ(file.Write(id, bytes.data(), 5000), 5000);
  EXPECT_EQ(file.Capacity(), 8192);
  ASSERT_EQ(file.Seek(id, kSeekBegin, 100), 100);
  ASSERT_EQ(file.Write(id, nullptr, 0), 0);
  EXPECT_EQ(file.Capacity(), 8192) << "never shrinks while the size is above 0";
  ASSERT_EQ(file.Seek(id, kSeekBegin, 0), 0);
  ASSERT_EQ(file.Write(id, nullptr, 0), 0);
  EXPECT_EQ(file.Capacity(), 0);
  EXPECT_EQ(file.GetSize(), 0);
}

}  // namespace
}  // namespace tarn::test
