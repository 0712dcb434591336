// Page files: round trip, extracting a range, merging, and refusing
// damaged files.
#include "app/report/page_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarnvik::report {
namespace {

namespace fs = std::filesystem;

// Page n carries the text "page n", so the tests can tell pages apart.
TReportPage numberedPage(int n) {
  // Each page holds a bold text item and a line item, so a round trip covers both item kinds.
  TReportPage page;
  TPageItem text;
  text.x = 25000;
  // y depends on n, so the page-2 read-back expects 20002 and pages also differ by a coordinate.
  text.y = 20000 + n;
  text.width = 50000;
  text.height = 5000;
  text.fontFamily = "Arial";
  text.fontCentiPoints = 1000;
  text.fontStyle = kFontBold;
  text.data = "page " + std::to_string(n);
  page.items.push_back(text);
  // Other fields of the line keep their defaults; only kind, width and flags are set, and flags is
  // checked after the round trip.
  TPageItem line;
  line.kind = TPageItemKind::Line;
  line.width = 175000;
  line.flags = 200;
  page.items.push_back(line);
  return page;
}

TPageList numberedPages(int count) {
  TPageList pages;
  for (int i = 1; i <= count; ++i) pages.push_back(numberedPage(i));
  return pages;
}

// Takes the first item's text of each page; at() throws on a page with no items.
std::vector<std::string> pageTexts(const TPageList& pages) {
  std::vector<std::string> texts;
  for (const TReportPage& page : pages) texts.push_back(page.items.at(0).data);
  return texts;
}

class PageFileTest : public ::testing::Test {
 protected:
  // The folder name joins the random seed and the test's name, so tests and runs do not share
  // files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tarnvik_page_file_test_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // The whole folder is removed after each test, whatever the test left in it.
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string readBytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    // Reads the whole file as raw bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeBytes(const std::string& name, const std::string& bytes) const {
    // The temporary stream writes the bytes unchanged and closes the file at the end of the
    // statement.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  fs::path dir_;
};

TEST_F(PageFileTest, HeaderHoldsTheCountAtOffsetEightAndPagesRoundTrip) {
  savePageFile(path("a.qrp"), numberedPages(3));
  std::string bytes = readBytes("a.qrp");
  // Checked first so the substr below cannot go past the end.
  ASSERT_GE(bytes.size(), kPageFileHeaderSize);
  // The page count is a 32-bit little-endian value at bytes 8 to 11: 3 is 03 00 00 00.
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x03\x00\x00\x00", 4));
  TPageList back = loadPageFile(path("a.qrp"));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(pageTexts(back), (std::vector<std::string>{"page 1", "page 2", "page 3"}));
  EXPECT_EQ(back[1].items[0].y, 20002);
  EXPECT_EQ(back[1].items[0].fontStyle, kFontBold);
  EXPECT_EQ(back[1].items[1].kind, TPageItemKind::Line);
  EXPECT_EQ(back[1].items[1].flags, 200u);
}

TEST_F(PageFileTest, RangeTwoToThreeOfFiveWithTwoCopiesGivesTwoThreeTwoThree) {
  savePageFile(path("all.qrp"), numberedPages(5));
  ASSERT_TRUE(extractPageRange(path("all.qrp"), path("range.qrp"), 2, 3));
  EXPECT_EQ(pageTexts(loadPageFile(path("range.qrp"))),
            (std::vector<std::string>{"page 2", "page 3"}));
  // The same path twice: merging repeats its pages, giving the copies.
  std::vector<std::string> copies(2, path("range.qrp"));
  ASSERT_EQ(mergePageFiles(path("copies.qrp"), &copies), kMergeOk);
  EXPECT_EQ(pageTexts(loadPageFile(path("copies.qrp"))),
            (std::vector<std::string>{"page 2", "page 3", "page 2", "page 3"}));
  // The merged header counts the four pages.
  EXPECT_EQ(readBytes("copies.qrp").substr(8, 4), std::string("\x04\x00\x00\x00", 4));
}

TEST_F(PageFileTest, RangeFromZeroTakesAllAndARangeOutsideTakesNone) {
  savePageFile(path("all.qrp"), numberedPages(5));
  struct Case {
    int from, to;
    std::size_t pages;
  } cases[] = {{0, 0, 5}, {1, 5, 5}, {5, 9, 1}, {6, 9, 0}, {3, 2, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(extractPageRange(path("all.qrp"), path("out.qrp"), c.from, c.to));
    EXPECT_EQ(loadPageFile(path("out.qrp")).size(), c.pages) << c.from << ".." << c.to;
  }
}

// The three refused calls must leave no target file behind; only the valid list writes one.
TEST_F(PageFileTest, MergeResultCodes) {
  savePageFile(path("one.qrp"), numberedPages(1));
  std::vector<std::string> empty;
  std::vector<std::string> list{path("one.qrp")};
  EXPECT_EQ(mergePageFiles("", &list), kMergeNoTarget);
  EXPECT_EQ(mergePageFiles(path("m.qrp"), nullptr), kMergeNoList);
  EXPECT_EQ(mergePageFiles(path("m.qrp"), &empty), kMergeEmptyList);
  EXPECT_FALSE(fs::exists(path("m.qrp")));
  EXPECT_EQ(mergePageFiles(path("m.qrp"), &list), kMergeOk);
  EXPECT_EQ(loadPageFile(path("m.qrp")).size(), 1u);
}

// One damaged member aborts the whole merge before any target is written.
TEST_F(PageFileTest, MergeWithADamagedMemberThrowsAndWritesNothing) {
  savePageFile(path("good.qrp"), numberedPages(2));
  writeBytes("bad.qrp", "garbage");
  std::vector<std::string> list{path("good.qrp"), path("bad.qrp")};
  EXPECT_THROW(mergePageFiles(path("m.qrp"), &list), EPageFileError);
  EXPECT_FALSE(fs::exists(path("m.qrp")));
}

// Writes `v` little-endian at `at`, so 0x7fffffff becomes ff ff ff 7f; the four bytes must already
// exist in `bytes`.
void putI32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST_F(PageFileTest, DamagedFilesAreRefused) {
  const std::string good = encodePageFile(numberedPages(2));
  // The first page's data begins after the header and the page's 4-byte length.
  const std::size_t firstPage = kPageFileHeaderSize + 4;  // after the page's length
  // The first item's font family length sits after size (8), count (4),
  // kind (1), box (16) and flags (4).
  const std::size_t familyLength = firstPage + 8 + 4 + 1 + 16 + 4;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"header cut short", [](std::string& b) { b.resize(100); }},
      {"wrong magic", [](std::string& b) { b[0] = 'X'; }},
      {"unknown version", [](std::string& b) { putI32(b, 12, 7); }},
      {"negative count", [](std::string& b) { putI32(b, 8, 0xffffffffu); }},
      {"count past the end", [](std::string& b) { putI32(b, 8, 3); }},
      {"huge count", [](std::string& b) { putI32(b, 8, 0x7fffffffu); }},
      {"count too small", [](std::string& b) { putI32(b, 8, 1); }},
      {"page length past the end",
       [](std::string& b) { putI32(b, kPageFileHeaderSize, 0xfffffff0u); }},
      {"last page cut short", [](std::string& b) { b.resize(b.size() - 3); }},
      {"zero page width", [&](std::string& b) { putI32(b, firstPage, 0); }},
      {"huge item count", [&](std::string& b) { putI32(b, firstPage + 8, 0x40000000u); }},
      {"unknown item kind", [&](std::string& b) { b[firstPage + 12] = 9; }},
      {"string length past the end", [&](std::string& b) { putI32(b, familyLength, 0x7fffffffu); }},
  };
  // Each damage is checked through decoding in memory, loading from a file, and extracting a
  // range.
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    EXPECT_THROW(decodePageFile(bytes), EPageFileError) << c.what;
    writeBytes("bad.qrp", bytes);
    EXPECT_THROW(loadPageFile(path("bad.qrp")), EPageFileError) << c.what;
    EXPECT_THROW(extractPageRange(path("bad.qrp"), path("out.qrp"), 1, 1), EPageFileError)
        << c.what;
  }
  // The undamaged bytes decode, so each failure above comes from its damage alone.
  EXPECT_NO_THROW(decodePageFile(good));
}

TEST_F(PageFileTest, MissingFileAndUnwritableTargetAreErrors) {
  // A missing source file and a target inside a folder that does not exist both throw rather than
  // return.
  EXPECT_THROW(loadPageFile(path("none.qrp")), EPageFileError);
  savePageFile(path("a.qrp"), numberedPages(1));
  EXPECT_THROW(extractPageRange(path("a.qrp"), path("no/such/dir/x.qrp"), 0, 0), EPageFileError);
}

}  // namespace
}  // namespace tarnvik::report
