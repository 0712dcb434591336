// Blob streams on the request's memo: write, truncate on open for write,
// two streams in one edit, cancel, seeking, an empty dataset, and a memo
// larger than the session's blob cache.
#include <cstring>

#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

class BlobStreamTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    requests_ = OpenTable("Request");
  }
  void TearDown() override {
    requests_.reset();
    ComponentsTest::TearDown();
  }
  // The request's memo field, read and written by every stream in these tests.
  TField& Memo() { return requests_->FieldByName("Free text"); }

  // Asserts that each write takes every byte in a single call.
  static void WriteAll(TBlobStream& stream, const std::string& text) {
    ASSERT_EQ(stream.Write(text.data(), static_cast<std::int64_t>(text.size())),
              static_cast<std::int64_t>(text.size()));
  }
  // Reads 1000 bytes at a time until Read answers 0 or less, so it gives whatever lies between the
  // current position and the end.
  static std::string ReadAll(TBlobStream& stream) {
    std::string text;
    char chunk[1000];
    for (std::int64_t got; (got = stream.Read(chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }
  // Opens a separate table, so the value checked is the one that was posted to disk.
  std::string StoredMemo() {
    auto fresh = OpenTable("Request");
    return fresh->FieldByName("Free text").AsString();
  }

  std::unique_ptr<TTarnTable> requests_;
};

TEST_F(BlobStreamTest, ReadingAMemoOfAnEmptyTableGivesNothing) {
  // A read stream is allowed even when there is no current record, and it is then empty.
  auto stream = requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmRead);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(Memo().AsString(), "");
}

TEST_F(BlobStreamTest, WriteTruncatesAndTheNewValueIsExactlyWhatWasWritten) {
  AddRequest(*requests_, "r", "a rather longer text than three characters");
  requests_->Edit();
  {
    // The stream is destroyed at the end of this block, before Post, so everything it wrote is in
    // the record by the time Post runs.
    auto stream = requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmWrite);
    WriteAll(*stream, "abc");
  }
  EXPECT_TRUE(requests_->Modified());
  requests_->Post();
  EXPECT_EQ(Memo().AsString(), "abc");
  EXPECT_EQ(StoredMemo(), "abc");

  auto reader = requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmRead);
  // Origin 2 counts from the end and origin 0 from the start. At the end, Read gives 0 bytes.
  EXPECT_EQ(reader->Seek(0, 2), 3);
  char byte = 0;
  EXPECT_EQ(reader->Read(&byte, 1), 0);
  EXPECT_EQ(reader->Seek(1, 0), 1);
  EXPECT_EQ(ReadAll(*reader), "bc");
}

TEST_F(BlobStreamTest, TwoStreamsInOneEditShareTheWorkingCopy) {
  AddRequest(*requests_, "r", "old");
  requests_->Edit();
  {
    auto first = requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmWrite);
    WriteAll(*first, "hello");
  }
  {
    // Read-write does not truncate, and the second stream sees the first's text.
    auto second = requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmReadWrite);
    EXPECT_EQ(ReadAll(*second), "hello");
    EXPECT_EQ(second->Seek(0, 2), 5);
    WriteAll(*second, " world");
    // Seeking back to 5 and truncating drops " world", so the next write continues straight after
    // "hello" and the result is "hello, world".
    second->Seek(5, 0);
    second->Truncate();
    WriteAll(*second, ", world");
  }
  EXPECT_EQ(Memo().AsString(), "hello, world");
  requests_->Post();
  EXPECT_EQ(StoredMemo(), "hello, world");
}

TEST_F(BlobStreamTest, CancelGivesTheOldValueBack) {
  AddRequest(*requests_, "r", "kept");
  requests_->Edit();
  Memo().SetAsString("changed and longer");
  EXPECT_EQ(Memo().AsString(), "changed and longer");
  requests_->Cancel();
  EXPECT_EQ(Memo().AsString(), "kept");
  EXPECT_EQ(StoredMemo(), "kept");
  // An insert that is cancelled leaves nothing behind either.
  requests_->Append();
  Memo().SetAsString("never stored");
  requests_->Cancel();
  EXPECT_EQ(requests_->RecordCount(), 1);
}

TEST_F(BlobStreamTest, WritingOutsideAnEditIsRefused) {
  AddRequest(*requests_, "r", "x");
  try {
    requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmWrite);
    FAIL() << "a write stream outside an edit was made";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Table is not in edit or insert mode.");
  }
}

TEST_F(BlobStreamTest, AMemoLargerThanTheBlobCacheRoundTrips) {
  // Six times the session's blob cache plus 123 bytes, so the memo cannot fit in the cache and its
  // size is not a multiple of it.
  const std::size_t size =
      6 * static_cast<std::size_t>(DefaultTarnSession().CacheSettings().BlobCacheBytes) + 123;
  std::string text(size, ' ');
  // Each byte depends on its position, so a block that is stored or read in the wrong place
  // changes the text.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7919) % 26);
  requests_->Append();
  requests_->FieldByName("Name").SetAsString("big");
  {
    auto stream = requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmWrite);
    // In pieces that do not line up with the blob blocks.
    for (std::size_t at = 0; at < size; at += 1001) {
      const std::size_t n = std::min<std::size_t>(1001, size - at);
      ASSERT_EQ(stream->Write(text.data() + at, static_cast<std::int64_t>(n)),
                static_cast<std::int64_t>(n));
    }
  }
  requests_->Post();
  EXPECT_EQ(StoredMemo(), text);
  auto reader = requests_->CreateBlobStream(Memo(), TDataSet::TBlobStreamMode::bmRead);
  EXPECT_EQ(reader->Size(), static_cast<std::int64_t>(size));
  // Seeking 10 bytes before the end reads the tail, which lies in the last block of the chain.
  reader->Seek(-10, 2);
  EXPECT_EQ(ReadAll(*reader), text.substr(size - 10));
}

}  // namespace
}  // namespace tarn::test
