// The file handler's read overlay: pieces laid over what reads return, and
// a length the file reads and measures as.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/lib/file_handler.h"
#include "tests/lib/file_test_helpers.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

struct OverlayCase {
  const char* name;
  std::vector<std::pair<std::int64_t, std::string>> pieces;  // laid in this order
  std::int64_t length;                                       // -1: the file's own
  std::string seen;                                          // what the file reads as
};

std::string ReadFrom(TFileHandler& file, std::int64_t offset, std::int32_t count) {
  std::string bytes(static_cast<std::size_t>(count), '?');
  file.Seek(kSeekBegin, offset);
  bytes.resize(static_cast<std::size_t>(file.ReadBuffer(bytes.data(), count, true)));
  return bytes;
}

TEST(FileOverlayTest, ReadsSeeThePiecesAndTheLengthTheFileItselfKeeps) {
  const std::string file_bytes = "0123456789";
  const OverlayCase cases[] = {
      {"one piece", {{2, "ab"}}, -1, "01ab456789"},
      {"a later piece wins where they overlap", {{1, "abcd"}, {3, "XY"}}, -1, "0abXY56789"},
      {"a later piece inside an earlier one", {{2, "abcdef"}, {4, "Z"}}, -1, "01abZdef89"},
      {"a later piece over two earlier ones",
       {{1, "ab"}, {5, "cd"}, {0, "PQRSTU"}},
       -1,
       "PQRSTUd789"},
      {"a shorter length", {}, 6, "012345"},
      {"a piece beyond the length is cut off", {{3, "ab"}}, 4, "012a"},
      {"a longer length read from a piece", {{10, "xyz"}}, 13, "0123456789xyz"},
      {"a longer length without a piece reads zeros", {}, 12, std::string("0123456789\0\0", 12)},
  };
  ScratchDir dir;
  for (const OverlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFileHandler file(dir.File("T.DAT"));
    file.CreateFile();
    WriteText(file, file_bytes);
    for (const auto& [offset, bytes] : c.pieces) {
      file.LayOverBytes(offset, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    file.SetOverlayLength(c.length);
    EXPECT_TRUE(file.HasOverlay());
    EXPECT_EQ(ReadFrom(file, 0, 64), c.seen);
    EXPECT_EQ(file.GetSize(), static_cast<std::int64_t>(c.seen.size()));
    // Reads in two parts continue where the first stopped.
    std::string parts = ReadFrom(file, 0, 3);
    std::string rest(64, '?');
    rest.resize(static_cast<std::size_t>(file.ReadBuffer(rest.data(), 64, true)));
    EXPECT_EQ(parts + rest, c.seen);
    EXPECT_EQ(ReadFrom(file, 2, 64), c.seen.substr(2));
    // A positioned read sees the same bytes.
    std::string at(64, '?');
    at.resize(static_cast<std::size_t>(file.ReadAt(2, at.data(), 64, true)));
    EXPECT_EQ(at, c.seen.substr(2));
    // Short reads past the seen length are refused like any short read.
    file.Seek(kSeekBegin, 0);
    std::string all(c.seen.size() + 1, '?');
    EXPECT_EQ(RaisedCode([&] {
                file.ReadBuffer(all.data(), static_cast<std::int32_t>(all.size()), false);
              }),
              TARN_READERR);

    file.ClearOverlay();
    EXPECT_FALSE(file.HasOverlay());
    EXPECT_EQ(ReadFrom(file, 0, 64), file_bytes) << "the file itself never changed";
    file.Close();
  }
}

}  // namespace
}  // namespace tarn::test
