/*
 * Tests the path helpers: swapping a table's data extension, adding or removing slashes with
 * either separator, picking a scratch file name not yet in use, and resolving a table name to the
 * existing file whatever its letter case. The cases that touch the disk run inside a ScratchDir.
 */
#include "engine/lib/path_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/lib/file_handler.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

struct ExtCase {
  const char* name;
  const char* new_ext;
  const char* expected;
};

TEST(PathUtilsTest, ChangeTableExtSwapsOnlyTheDataExtension) {
  // The ".DAT" match ignores case and surrounding blanks are trimmed. A name without it gets the
  // new extension appended, even after another extension, and a ".DAT" in a directory name is left
  // alone; backslashes come back as forward slashes.
  const ExtCase cases[] = {
      {"/db/Request.DAT", ".IDX", "/db/Request.IDX"},
      {"/db/Request.dat", ".IDX", "/db/Request.IDX"},
      {"  /db/Request.Dat ", ".BLB", "/db/Request.BLB"},
      {"/db/Request", ".IDX", "/db/Request.IDX"},
      {"/db/Request.txt", ".IBK", "/db/Request.txt.IBK"},
      {"/db.DAT/Request", ".IDX", "/db.DAT/Request.IDX"},
      {"C:\\db\\Event.DAT", ".IDX", "C:/db/Event.IDX"},
  };
  for (const ExtCase& c : cases) {
    EXPECT_EQ(ChangeTableExt(c.name, ".DAT", c.new_ext), c.expected) << c.name;
  }
}

struct SlashCase {
  std::string (*utility)(std::string_view);
  const char* input;
  const char* expected;
};

TEST(PathUtilsTest, SlashUtilitiesAcceptBothSeparators) {
  // Blank or empty input gets no slash added. ExcludeTrailingSlash removes a single slash, while
  // the combined form strips every leading and trailing one, so "///" becomes empty.
  const SlashCase cases[] = {
      {IncludeTrailingSlash, "/db", "/db/"},
      {IncludeTrailingSlash, "/db/", "/db/"},
      {IncludeTrailingSlash, "C:\\db", "C:/db/"},
      {IncludeTrailingSlash, "  ", "  "},
      {IncludeTrailingSlash, "", ""},
      {ExcludeTrailingSlash, "/db//", "/db/"},
      {ExcludeTrailingSlash, "db", "db"},
      {ExcludeLeadingSlash, "\\\\db", "/db"},
      {ExcludeLeadingAndTrailingSlashes, "//db/x\\\\", "db/x"},
      {ExcludeLeadingAndTrailingSlashes, "///", ""},
  };
  for (const SlashCase& c : cases) EXPECT_EQ(c.utility(c.input), c.expected) << c.input;
}

// Scratch names begin with at most the first five digits of the calling thread's id.
std::string ThreadPrefix() { return std::to_string(gettid()).substr(0, 5); }

TEST(PathUtilsTest, MakeScratchNameSkipsNamesInUse) {
  ScratchDir dir;
  const std::string prefix = dir.Path() + ThreadPrefix();
  // Counters 0 and 1 are taken on disk for ".TMP", so the next free one is 2; a directory given
  // without a trailing slash gets one.
  WriteFileBytes(prefix + "0.TMP", "");
  WriteFileBytes(prefix + "1.TMP", "");
  const std::string directory = dir.Path().substr(0, dir.Path().size() - 1);  // no slash
  EXPECT_EQ(MakeScratchName(directory, ".TMP", false), prefix + "2.TMP");
  // Names are checked per extension, so ".IDX" starts again at 0.
  EXPECT_EQ(MakeScratchName(dir.Path(), ".IDX", false), prefix + "0.IDX");

  // With the last argument true, 0 is skipped because this open handler holds it, yet 1 is
  // returned even though a file of that name exists on disk.
  TFileHandler memory0(prefix + "0.TMP", true);
  memory0.CreateFile();
  EXPECT_EQ(MakeScratchName(dir.Path(), ".TMP", true), prefix + "1.TMP");
  memory0.Close();
  memory0.DeleteFile();
}

TEST(PathUtilsTest, ResolveTablePathFindsAnyLetterCaseInTheSameDirectory) {
  ScratchDir dir;
  WriteFileBytes(dir.File("Areas.DAT"), "");
  // A differently cased name resolves to the file's real spelling; a name with no matching file,
  // or in a missing directory, comes back unchanged.
  EXPECT_EQ(ResolveTablePath(dir.File("AREAS.dat")), dir.File("Areas.DAT"));
  EXPECT_EQ(ResolveTablePath(dir.File("Areas.DAT")), dir.File("Areas.DAT"));
  EXPECT_EQ(ResolveTablePath(dir.File("Areas2.DAT")), dir.File("Areas2.DAT"));
  EXPECT_EQ(ResolveTablePath(dir.Path() + "nodir/areas.dat"), dir.Path() + "nodir/areas.dat");
}

}  // namespace
}  // namespace tarn::test
