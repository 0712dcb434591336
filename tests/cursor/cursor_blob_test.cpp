// Blob values through a cursor: writing at post, reading past the end, the
// change number, freeing the blocks of a deleted record, copying a record,
// and the blob errors.
#include <algorithm>
#include <cstring>

#include "engine/lib/byte_order.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

// Tests blob (memo) fields through a cursor on a People table that SetUp creates and opens for
// each test, with `memo` holding the Memo field's number. AppendWithMemo, CurrentMemo and
// ChangeNumber wrap the order the engine needs. OpenBlob takes a record image, PutBlob or GetBlob
// work against that same image, and FreeBlob releases it. The tests cover partial reads at and
// past the end of a value, buffer reuse across records, the change number rising on each post that
// writes the blob, block reuse after a delete, copying a record with CloneCurRecord, and the error
// codes for misuse.
class CursorBlobs : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest());
    cursor = Open("People");
    memo = FieldNumber(*cursor, "Memo");
  }
  // Appends a record with `text` as its memo; answers the image as posted.
  std::vector<std::uint8_t> AppendWithMemo(std::int32_t code, const std::string& text) {
    std::vector<std::uint8_t> image = Person(*cursor, code, "M");
    // A write open on a fresh image answers size 0. The open stores its handle in the image, so
    // the same buffer must go to PutBlob, AppendRecord and FreeBlob.
    EXPECT_EQ(cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kWrite), 0u);
    cursor->PutBlob(memo, image.data(), 0, static_cast<std::uint32_t>(text.size()), text.data());
    // The blob is still open at the post, so the written bytes are stored with the record.
    // FreeBlob then releases the cursor's buffer.
    cursor->AppendRecord(image.data());
    cursor->FreeBlob(memo, image.data());
    return image;
  }
  // The stored memo of the current record.
  std::string CurrentMemo() {
    std::vector<std::uint8_t> image(cursor->RecordSize());
    // GetCurRecord refills the image from the stored record. OpenBlob in read mode uses the blob
    // reference in that image and answers the value's length in bytes.
    EXPECT_EQ(cursor->GetCurRecord(image.data()), 0);
    const std::uint32_t size = cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kRead);
    std::string text(size, '\0');
    std::uint32_t copied = 0;
    // A read of exactly `size` bytes from offset 0 copies the whole value and gives status 0, not
    // an end-of-blob status.
    EXPECT_EQ(cursor->GetBlob(memo, image.data(), 0, size, text.data(), copied), 0);
    EXPECT_EQ(copied, size);
    cursor->FreeBlob(memo, image.data());
    return text;
  }
  // The change number stored with the memo of the current record.
  std::int32_t ChangeNumber() {
    std::vector<std::uint8_t> image(cursor->RecordSize());
    EXPECT_EQ(cursor->GetCurRecord(image.data()), 0);
    // Reads the int32 five bytes into the Memo field's slot of the image. The four bytes at offset
    // 1 of the same slot are the ones BlobErrors overwrites to get an invalid blob offset.
    return LoadI32(image.data() + Field(*cursor, "Memo").offset + 5);
  }

  std::unique_ptr<TDataCursor> cursor;
  // Stays 0 until SetUp looks the field up.
  std::uint16_t memo = 0;
};

TEST_F(CursorBlobs, ReadsStopAtTheEndOfTheValue) {
  const std::vector<std::uint8_t> posted = AppendWithMemo(1, "hello");
  EXPECT_EQ(CurrentMemo(), "hello");
  std::vector<std::uint8_t> image(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
  EXPECT_TRUE(
      std::equal(image.begin() + kAutoIncOffset, image.end(), posted.begin() + kAutoIncOffset))
      << "the posted image equals the record once its blob is freed";
  // "hello" is 5 bytes, so the read open answers 5.
  ASSERT_EQ(cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kRead), 5u);
  struct Case {
    std::uint32_t offset;
    std::uint32_t length;
    const char* bytes;
    TErrorCode status;
  };
  // Take the case {3, 10}: only bytes 3 and 4 remain, so "lo" (2 bytes) is copied and
  // TARN_ENDOFBLOB reports the short read. Offset 5 equals the length and offset 9 lies past it,
  // so both copy nothing and give the same status.
  const Case cases[] = {
      {0, 5, "hello", 0},         {1, 3, "ell", 0},           {3, 10, "lo", TARN_ENDOFBLOB},
      {5, 1, "", TARN_ENDOFBLOB}, {9, 2, "", TARN_ENDOFBLOB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The output is prefilled with '#' and `copied` starts at 99. A read that writes past what it
    // reports, or leaves `copied` unset, fails the two checks below.
    std::string out(16, '#');
    std::uint32_t copied = 99;
    EXPECT_EQ(cursor->GetBlob(memo, image.data(), c.offset, c.length, out.data(), copied),
              c.status);
    EXPECT_EQ(out.substr(0, copied), c.bytes);
    EXPECT_EQ(out[copied], '#');
  }
  cursor->FreeBlob(memo, image.data());
}

// Memos read one record after another (the cursor reuses the buffer it
// freed last, unless that holds a large value) each give their own value.
TEST_F(CursorBlobs, MemosReadOneAfterAnotherGiveEachItsOwnValue) {
  // The list includes an empty memo and a 70 KiB value with smaller values after it. A buffer
  // freed after the large value, and buffers freed after small ones, are then each followed by
  // another read.
  const std::vector<std::string> memos = {"first",     "",   std::string(70 * 1024, 'L'),
                                          "after big", "zz", std::string(3000, 'm')};
  for (std::size_t i = 0; i < memos.size(); ++i) {
    AppendWithMemo(static_cast<std::int32_t>(i + 1), memos[i]);
  }
  cursor->SetToBegin();
  std::vector<std::uint8_t> image(cursor->RecordSize());
  // The second round reads again after every buffer of the first round has been freed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    cursor->SetToBegin();
    for (const std::string& expected : memos) {
      ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
      EXPECT_EQ(cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kRead), expected.size());
      // This asks for one byte more than the value holds, so `copied` shows the read stopped at
      // the end. The status is not checked here.
      std::string text(expected.size() + 1, '#');
      std::uint32_t copied = 0;
      cursor->GetBlob(memo, image.data(), 0, static_cast<std::uint32_t>(text.size()), text.data(),
                      copied);
      EXPECT_EQ(text.substr(0, copied), expected);
      const std::vector<std::uint8_t> stale = image;  // holds the open value's handle
      cursor->FreeBlob(memo, image.data());
      // `stale` still carries the handle as it was before FreeBlob. Using it afterwards must fail
      // rather than reach a buffer that a later open may reuse.
      EXPECT_EQ(CodeOf([&] { cursor->GetBlobSize(memo, stale.data()); }), TARN_INVALIDBLOBHANDLE)
          << "a freed handle stays invalid";
    }
  }
  // Two values open at once: the second does not take over the first's buffer.
  cursor->SetToBegin();
  std::vector<std::uint8_t> second(cursor->RecordSize());
  // The one cursor walks on. `image` gets the first record, and `second` is filled twice, ending
  // on the third record, whose memo is the 70 KiB value.
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  ASSERT_EQ(cursor->GetNextRecord(second.data()), 0);
  ASSERT_EQ(cursor->GetNextRecord(second.data()), 0);
  EXPECT_EQ(cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kRead), memos[0].size());
  EXPECT_EQ(cursor->OpenBlob(memo, second.data(), TBlobOpenMode::kRead), memos[2].size());
  std::string text(8, '#');
  std::uint32_t copied = 0;
  cursor->GetBlob(memo, image.data(), 0, 8, text.data(), copied);
  EXPECT_EQ(text.substr(0, copied), memos[0]);
  // Freeing the second value first must leave the first value readable from its own buffer.
  cursor->FreeBlob(memo, second.data());
  cursor->GetBlob(memo, image.data(), 0, 8, text.data(), copied);
  EXPECT_EQ(text.substr(0, copied), memos[0]);
  cursor->FreeBlob(memo, image.data());
}

TEST_F(CursorBlobs, EveryPostThatWritesTheBlobRaisesItsChangeNumber) {
  AppendWithMemo(1, "one");
  // A fresh append stores change number 1.
  EXPECT_EQ(ChangeNumber(), 1);
  struct Case {
    const char* memo;  // null: the blob is not touched
    std::int32_t change;
  };
  // Each case posts the same record again. A post that rewrites the blob raises the number by one,
  // even for the same text "one" or for an empty text. The case that only sets Note leaves it at
  // 2.
  const Case cases[] = {{"one", 2}, {nullptr, 2}, {"", 3}, {"three", 4}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image(cursor->RecordSize());
    ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
    // Rereading with true takes the record lock that ModifyRecord works under.
    ASSERT_EQ(cursor->GetCurRecord(image.data(), true), 0);
    if (c.memo != nullptr) {
      cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kWrite);
      // Truncating to 0 first makes a shorter text replace the old bytes rather than overwrite
      // only their start.
      cursor->TruncateBlob(memo, image.data(), 0);
      cursor->PutBlob(memo, image.data(), 0, static_cast<std::uint32_t>(std::strlen(c.memo)),
                      c.memo);
    } else {
      SetText(*cursor, image, "Note", "untouched blob");
    }
    cursor->ModifyRecord(image.data());
    // Only a case that opened the blob frees it. FreeBlob on a field that was never opened gives
    // TARN_INVALIDBLOBHANDLE, as BlobErrors shows.
    if (c.memo != nullptr) cursor->FreeBlob(memo, image.data());
    EXPECT_EQ(ChangeNumber(), c.change);
    EXPECT_EQ(CurrentMemo(), c.memo != nullptr ? c.memo : "one");
  }
}

TEST_F(CursorBlobs, DeletingARecordFreesItsBlocks) {
  const std::string long_text(2000, 'x');  // several 512-byte blocks
  AppendWithMemo(1, long_text);
  TBlobFile& blobs = cursor->Table().BlobFile();
  // NextBlock after the first append marks how far the blob file has grown. FirstFree of 0 shows
  // no block is free yet.
  const std::int32_t blocks = blobs.NextBlock();
  EXPECT_EQ(blobs.FirstFree(), 0);
  std::vector<std::uint8_t> image(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
  // The delete puts the record's blocks on the free list. A second append of the same length then
  // takes them instead of growing the file, so NextBlock keeps the earlier mark.
  cursor->DeleteRecord(image.data());
  EXPECT_NE(blobs.FirstFree(), 0);
  AppendWithMemo(2, long_text);
  EXPECT_EQ(blobs.NextBlock(), blocks) << "the freed blocks were reused";
  EXPECT_EQ(CurrentMemo(), long_text);
}

TEST_F(CursorBlobs, ACopiedRecordOwnsACopyOfTheBlob) {
  AppendWithMemo(1, "original");
  std::vector<std::uint8_t> copy(cursor->RecordSize());
  // CloneCurRecord fills `copy` with the current record and a copy of its blob. Id comes back 0,
  // so the appended copy gets a value of its own.
  ASSERT_EQ(cursor->CloneCurRecord(copy.data()), 0);
  EXPECT_EQ(*GetText(*cursor, copy, "Name"), "M");
  EXPECT_EQ(*GetInt(*cursor, copy, "Id"), 0) << "a new record gets its own value";
  SetInt(*cursor, copy, "Code", 2);
  cursor->AppendRecord(copy.data());
  // No FreeBlob is called here. A count of 0 shows the post itself released the copied blob.
  EXPECT_EQ(cursor->OpenBlobCount(), 0u) << "the engine's copy is released at the post";
  ASSERT_TRUE(cursor->SetToRecNo(1));
  std::vector<std::uint8_t> image(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
  // Deleting the original (record 1) leaves the copy current. Its memo still reads "original", so
  // the copy owns blocks that the delete did not free.
  cursor->DeleteRecord(image.data());
  EXPECT_EQ(CurrentCode(*cursor), 2);
  EXPECT_EQ(CurrentMemo(), "original");

  cursor->SetToEnd();
  // At the end there is no current record, so cloning answers TARN_NOCURRREC.
  EXPECT_EQ(cursor->CloneCurRecord(copy.data()), TARN_NOCURRREC);
}

TEST_F(CursorBlobs, BlobErrors) {
  AppendWithMemo(1, "abc");
  std::vector<std::uint8_t> image(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
  std::uint32_t copied = 0;
  char out[4];
  EXPECT_EQ(CodeOf([&] {
              // Name is not a blob field.
              cursor->OpenBlob(FieldNumber(*cursor, "Name"), image.data(), TBlobOpenMode::kRead);
            }),
            TARN_NOTABLOB);
  // Before any OpenBlob the image carries no handle, so GetBlob and FreeBlob both give
  // TARN_INVALIDBLOBHANDLE.
  EXPECT_EQ(CodeOf([&] { cursor->GetBlob(memo, image.data(), 0, 1, out, copied); }),
            TARN_INVALIDBLOBHANDLE);
  EXPECT_EQ(CodeOf([&] { cursor->FreeBlob(memo, image.data()); }), TARN_INVALIDBLOBHANDLE);
  std::vector<std::uint8_t> foreign = image;
  // Writes -77 into the four bytes at offset 1 of the Memo slot. The read open rejects them with
  // TARN_INVALIDBLOBOFFSET.
  StoreI32(foreign.data() + Field(*cursor, "Memo").offset + 1, -77);
  EXPECT_EQ(CodeOf([&] { cursor->OpenBlob(memo, foreign.data(), TBlobOpenMode::kRead); }),
            TARN_INVALIDBLOBOFFSET);

  // Opening the same field again reuses its buffer.
  ASSERT_EQ(cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kRead), 3u);
  // A second open of the same field on the same image still counts as one open blob.
  ASSERT_EQ(cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kRead), 3u);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  // kMaxOpenBlobs - 1 more images, each with the Memo bytes at offset 1 set to 0 and opened for
  // write. Together with the one already open they reach the limit, so the next open fails.
  std::vector<std::vector<std::uint8_t>> images(TDataCursor::kMaxOpenBlobs - 1, image);
  for (std::vector<std::uint8_t>& other : images) {
    StoreI32(other.data() + Field(*cursor, "Memo").offset + 1, 0);
    cursor->OpenBlob(memo, other.data(), TBlobOpenMode::kWrite);
  }
  std::vector<std::uint8_t> one_more = NewImage(*cursor);
  EXPECT_EQ(CodeOf([&] { cursor->OpenBlob(memo, one_more.data(), TBlobOpenMode::kWrite); }),
            TARN_OPENBLOBLIMIT);
  // FreeAllBlobs releases every handle in one call. The image is then reread, because its handle
  // bytes no longer match an open blob.
  cursor->FreeAllBlobs(true);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);

  // A buffer read from one record cannot be posted into another.
  ASSERT_EQ(cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kReadWrite), 3u);
  SetInt(*cursor, image, "Code", 9);
  // The blob was opened from record 1's image. Posting that image as a new record with a different
  // Code is refused with TARN_MEMOCORRUPT, and the record count stays 1.
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(image.data()); }), TARN_MEMOCORRUPT);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
}

}  // namespace
}  // namespace tarn::test
