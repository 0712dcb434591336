// TFileHandler: one object per table object and file (the data, index and
// blob file classes derive from it). It holds the path and the requested
// access, opens the shared file through the file registry, and turns every
// failure into a raised ETarnEngineError whose code is the registry's
// negated FileError and whose table context is the file name.
//
// Lifecycle: closed -> Open or CreateFile -> open -> Close -> closed.
// Destroying an open handler closes it.
//
// Thread rules: a handler is used by one thread at a time. Handlers of other
// sessions may share its file; a seek followed by a read or write must be
// bracketed with EnterFile/LeaveFile (or a TFileGuard) to be atomic against
// them, because physical files have one position for all openers. Do not
// call Close, CreateFile, DeleteFile, RenameFile, CopyToFile or
// CopyFromFile inside such a bracket (registry operations take the
// registry's lock, which comes before the file's).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lib/abstract_file.h"

namespace tarn {

class TFileHandler;

// One write of a gathered run (TFileHandler::WriteGathered): `count` bytes
// from `data` at `offset`. `original`: the `count` bytes the file holds there
// now, when the writer knows them (null: whoever needs them reads them).
struct TWritePiece {
  std::int64_t offset = 0;
  const void* data = nullptr;
  std::int32_t count = 0;
  const void* original = nullptr;
};

// Sees every write of a handler before it reaches the file, and every failed
// write or flush afterwards. The table's rollback journal is one: it saves
// the bytes a write will overwrite, and puts them back when a write fails.
class TWriteObserver {
 public:
  virtual ~TWriteObserver() = default;
  // Called before `count` bytes from `data` are written at `offset` (a count
  // of 0: the file is cut at `offset`; `data` may then be null). May raise;
  // the write then does not happen. May move the file position (the handler
  // restores it).
  virtual void BeforeWrite(TFileHandler& file, std::int64_t offset, const void* data,
                           std::int32_t count) = 0;
  // Called once before all `pieces` of a gathered write; none of them is
  // announced again through BeforeWrite. The default announces each one.
  virtual void BeforeWrites(TFileHandler& file, std::span<const TWritePiece> pieces) {
    for (const TWritePiece& piece : pieces)
      BeforeWrite(file, piece.offset, piece.data, piece.count);
  }
  // Called after a write or flush of `file` failed, before the handler
  // raises TARN_WRITEERR. Never raises.
  virtual void WriteFailed(TFileHandler& file) noexcept = 0;
};

class TFileHandler {
 public:
  TFileHandler() = default;
  // `file_name` may use '\' or '/'; it is stored with '/'.
  explicit TFileHandler(std::string_view file_name, bool in_memory = false, bool exclusive = false,
                        bool temporary = false);
  virtual ~TFileHandler();
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  // Opens the file (nothing when already open). Raises TARN_OSENOENT when
  // Exists() is false, TARN_OSEACCES on a sharing conflict (inside the
  // process or with an exclusive opener elsewhere), or the mapped OS error.
  // A file that refuses writing opens read-only (ReadOnly() true).
  virtual void Open();
  // Closes the handler's opener; never raises.
  virtual void Close();
  // Creates or empties the file and opens it, exclusively until Close.
  // Raises TARN_OSEACCES when it is open in the process or elsewhere.
  virtual void CreateFile();
  // Delete or move the (closed) file; raise TARN_OSEACCES when it is open in
  // the process. After a rename FileName() is the new path.
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view new_path);
  // Copies this open file into a new file at `path` (CopyToFile), or the
  // file at `path` over this open file from offset 0 (CopyFromFile).
  // Raise the registry's error; TARN_READERR / TARN_WRITEERR when closed.
  virtual void CopyToFile(std::string_view path);
  virtual void CopyFromFile(std::string_view path);
  // Reads up to `count` bytes at the current position; answers the count
  // read. Raises TARN_READERR when closed, when the read fails, or when
  // fewer bytes came back and `allow_short` is false. A read overlay (below)
  // is applied to what comes back.
  virtual std::int32_t ReadBuffer(void* buffer, std::int32_t count, bool allow_short);
  // Seek(kSeekBegin, offset) followed by ReadBuffer, atomic against other
  // users of the shared file (no TFileGuard needed), with the same results
  // and errors.
  std::int32_t ReadAt(std::int64_t offset, void* buffer, std::int32_t count, bool allow_short);
  // Writes `count` bytes; a count of 0 truncates the file at the current
  // position. Raises TARN_WRITEERR when closed or on a short write.
  virtual void WriteBuffer(const void* buffer, std::int32_t count);
  // Writes every piece (count > 0) at its offset, announced to the observer
  // in one call first; the position is left after the last piece. The caller
  // holds the file's critical section (TFileGuard). Raises TARN_WRITEERR when
  // closed or on a short write (pieces before it stay written).
  void WriteGathered(std::span<const TWritePiece> pieces);
  // Forces the file to the device. Raises TARN_WRITEERR when that fails;
  // nothing when closed.
  virtual void FlushToDisk();
  // Writes and flushes go past `observer` (null: none). The observer is not
  // owned and must outlive its use.
  void SetWriteObserver(TWriteObserver* observer) noexcept { observer_ = observer; }
  TWriteObserver* WriteObserver() const noexcept { return observer_; }

  // New position (kSeekBegin/kSeekCurrent/kSeekEnd); 0 when closed. Raises
  // the mapped OS error (normally TARN_OSUNKNOWN) when the target position
  // is negative or the origin unknown.
  std::int64_t Seek(int origin, std::int64_t offset);
  // The file size; 0 when closed. The position is left unchanged. With an
  // overlay length set, that length.
  std::int64_t GetSize();
  // The file size as this handler last measured it (GetSize the first
  // time), kept up to date by this handler's own writes and cuts. It is
  // forgotten at Open, Close, CreateFile, CopyFromFile and a failed write,
  // and by ForgetKnownSize: the caller must call that whenever another
  // writer may have changed the file (for a table: whenever its change
  // counters show another writer). With a read overlay: GetSize.
  std::int64_t KnownSize();
  void ForgetKnownSize() noexcept { known_size_ = -1; }

  // Read overlay: how a reader that cannot write the file sees it as it was
  // before a change cut off in the middle. Reads return `count` bytes laid
  // over the file's at `offset` (a later piece wins where pieces overlap);
  // with an overlay length (>= 0) the file reads and measures as that long,
  // and bytes beyond the file's own end read from the pieces (zero where
  // none). Writes and locks ignore the overlay. It stays until cleared, also
  // across Close and Open.
  void LayOverBytes(std::int64_t offset, const void* data, std::int32_t count);
  void SetOverlayLength(std::int64_t length) noexcept { overlay_length_ = length; }
  void ClearOverlay() noexcept;
  bool HasOverlay() const noexcept { return overlay_length_ >= 0 || !overlay_.empty(); }
  // True when the file exists (see TFileList::Exists).
  bool Exists() const;
  // Enter and leave the shared file's critical section (nothing when closed).
  void EnterFile();
  void LeaveFile();
  // Byte-range lock of bytes offset .. offset + length - 1; never waits.
  // False on a conflict (another process, or any handler of this process),
  // on an unlock of a range that is not held exactly, or when closed.
  bool LockRange(std::int64_t offset, std::int64_t length);
  bool UnlockRange(std::int64_t offset, std::int64_t length);

  const std::string& FileName() const noexcept { return file_name_; }
  void SetFileName(std::string_view file_name);
  bool InMemory() const noexcept { return in_memory_; }
  void SetInMemory(bool value) noexcept { in_memory_ = value; }
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool value) noexcept { exclusive_ = value; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool value) noexcept { temporary_ = value; }
  bool ReadOnly() const noexcept { return read_only_; }
  bool ReadOnlyAttribute() const noexcept { return read_only_attribute_; }
  bool IsOpen() const noexcept { return open_; }
  std::int32_t OpenerId() const noexcept { return opener_id_; }
  TAbstractFile* SharedFile() const noexcept { return file_; }

 protected:
  // Raises the engine error of a negative registry result with the file
  // name as the table context.
  [[noreturn]] void RaiseFileError(std::int32_t file_error) const;

 private:
  void CloseHandler() noexcept;
  std::int32_t ReadWithOverlay(void* buffer, std::int32_t count);

  bool in_memory_ = false;
  TAbstractFile* file_ = nullptr;
  std::string file_name_;
  std::int32_t opener_id_ = 0;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool read_only_attribute_ = false;
  bool open_ = false;
  bool temporary_ = false;
  TWriteObserver* observer_ = nullptr;
  // The overlay's pieces by first offset; they never overlap one another.
  std::map<std::int64_t, std::vector<std::uint8_t>> overlay_;
  std::int64_t overlay_length_ = -1;
  std::int64_t known_size_ = -1;  // -1: not known
};

// Holds a handler's file critical section for a scope (EnterFile/LeaveFile).
// The handler must stay open while the guard lives.
class TFileGuard {
 public:
  explicit TFileGuard(TFileHandler& handler) : file_(handler.SharedFile()) {
    if (file_ != nullptr) file_->Enter();
  }
  ~TFileGuard() {
    if (file_ != nullptr) file_->Leave();
  }
  TFileGuard(const TFileGuard&) = delete;
  TFileGuard& operator=(const TFileGuard&) = delete;

 private:
  TAbstractFile* file_;
};

}  // namespace tarn
