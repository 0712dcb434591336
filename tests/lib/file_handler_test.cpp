// Engine errors raised by file handlers, OS error mapping and the fault
// hook of the OS wrappers.
#include "engine/lib/file_handler.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/lib/os_file.h"
#include "tests/lib/file_test_helpers.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// One failing action on a handler, with the engine code it must raise.
struct ErrorCase {
  const char* name;
  std::function<void(TFileHandler&, const ScratchDir&)> action;
  TErrorCode expected;
};

TEST(FileHandlerTest, FailuresRaiseTheMatchingEngineErrorNamingTheFile) {
  // The rows show that opening a directory counts as a missing file, but creating over one is an
  // access error. Reads and writes on a closed handler give TARN_READERR and TARN_WRITEERR. A seek
  // to -1 falls to TARN_OSUNKNOWN.
  const ErrorCase cases[] = {
      {"missing file", [](TFileHandler& h, const ScratchDir&) { h.Open(); }, TARN_OSENOENT},
      {"missing directory",
       [](TFileHandler& h, const ScratchDir& d) {
         h.SetFileName(d.File("NoDir/T.DAT"));
         h.CreateFile();
       },
       TARN_OSENOENT},
      {"directory opened as a file",
       [](TFileHandler& h, const ScratchDir& d) {
         h.SetFileName(d.File("Dir"));
         h.Open();
       },
       TARN_OSENOENT},
      {"directory created as a file",
       [](TFileHandler& h, const ScratchDir& d) {
         h.SetFileName(d.File("Dir"));
         h.CreateFile();
       },
       TARN_OSEACCES},
      {"read while closed",
       [](TFileHandler& h, const ScratchDir&) {
         char b;
         h.ReadBuffer(&b, 1, true);
       },
       TARN_READERR},
      {"write while closed", [](TFileHandler& h, const ScratchDir&) { WriteText(h, "x"); },
       TARN_WRITEERR},
      {"seek before the start",
       [](TFileHandler& h, const ScratchDir&) {
         h.CreateFile();
         h.Seek(kSeekBegin, -1);
       },
       TARN_OSUNKNOWN},
      {"delete of a missing file", [](TFileHandler& h, const ScratchDir&) { h.DeleteFile(); },
       TARN_OSENOENT},
  };
  // Each row gets a fresh scratch directory holding only the directory Dir, and a handler for the
  // absent Missing.DAT; rows that need another path rename the handler first.
  for (const ErrorCase& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.File("Dir"));
    TFileHandler handler(dir.File("Missing.DAT"));
    const ETarnEngineError error = Raised([&] { c.action(handler, dir); });
    EXPECT_EQ(error.ErrorCode(), c.expected) << c.name;
    // The error names the handler's current file in its table text, including paths a row set
    // itself.
    EXPECT_EQ(error.ErrorTable(), handler.FileName()) << c.name;
  }
}

// Opening a table's files happens at every open of a table: the path's
// attributes are looked up once for an open that succeeds.
TEST(FileHandlerTest, AnOpenLooksAtThePathOnce) {
  ScratchDir dir;
  {
    TFileHandler creator(dir.File("T.DAT"));
    creator.CreateFile();
  }
  int lookups = 0;
  TFileHandler handler(dir.File("T.DAT"));
  {
    // The hook returns 0, which lets every call through; it only counts attribute lookups. The
    // scope closes before the checks, so later calls are not counted.
    const TOsFaultScope hook([&](TOsCall call, std::string_view) {
      if (call == TOsCall::kAttributes) ++lookups;
      return 0;
    });
    handler.Open();
  }
  EXPECT_TRUE(handler.IsOpen());
  EXPECT_EQ(lookups, 1);
}

// Before any open, seek and size answer 0, lock and unlock report failure, and flush and close
// return without raising.
TEST(FileHandlerTest, ClosedHandlerAnswersQuietly) {
  TFileHandler handler("/nowhere/T.DAT");
  EXPECT_EQ(handler.Seek(kSeekEnd, 0), 0);
  EXPECT_EQ(handler.GetSize(), 0);
  EXPECT_FALSE(handler.LockRange(0, 1));
  EXPECT_FALSE(handler.UnlockRange(0, 1));
  handler.FlushToDisk();
  handler.Close();
  EXPECT_FALSE(handler.IsOpen());
}

TEST(FileHandlerTest, GetSizeKeepsThePosition) {
  ScratchDir dir;
  TFileHandler handler(dir.File("T.DAT"));
  handler.CreateFile();
  WriteText(handler, "0123456789");
  // Position 3 must survive GetSize, so the read after it returns "34" and not bytes from the end.
  handler.Seek(kSeekBegin, 3);
  EXPECT_EQ(handler.GetSize(), 10);
  EXPECT_EQ(ReadText(handler, 2), "34");
}

TEST(FileHandlerTest, BackslashesInNamesBecomeSlashes) {
  // Only the separators change; the drive letter and the letter case stay as given.
  TFileHandler handler("C:\\Data\\Request.DAT");
  EXPECT_EQ(handler.FileName(), "C:/Data/Request.DAT");
}

struct MapCase {
  int os_error;
  bool from_lock;
  TErrorCode expected;
};

TEST(OsFileTest, MapOsErrorFollowsTheTable) {
  // from_lock picks the lock-call mapping: EAGAIN is an access error after a lock but unknown
  // elsewhere. Errors outside the table, such as EIO and ENOSPC, map to TARN_OSUNKNOWN.
  const MapCase cases[] = {
      {ENOENT, false, TARN_OSENOENT},  {ENOTDIR, false, TARN_OSENOENT},
      {EMFILE, false, TARN_OSEMFILE},  {ENFILE, false, TARN_OSEMFILE},
      {EACCES, false, TARN_OSEACCES},  {EPERM, false, TARN_OSEACCES},
      {EROFS, false, TARN_OSEACCES},   {EAGAIN, true, TARN_OSEACCES},
      {EAGAIN, false, TARN_OSUNKNOWN}, {EBADF, false, TARN_OSEBADF},
      {ENOMEM, false, TARN_OSENOMEM},  {ENODEV, false, TARN_OSENODEV},
      {ENXIO, false, TARN_OSENODEV},   {EXDEV, false, TARN_OSENOTSAM},
      {EIO, false, TARN_OSUNKNOWN},    {ENOSPC, false, TARN_OSUNKNOWN},
  };
  for (const MapCase& c : cases) {
    EXPECT_EQ(MapOsError(c.os_error, c.from_lock), c.expected) << c.os_error;
  }
}

// Which OS call to fail, the errno it reports, an action that reaches that call, and the engine
// code expected.
struct FaultCase {
  TOsCall call;
  int os_error;
  std::function<void(TFileHandler&)> action;
  TErrorCode expected;
};

TEST(OsFileTest, InjectedFaultsSurfaceAsEngineErrorsWithTheOsError) {
  const FaultCase cases[] = {
      {TOsCall::kWrite, ENOSPC, [](TFileHandler& h) { WriteText(h, "data"); }, TARN_WRITEERR},
      {TOsCall::kFlush, EIO, [](TFileHandler& h) { h.FlushToDisk(); }, TARN_WRITEERR},
      {TOsCall::kTruncate, EIO, [](TFileHandler& h) { h.WriteBuffer(nullptr, 0); }, TARN_WRITEERR},
      {TOsCall::kRead, EIO,
       [](TFileHandler& h) {
         char b[4];
         h.ReadBuffer(b, 4, true);
       },
       TARN_READERR},
      {TOsCall::kRead, EIO,
       [](TFileHandler& h) {
         char b[4];
         h.ReadAt(0, b, 4, true);
       },
       TARN_READERR},
      {TOsCall::kOpen, EMFILE,
       [](TFileHandler& h) {
         // Closing first makes the following Open go through the OS open call again.
         h.Close();
         h.Open();
       },
       TARN_OSEMFILE},
  };
  ScratchDir dir;
  for (const FaultCase& c : cases) {
    TFileHandler handler(dir.File("Fault.DAT"));
    handler.CreateFile();
    // The hook fails only the chosen call on this file's path and passes everything else. That is
    // why CreateFile above succeeds, and why the errno reappears as the error's OSErrorCode.
    const TOsFaultScope fault([&](TOsCall call, std::string_view path) {
      return call == c.call && path == handler.FileName() ? c.os_error : 0;
    });
    const ETarnEngineError error = Raised([&] { c.action(handler); });
    EXPECT_EQ(error.ErrorCode(), c.expected) << c.os_error;
    EXPECT_EQ(error.OSErrorCode(), c.os_error);
  }
  TFileHandler untouched(dir.File("Fault.DAT"));
  untouched.Open();
  WriteText(untouched, "fine");  // the hook is gone
  untouched.FlushToDisk();
}

}  // namespace
}  // namespace tarn::test
