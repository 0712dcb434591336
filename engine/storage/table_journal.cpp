#include "engine/storage/table_journal.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "engine/lib/os_file.h"
#include "engine/storage/byte_difference.h"

namespace tarn {
namespace {

std::uint32_t NewSalt() noexcept {
  static std::atomic<std::uint32_t> counter{0};
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint32_t mixed =
      static_cast<std::uint32_t>(now ^ (now >> 32)) ^ (counter.fetch_add(1) * 2654435761u);
  return mixed == 0 ? 1u : mixed;
}

void ReadAt(TFileHandler& file, std::int64_t offset, std::uint8_t* into, std::int32_t count) {
  TFileGuard guard(file);
  file.Seek(kSeekBegin, offset);
  file.ReadBuffer(into, count, false);
}

void WriteAt(TFileHandler& file, std::int64_t offset, const std::uint8_t* from,
             std::int32_t count) {
  TFileGuard guard(file);
  file.Seek(kSeekBegin, offset);
  file.WriteBuffer(from, count);
}

std::uint32_t EntryChecksum(std::uint32_t salt, const std::uint8_t* head, const std::uint8_t* data,
                            std::size_t count) {
  std::array<std::uint8_t, 4> salt_bytes{};
  StoreU32(salt_bytes.data(), salt);
  std::uint32_t hash = jnl::Checksum(salt_bytes);
  hash = jnl::Checksum({head, jnl::kEntChecksum}, hash);
  return jnl::Checksum({data, count}, hash);
}

// Reads the header; false when the journal holds no change.
bool ReadHeader(TFileHandler& journal, TJournalHeader& header) {
  TFileGuard guard(journal);
  journal.Seek(kSeekBegin, 0);
  if (journal.ReadBuffer(header.data(), jnl::kHeaderSize, true) !=
      static_cast<std::int32_t>(jnl::kHeaderSize)) {
    return false;
  }
  return std::equal(jnl::kMagic.begin(), jnl::kMagic.end(), header.begin() + jnl::kHdrMagic) &&
         LoadU32(header.data() + jnl::kHdrChecksum) ==
             jnl::Checksum({header.data(), jnl::kHdrChecksum});
}

// Marks the journal as holding no change.
void ClearHeader(TFileHandler& journal) {
  constexpr std::array<std::uint8_t, jnl::kMagic.size()> kNoMagic{};
  WriteAt(journal, jnl::kHdrMagic, kNoMagic.data(), kNoMagic.size());
}

}  // namespace

bool JournalHoldsChange(TFileHandler& journal) {
  std::array<std::uint8_t, jnl::kHeaderSize> header{};
  return ReadHeader(journal, header);
}

namespace {

// Walks the change held in `journal`: `entry(file index, offset, bytes,
// count)` for each entry that checks out, in order, up to the first that does
// not. `lengths` receives the files' old lengths. False when the journal holds
// no change.
template <class Entry>
bool WalkJournal(TFileHandler& journal, std::array<std::int64_t, jnl::kFileCount>& lengths,
                 Entry&& entry) {
  std::array<std::uint8_t, jnl::kHeaderSize> header{};
  if (!ReadHeader(journal, header)) return false;
  const std::int64_t size = journal.GetSize();
  for (int i = 0; i < jnl::kFileCount; ++i) {
    lengths[i] = LoadI64(header.data() + jnl::kHdrLengths + 8 * i);
  }
  const std::uint32_t salt = LoadU32(header.data() + jnl::kHdrSalt);
  std::vector<std::uint8_t> data;
  std::array<std::uint8_t, jnl::kEntryHeaderSize> head{};
  std::int64_t position = jnl::kHeaderSize;
  while (position + static_cast<std::int64_t>(jnl::kEntryHeaderSize) <= size) {
    ReadAt(journal, position, head.data(), jnl::kEntryHeaderSize);
    const int index = head[jnl::kEntFile];
    const std::int64_t offset = LoadI64(head.data() + jnl::kEntOffset);
    const std::uint32_t count = LoadU32(head.data() + jnl::kEntCount);
    const std::int64_t end = position + static_cast<std::int64_t>(jnl::kEntryHeaderSize) + count;
    if (index >= jnl::kFileCount || head[1] != 0 || head[2] != 0 || head[3] != 0 || offset < 0 ||
        count == 0 || count > jnl::kMaxEntryBytes || end > size) {
      break;
    }
    data.resize(count);
    ReadAt(journal, position + jnl::kEntryHeaderSize, data.data(),
           static_cast<std::int32_t>(count));
    if (LoadU32(head.data() + jnl::kEntChecksum) !=
        EntryChecksum(salt, head.data(), data.data(), count)) {
      break;
    }
    if (lengths[index] >= 0 && offset + count <= lengths[index]) {
      entry(index, offset, data.data(), static_cast<std::int32_t>(count));
    }
    position = end;
  }
  return true;
}

}  // namespace

bool ReadJournalHeader(TFileHandler& journal, TJournalHeader& header) {
  return ReadHeader(journal, header);
}

bool ApplyJournal(TFileHandler& journal, const TJournalFiles& files) {
  const auto usable = [&files](int i) { return files[i] != nullptr && files[i]->IsOpen(); };
  std::array<std::int64_t, jnl::kFileCount> lengths{};
  const bool held = WalkJournal(
      journal, lengths,
      [&](int index, std::int64_t offset, const std::uint8_t* data, std::int32_t count) {
        if (usable(index)) WriteAt(*files[index], offset, data, count);
      });
  if (!held) return false;
  for (int i = 0; i < jnl::kFileCount; ++i) {
    if (!usable(i) || lengths[i] < 0 || files[i]->GetSize() == lengths[i]) continue;
    WriteAt(*files[i], lengths[i], nullptr, 0);
  }
  return true;
}

bool OverlayJournal(TFileHandler& journal, const TJournalFiles& files) {
  for (TFileHandler* file : files) {
    if (file != nullptr) file->ClearOverlay();
  }
  std::array<std::int64_t, jnl::kFileCount> lengths{};
  try {
    const bool held = WalkJournal(
        journal, lengths,
        [&](int index, std::int64_t offset, const std::uint8_t* data, std::int32_t count) {
          if (files[index] != nullptr) files[index]->LayOverBytes(offset, data, count);
        });
    if (!held) return false;
  } catch (...) {
    for (TFileHandler* file : files) {
      if (file != nullptr) file->ClearOverlay();
    }
    throw;
  }
  for (int i = 0; i < jnl::kFileCount; ++i) {
    if (files[i] != nullptr && lengths[i] >= 0) files[i]->SetOverlayLength(lengths[i]);
  }
  return true;
}

bool RecoverJournalFile(std::string_view path, const TJournalFiles& files, bool flush) {
  TFileHandler journal(path);
  if (!journal.Exists()) return false;
  journal.Open();
  if (!ApplyJournal(journal, files)) return false;
  if (flush) {
    for (TFileHandler* file : files) {
      if (file != nullptr && file->IsOpen()) file->FlushToDisk();
    }
  }
  ClearHeader(journal);
  if (flush) journal.FlushToDisk();
  return true;
}

TTableJournal::TTableJournal(std::function<bool()> force_flush, std::function<void()> first_write)
    : force_flush_(std::move(force_flush)), first_write_(std::move(first_write)) {}

TTableJournal::~TTableJournal() { Detach(); }

void TTableJournal::Attach(std::string_view path, bool exclusive, const TJournalFiles& files) {
  Detach();
  file_.SetFileName(path);
  file_.SetExclusive(exclusive);
  files_ = files;
  for (TFileHandler* file : files_) {
    if (file != nullptr) file->SetWriteObserver(this);
  }
  attached_ = true;
}

void TTableJournal::Detach() noexcept {
  if (!attached_) return;
  if (active_) RollBackActive();
  for (TFileHandler* file : files_) {
    if (file != nullptr && file->WriteObserver() == this) file->SetWriteObserver(nullptr);
  }
  files_ = {};
  file_.Close();
  attached_ = false;
  recovery_pending_ = false;
  rolled_back_ = false;
}

int TTableJournal::FileIndex(const TFileHandler& file) const noexcept {
  for (int i = 0; i < jnl::kFileCount; ++i) {
    if (files_[i] == &file) return i;
  }
  return -1;
}

bool TTableJournal::OpenJournal(bool create) {
  if (file_.IsOpen()) return true;
  if (!file_.Exists()) {
    if (!create) return false;
    if (file_.Exclusive()) {
      file_.CreateFile();
      file_.Close();
    } else {
      // A shared journal is made without the exclusive lock and truncation of
      // a file creation: another process may be making it or looking into it
      // at this moment, and a journal it has begun must never be cut short.
      const TOsHandle handle = OsCreateFile(file_.FileName());
      if (handle == kInvalidOsHandle) {
        RaiseEngineError(MapOsError(LastOsError()), file_.FileName());
      }
      OsCloseFile(handle);
    }
  }
  file_.Open();
  return true;
}

void TTableJournal::Begin() {
  OpenJournal(true);
  if (buffer_.size() < jnl::kHeaderSize) buffer_.resize(jnl::kHeaderSize);
  std::uint8_t* header = buffer_.data();
  std::fill(header, header + jnl::kHeaderSize, std::uint8_t{0});
  std::copy(jnl::kMagic.begin(), jnl::kMagic.end(), header + jnl::kHdrMagic);
  for (int i = 0; i < jnl::kFileCount; ++i) {
    TFileHandler* file = files_[i];
    // The owner forgets the known sizes whenever another writer may have
    // changed the files, so a kept size is still the file's.
    original_length_[i] = (file != nullptr && file->IsOpen()) ? file->KnownSize() : -1;
    StoreI64(header + jnl::kHdrLengths + 8 * i, original_length_[i]);
    saved_[i].clear();
  }
  salt_ = NewSalt();
  StoreU32(header + jnl::kHdrSalt, salt_);
  StoreU32(header + jnl::kHdrChecksum, jnl::Checksum({header, jnl::kHdrChecksum}));
  // The header goes out with the first entries, in one write; entries of
  // earlier changes may follow it in the file (their salt differs).
  end_ = 0;
  used_ = jnl::kHeaderSize;
  pending_.clear();
  active_ = true;
  if (first_write_) first_write_();
}

void TTableJournal::AddEntry(int index, std::int64_t offset, const std::uint8_t* original,
                             std::uint32_t count) {
  if (buffer_.size() < used_ + jnl::kEntryHeaderSize + count) {
    buffer_.resize(std::max(buffer_.size() * 2, used_ + jnl::kEntryHeaderSize + count));
  }
  std::uint8_t* head = buffer_.data() + used_;
  std::fill(head, head + jnl::kEntryHeaderSize, std::uint8_t{0});
  head[jnl::kEntFile] = static_cast<std::uint8_t>(index);
  StoreI64(head + jnl::kEntOffset, offset);
  StoreU32(head + jnl::kEntCount, count);
  std::memcpy(head + jnl::kEntryHeaderSize, original, count);
  StoreU32(head + jnl::kEntChecksum,
           EntryChecksum(salt_, head, head + jnl::kEntryHeaderSize, count));
  used_ += jnl::kEntryHeaderSize + count;
  pending_.push_back({index, offset, offset + count});
}

void TTableJournal::CollectRange(int index, TFileHandler& file, std::int64_t from, std::int64_t to,
                                 const std::uint8_t* data, const std::uint8_t* original,
                                 std::int64_t data_at) {
  for (std::int64_t at = from; at < to;) {
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(to - at, jnl::kMaxEntryBytes));
    const std::uint8_t* before = nullptr;
    if (original != nullptr) {
      before = original + (at - data_at);
#ifndef NDEBUG
      // The writer's copy must be what the file holds: a stale one would
      // put wrong bytes back at a rollback.
      std::vector<std::uint8_t> check(static_cast<std::size_t>(count));
      ReadAt(file, at, check.data(), count);
      assert(std::equal(check.begin(), check.end(), before));
#endif
    } else {
      if (original_.size() < static_cast<std::size_t>(count)) original_.resize(count);
      ReadAt(file, at, original_.data(), count);
      before = original_.data();
    }
    if (data == nullptr) {
      AddEntry(index, at, before, static_cast<std::uint32_t>(count));
    } else {
      // Only the bytes the write changes need their originals back; bytes it
      // leaves as they are keep their original value in the file, so a later
      // write of this change still finds it there.
      // One pass over the range: each changed run is extended to the next
      // one while the gap between them is short.
      const std::uint8_t* now = data + (at - data_at);
      JoinChangedRuns([&](auto visit) { ForEachChangedRun(now, before, count, visit); }, kJoinGap,
                      [&](std::int32_t first, std::int32_t end) {
                        AddEntry(index, at + first, before + first,
                                 static_cast<std::uint32_t>(end - first));
                      });
    }
    at += count;
    if (used_ >= jnl::kMaxEntryBytes) WriteOut();
  }
}

void TTableJournal::Collect(int index, TFileHandler& file, const TWritePiece& piece) {
  const std::int64_t offset = piece.offset;
  const std::int32_t count = piece.count;
  const auto* data = static_cast<const std::uint8_t*>(piece.data);
  const auto* known = static_cast<const std::uint8_t*>(piece.original);
  const std::int64_t original = original_length_[index];
  const std::int64_t to = count == 0 ? original : std::min(original, offset + count);
  if (offset >= to) return;
  if (count == 0) data = known = nullptr;
  const auto& saved = saved_[index];
  // The parts of [offset, to) not saved yet.
  std::int64_t cursor = offset;
  auto it =
      std::upper_bound(saved.begin(), saved.end(), offset,
                       [](std::int64_t at, const TSavedRange& range) { return at < range.first; });
  if (it != saved.begin()) {
    auto before = std::prev(it);
    if (before->second > cursor) cursor = before->second;
  }
  // A range written before in this change (a page written again) is saved
  // whole: comparing it at every write would read it again each time.
  if (cursor != offset || (it != saved.end() && it->first < to)) data = nullptr;
  for (; cursor < to; ++it) {
    const std::int64_t next = (it == saved.end()) ? to : std::min(it->first, to);
    if (next > cursor) CollectRange(index, file, cursor, next, data, known, offset);
    if (it == saved.end()) break;
    cursor = std::max(cursor, it->second);
  }
}

void TTableJournal::WriteOut() {
  if (used_ == 0) return;
  WriteAt(file_, end_, buffer_.data(), static_cast<std::int32_t>(used_));
  end_ += static_cast<std::int64_t>(used_);
  used_ = 0;
  for (const TPendingRange& range : pending_) MarkSaved(range);
  pending_.clear();
}

void TTableJournal::MarkSaved(const TPendingRange& range) {
  auto& saved = saved_[range.index];
  // The ranges of one write come in ascending order: most go after the last.
  if (saved.empty() || saved.back().second < range.from) {
    saved.emplace_back(range.from, range.to);
    return;
  }
  // The ranges that touch or overlap the new one merge with it.
  const auto first =
      std::lower_bound(saved.begin(), saved.end(), range.from,
                       [](const TSavedRange& r, std::int64_t at) { return r.second < at; });
  const auto last =
      std::upper_bound(first, saved.end(), range.to,
                       [](std::int64_t at, const TSavedRange& r) { return at < r.first; });
  if (first == last) {
    saved.insert(first, {range.from, range.to});
    return;
  }
  first->first = std::min(first->first, range.from);
  first->second = std::max(std::prev(last)->second, range.to);
  saved.erase(std::next(first), last);
}

void TTableJournal::BeforeWrite(TFileHandler& file, std::int64_t offset, const void* data,
                                std::int32_t count) {
  const TWritePiece piece{offset, data, count};
  BeforeWrites(file, {&piece, 1});
}

void TTableJournal::BeforeWrites(TFileHandler& file, std::span<const TWritePiece> pieces) {
  if (!attached_ || rolling_back_) return;
  const int index = FileIndex(file);
  if (index < 0) return;
  try {
    if (!active_) Begin();
    const std::int64_t written = end_;
    for (const TWritePiece& piece : pieces) {
      Collect(index, file, piece);
    }
    WriteOut();
    if (end_ != written && force_flush_()) file_.FlushToDisk();
  } catch (...) {
    used_ = 0;
    pending_.clear();
    RollBackActive();
    throw;
  }
}

void TTableJournal::WriteFailed(TFileHandler& file) noexcept {
  if (!attached_ || rolling_back_ || FileIndex(file) < 0) return;
  RollBackActive();
}

void TTableJournal::Clear() {
  ClearHeader(file_);
  if (force_flush_()) file_.FlushToDisk();
}

void TTableJournal::Reset() noexcept {
  active_ = false;
  end_ = 0;
  used_ = 0;
  pending_.clear();
  for (auto& saved : saved_) saved.clear();
}

void TTableJournal::Commit() {
  if (!active_) return;
  try {
    // The change is whole once the journal's header no longer checks out
    // (with ForceBufferFlush: once that is on the device). Should the flush
    // fail, the header comes back and the change is rolled back, so that a
    // failing change never stays.
    ClearHeader(file_);
    if (force_flush_()) {
      try {
        file_.FlushToDisk();
      } catch (...) {
        WriteAt(file_, jnl::kHdrMagic, jnl::kMagic.data(), jnl::kMagic.size());
        throw;
      }
    }
  } catch (...) {
    RollBackActive();
    throw;
  }
  if (end_ > kKeepBytes) {
    try {
      WriteAt(file_, 0, nullptr, 0);
    } catch (const std::exception&) {
      // A long journal without a valid header holds no change.
    }
  }
  Reset();
}

void TTableJournal::RollBackActive() noexcept {
  if (!active_) return;
  rolling_back_ = true;
  try {
    ApplyJournal(file_, files_);
    if (force_flush_()) {
      for (TFileHandler* file : files_) {
        if (file != nullptr && file->IsOpen()) file->FlushToDisk();
      }
    }
    Clear();
  } catch (const std::exception&) {
    // The journal stays as it is: hot, for the next lock or opener.
    recovery_pending_ = true;
  }
  rolling_back_ = false;
  rolled_back_ = true;
  Reset();
}

bool TTableJournal::TakeRolledBack() noexcept { return std::exchange(rolled_back_, false); }

bool TTableJournal::Hot() {
  if (!attached_ || active_) return false;
  if (!OpenJournal(false)) return false;
  return JournalHoldsChange(file_);
}

bool TTableJournal::RecoverHot() {
  if (!Hot()) return false;
  rolling_back_ = true;
  bool held = false;
  try {
    held = ApplyJournal(file_, files_);
    if (held && force_flush_()) {
      for (TFileHandler* file : files_) {
        if (file != nullptr && file->IsOpen()) file->FlushToDisk();
      }
    }
    Clear();
  } catch (...) {
    rolling_back_ = false;
    throw;
  }
  rolling_back_ = false;
  recovery_pending_ = false;
  return held;
}

}  // namespace tarn
