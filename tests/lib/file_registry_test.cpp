// Sharing rules of the file registry inside one process, memory-file
// lifetime, read-only opening, letter case of table file names and copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/lib/file_handler.h"
#include "engine/lib/file_list.h"
#include "tests/lib/file_test_helpers.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// Every test of this fixture runs twice, once with memory files and once with files on disk;
// InMemory passes the parameter to each handler.
class RegistryTest : public ::testing::TestWithParam<bool> {
 protected:
  bool InMemory() const { return GetParam(); }

  // Creates a file of the test's kind with the given contents and closes it.
  std::string Made(const std::string& name, const std::string& contents = "data") {
    const std::string path = dir_.File(name);
    TFileHandler handler(path, InMemory());
    handler.CreateFile();
    WriteText(handler, contents);
    return path;
  }

  ScratchDir dir_;
};

struct SharingCase {
  bool first_exclusive;
  bool second_exclusive;
  TErrorCode expected;
};

// The same file is opened again in every row, so each row's two handlers must leave it free for
// the next row before the loop repeats.
TEST_P(RegistryTest, SecondOpenSharesOnlyWhenNeitherIsExclusive) {
  const SharingCase cases[] = {
      {false, false, TARN_NONE},
      {true, false, TARN_OSEACCES},
      {false, true, TARN_OSEACCES},
      {true, true, TARN_OSEACCES},
  };
  const std::string path = Made("Share.DAT");
  for (const SharingCase& c : cases) {
    TFileHandler first(path, InMemory(), c.first_exclusive);
    TFileHandler second(path, InMemory(), c.second_exclusive);
    first.Open();
    EXPECT_EQ(RaisedCode([&] { second.Open(); }), c.expected)
        << c.first_exclusive << "/" << c.second_exclusive;
    if (c.expected == TARN_NONE) {
      // A shared open gives both handlers the same shared file object and opener ids that follow
      // one another.
      EXPECT_EQ(first.SharedFile(), second.SharedFile());
      EXPECT_EQ(first.OpenerId() + 1, second.OpenerId());
    } else {
      // A refused open leaves the second handler closed.
      EXPECT_FALSE(second.IsOpen());
    }
  }
}

TEST_P(RegistryTest, OpenFileCannotBeDeletedRenamedOrCreated) {
  const std::string path = Made("Busy.DAT");
  TFileHandler holder(path, InMemory());
  holder.Open();
  TFileHandler other(path, InMemory());
  // While holder has the file open, another handler may not delete, rename or create it. Each
  // attempt is an access error, and the contents stay.
  EXPECT_EQ(RaisedCode([&] { other.DeleteFile(); }), TARN_OSEACCES);
  EXPECT_EQ(RaisedCode([&] { other.RenameFile(dir_.File("Moved.DAT")); }), TARN_OSEACCES);
  EXPECT_EQ(RaisedCode([&] { other.CreateFile(); }), TARN_OSEACCES);
  EXPECT_EQ(ReadText(holder, 10), "data") << "contents untouched";
  holder.Close();
  // After the last close, the rename works: the registry no longer knows the old path, and the
  // handler follows the new name.
  other.RenameFile(dir_.File("Moved.DAT"));
  EXPECT_EQ(other.FileName(), dir_.File("Moved.DAT"));
  EXPECT_FALSE(FileList().Exists(path, InMemory()));
  EXPECT_TRUE(other.Exists());
  other.DeleteFile();
  EXPECT_FALSE(other.Exists());
}

TEST_P(RegistryTest, CopiesMoveWholeFilesAcrossTheBufferSize) {
  // The sizes cover an empty file, exactly 65536 bytes, and a size that is not a multiple of
  // 65536. A copy that loses or misplaces a chunk would then fail the comparison.
  for (const std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{150001}}) {
    std::string contents(size, '\0');
    // The i/251 term shifts the pattern every 251 bytes, so equal-looking blocks at different
    // offsets still differ.
    for (std::size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i * 7 + i / 251);
    const std::string source_path = Made("Source.DAT", contents);
    TFileHandler source(source_path, InMemory());
    source.Open();
    source.CopyToFile(dir_.File("Copy.DAT"));

    TFileHandler copy(dir_.File("Copy.DAT"), InMemory());
    copy.Open();
    EXPECT_EQ(copy.GetSize(), static_cast<std::int64_t>(size));
    EXPECT_EQ(ReadText(copy, 200000), contents) << size;
    copy.Close();
    source.Close();
    source.DeleteFile();
    copy.DeleteFile();
  }
}

TEST_P(RegistryTest, CopyFromFileOverwritesFromTheStartWithoutTruncating) {
  const std::string source = Made("In.DAT", "new");
  TFileHandler target(Made("Target.DAT", "old contents"), InMemory());
  target.Open();
  // CopyFromFile writes the three source bytes over the first three of "old contents" and keeps
  // the rest, giving "new contents".
  target.CopyFromFile(source);
  target.Seek(kSeekBegin, 0);
  EXPECT_EQ(ReadText(target, 100), "new contents");
}

// Names the two instances Memory and Physical, for true and false.
INSTANTIATE_TEST_SUITE_P(Kinds, RegistryTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Physical"; });

// A memory file that was never created is missing for the handler. The registry's own Open and
// Delete report it as the negated TARN_OSENOENT.
TEST(MemoryRegistryTest, NeverCreatedMemoryFileDoesNotExist) {
  TFileHandler handler("/nowhere/Ghost.DAT", true);
  EXPECT_EQ(RaisedCode([&] { handler.Open(); }), TARN_OSENOENT);
  const TFileOpenResult direct = FileList().Open("/nowhere/Ghost.DAT", true, false, false);
  EXPECT_EQ(direct.code, -TARN_OSENOENT);
  EXPECT_EQ(FileList().Delete("/nowhere/Ghost.DAT", true), -TARN_OSENOENT);
}

TEST(MemoryRegistryTest, ContentsOutliveTheLastCloseUnlessTemporary) {
  for (const bool temporary : {false, true}) {
    {
      // writer goes out of scope at the end of this block. Its last close drops a temporary memory
      // file but keeps a normal one's bytes.
      TFileHandler writer("mem/Table.DAT", true, false, temporary);
      writer.CreateFile();
      WriteText(writer, "kept");
    }
    TFileHandler reader(" MEM\\table.dat ", true);  // trimmed, any case, either slash
    if (temporary) {
      EXPECT_FALSE(reader.Exists());
      EXPECT_EQ(RaisedCode([&] { reader.Open(); }), TARN_OSENOENT);
    } else {
      reader.Open();
      EXPECT_EQ(ReadText(reader, 10), "kept");
      reader.Close();
      reader.DeleteFile();
      EXPECT_FALSE(reader.Exists());
    }
  }
}

TEST(MemoryRegistryTest, RenameNeverShadowsAnotherMemoryFile) {
  TFileHandler a("mem/A.DAT", true);
  TFileHandler b("mem/B.DAT", true);
  a.CreateFile();
  b.CreateFile();
  a.Close();
  b.Close();
  // Renaming onto another memory file's name, even in another letter case, fails with
  // TARN_OSUNKNOWN; the later rename to C.DAT shows a is still usable.
  EXPECT_EQ(RaisedCode([&] { a.RenameFile("mem/b.dat"); }), TARN_OSUNKNOWN);
  a.RenameFile("mem/C.DAT");
  EXPECT_TRUE(FileList().Exists("mem/C.DAT", true));
  a.DeleteFile();
  b.DeleteFile();
}

class PhysicalRegistryTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(PhysicalRegistryTest, DeleteAndRenameOfUnopenedFilesGoToTheDisk) {
  const std::string path = dir_.File("Plain.DAT");
  WriteFileBytes(path, "x");
  // The count is taken first, so the test can show that rename and delete of unopened disk files
  // add no registry entries.
  const std::size_t entries = FileList().Count();
  EXPECT_EQ(FileList().Rename(path, false, dir_.File("Other.DAT")), 0);
  EXPECT_FALSE(OnDisk(path));
  EXPECT_TRUE(OnDisk(dir_.File("Other.DAT")));
  WriteFileBytes(path, "y");
  EXPECT_NE(FileList().Rename(path, false, dir_.File("Other.DAT")), 0) << "never replaces";
  EXPECT_EQ(ReadFileBytes(dir_.File("Other.DAT")), "x");
  EXPECT_EQ(FileList().Delete(dir_.File("Other.DAT"), false), 0);
  EXPECT_FALSE(OnDisk(dir_.File("Other.DAT")));
  EXPECT_EQ(FileList().Count(), entries) << "no entries were added";
}

TEST_F(PhysicalRegistryTest, TemporaryFileIsDeletedAtItsLastClose) {
  const std::string path = dir_.File("Sort.TMP");
  TFileHandler first(path, false, false, true);
  first.CreateFile();
  // Closing the only opener of a temporary file removes it from disk, even right after creation.
  first.Close();
  EXPECT_FALSE(OnDisk(path)) << "created temporary";
  WriteFileBytes(path, "run");
  TFileHandler a(path, false, false, true);
  TFileHandler b(path, false, false, true);
  a.Open();
  b.Open();
  // b is still open, so a's close leaves the file in place; b's close is the last one and removes
  // it.
  a.Close();
  EXPECT_TRUE(OnDisk(path));
  b.Close();
  EXPECT_FALSE(OnDisk(path));
}

TEST_F(PhysicalRegistryTest, TableFileNamesMatchInAnyLetterCase) {
  const std::string stored = dir_.File("EventTypes.DAT");
  WriteFileBytes(stored, "types");
  // Both handlers name the stored file in other letter cases. They share one entry, whose path is
  // the name found on disk.
  TFileHandler lower(dir_.File("eventtypes.dat"));
  TFileHandler upper(dir_.Path() + "EVENTTYPES.dat");
  EXPECT_TRUE(lower.Exists());
  lower.Open();
  upper.Open();
  EXPECT_EQ(lower.SharedFile(), upper.SharedFile());
  EXPECT_EQ(lower.SharedFile()->Path(), stored);
  EXPECT_EQ(ReadText(lower, 10), "types");
  lower.Close();
  upper.Close();

  TFileHandler creator(dir_.File("EVENTtypes.Dat"));
  creator.CreateFile();  // empties the existing file instead of adding a second one
  creator.Close();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(ReadFileBytes(stored), "");

  TFileHandler fresh(dir_.File("NewTable.DAT"));
  fresh.CreateFile();
  EXPECT_TRUE(OnDisk(dir_.File("NewTable.DAT"))) << "new files keep the given case";

  std::filesystem::create_directory(dir_.File("Sub"));
  WriteFileBytes(dir_.File("Sub/Areas.DAT"), "");
  EXPECT_FALSE(TFileHandler(dir_.File("SUB/Areas.DAT")).Exists()) << "directories match exactly";
  // A backslash works as a separator, and only the file part ignores letter case.
  EXPECT_TRUE(TFileHandler(dir_.Path() + "Sub\\areas.dat").Exists());
}

TEST_F(PhysicalRegistryTest, FileWithoutWriteBitsOpensWithBothReadOnlyFlags) {
  const std::string path = dir_.File("Frozen.DAT");
  WriteFileBytes(path, "frozen");
  // Mode 0444 removes every write bit.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  TFileHandler handler(path);
  handler.Open();
  // The handler is opened for reading only and also reports the read-only attribute, so writes
  // raise TARN_WRITEERR.
  EXPECT_TRUE(handler.ReadOnly());
  EXPECT_TRUE(handler.ReadOnlyAttribute());
  EXPECT_EQ(RaisedCode([&] { WriteText(handler, "x"); }), TARN_WRITEERR);
  handler.Close();
  EXPECT_EQ(RaisedCode([&] { handler.CreateFile(); }), TARN_OSEACCES)
      << "a read-only file is not overwritten, also not by root";
  EXPECT_EQ(ReadFileBytes(path), "frozen");
}

// A file whose mode has write bits that do not apply to the opener: the open
// falls back to reading only, without the attribute. Root passes every
// permission check, so a root test run asks a peer that became "nobody".
TEST_F(PhysicalRegistryTest, FileRefusingWritesFallsBackToReadOnly) {
  const std::string path = dir_.File("Guarded.DAT");
  WriteFileBytes(path, "guarded");
  ASSERT_EQ(chmod(path.c_str(), 0464), 0);  // owner r, group rw, others r
  // A non-root owner is refused writes by the owner bits, so the open falls back to reading only,
  // without the attribute.
  if (geteuid() != 0) {
    TFileHandler handler(path);
    handler.Open();
    EXPECT_TRUE(handler.ReadOnly());
    EXPECT_FALSE(handler.ReadOnlyAttribute());
    EXPECT_TRUE(handler.LockRange(4294967293, 1)) << "a read-only opener still locks";
    return;
  }
  // Others get search permission on the directory, so the peer can still reach the file after
  // becoming nobody.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
  PeerProcess peer;
  const std::string dropped = peer.Call("lib_drop_privileges");
  if (dropped != "ok") GTEST_SKIP() << "cannot become nobody: " << dropped;
  EXPECT_EQ(peer.Call("lib_open t " + path + " 0"), "ok 1 1 0");
  EXPECT_EQ(peer.Call("lib_lock t 4294967293 1"), "ok") << "a read-only opener still locks";
  // This root process opens for writing and finds the byte locked by the read-only peer.
  TFileHandler writer(path);
  writer.Open();
  EXPECT_FALSE(writer.LockRange(4294967293, 1)) << "and keeps writers out";
}

}  // namespace
}  // namespace tarn::test
