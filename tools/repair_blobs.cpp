// `tarn repair`: the blob values of the live records and the free-block chain.
#include <algorithm>
#include <unordered_set>

#include "engine/lib/byte_order.h"
#include "engine/maintenance/repair_steps.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/record_values.h"

namespace tarn::tool {
namespace {

// A pinned block, released at the end of its scope.
class TBlockPin {
 public:
  TBlockPin(TBlobFile& file, std::int32_t number)
      : file_(file), block_(file.GetBlock(nullptr, number, 1, false)) {}
  ~TBlockPin() {
    if (block_ != nullptr) file_.ReleaseBlock(block_);
  }
  TBlockPin(const TBlockPin&) = delete;
  TBlockPin& operator=(const TBlockPin&) = delete;
  TBlock* operator->() const noexcept { return block_; }
  explicit operator bool() const noexcept { return block_ != nullptr; }

 private:
  TBlobFile& file_;
  TBlock* block_;
};

class TBlobRepair {
 public:
  TBlobRepair(TBlobFile& blob, TDataFile& data, const std::string& file, TRepairLog& log)
      : blob_(blob),
        data_(data),
        file_(file),
        log_(log),
        used_(static_cast<std::size_t>(std::max(blob.NextBlock(), 1)), false) {}

  void Run() {
    const std::vector<TFieldDesc>& fields = data_.Descriptors();
    for (std::int32_t n = 1; n <= data_.RecordCount(); ++n) {
      if (ReadSlotState(data_, n) != TRepairSlot::kLive) continue;
      for (const TFieldDesc& field : fields) {
        if (field.IsBlob()) RepairValue(n, field);
      }
    }
    RepairFreeChain();
  }

 private:
  bool InFile(std::int32_t b) const noexcept { return b >= 1 && b < blob_.NextBlock(); }

  // The blocks of a sound chain starting at `first` for `record`, or an
  // empty list with `why` set.
  std::vector<std::int32_t> WalkValue(std::int32_t record, std::int32_t first, std::string& why) {
    const std::size_t data_size = blob_.BlockDataSize();
    std::vector<std::int32_t> chain;
    std::unordered_set<std::int32_t> seen;
    std::int64_t total = 0;
    std::int64_t collected = 0;
    std::int32_t previous = 0;
    for (std::int32_t b = first; b != 0;) {
      if (!InFile(b)) {
        why = "block " + std::to_string(b) + " lies outside the file";
      } else if (!seen.insert(b).second) {
        why = "the chain loops";
      } else if (used_[static_cast<std::size_t>(b)]) {
        why = "block " + std::to_string(b) + " belongs to another value";
      }
      if (!why.empty()) return {};
      const TBlockPin block(blob_, b);
      if (!block) {
        why = "block " + std::to_string(b) + " cannot be read";
        return {};
      }
      if (block->Owner() != record || block->Prev() != previous) {
        why = "block " + std::to_string(b) + " belongs to another chain";
      } else if (previous == 0 ? block->TotalLength() < 0 : block->TotalLength() != 0) {
        why = "block " + std::to_string(b) + " has a wrong length";
      } else if (block->Used() > data_size || (block->Used() < data_size && block->Next() != 0)) {
        why = "block " + std::to_string(b) + " has a wrong fill";
      }
      if (!why.empty()) return {};
      if (previous == 0) total = block->TotalLength();
      collected += block->Used();
      chain.push_back(b);
      previous = b;
      b = block->Next();
    }
    if (collected != total) {
      why = "the chain holds " + std::to_string(collected) + " bytes, the value's length is " +
            std::to_string(total);
      return {};
    }
    return chain;
  }

  void RepairValue(std::int32_t record, const TFieldDesc& field) {
    TRecordPin pin = data_.GetRecord(nullptr, record, TReadDirection::kForward, false, false);
    bool is_null = true;
    std::uint8_t value[4] = {};
    GetFieldValue(pin->Image(), pin->Size(), field, is_null, value);
    pin.Release();
    const std::int32_t first = LoadI32(value);
    if (first == 0 && is_null) return;
    std::string why;
    std::vector<std::int32_t> chain;
    if (is_null) {
      why = "null but refers to block " + std::to_string(first);
    } else if (first != 0) {
      try {
        chain = WalkValue(record, first, why);
      } catch (const std::exception& error) {
        why = std::string("a block cannot be read (") + error.what() + ")";
      }
    }
    if (why.empty()) {
      for (const std::int32_t b : chain) used_[static_cast<std::size_t>(b)] = true;
      values_.push_back({record, &field, std::move(chain)});
      return;
    }
    ClearValue(record, field, why);
  }

  void ClearValue(std::int32_t record, const TFieldDesc& field, const std::string& why) {
    const TRecordPin pin = data_.GetRecord(nullptr, record, TReadDirection::kForward, false, false);
    std::vector<std::uint8_t> image(pin->Image(), pin->Image() + pin->Size());
    SetFieldNull(image.data(), image.size(), field);
    pin->CopyFields(image.data() + dat::kRecFirstField);
    log_.Add(file_, "record " + std::to_string(record) + " field " + std::to_string(field.number) +
                        ": value set to null (" + why + ")");
  }

  // A block taken from the free chain whose header did not reach the file
  // is still the chain's head: its value was being written when the table
  // was left. With no other unused block the chain cannot be made to end
  // before it, so that unfinished value is cleared.
  void ReleaseValueAtFreeHead() {
    const std::int32_t head = blob_.FirstFree();
    if (!InFile(head) || !used_[static_cast<std::size_t>(head)]) return;
    if (std::count(used_.begin() + 1, used_.end(), false) != 0) return;
    for (const TValue& value : values_) {
      if (std::find(value.chain.begin(), value.chain.end(), head) == value.chain.end()) continue;
      ClearValue(value.record, *value.field,
                 "block " + std::to_string(head) + " is still the head of the free chain");
      for (const std::int32_t b : value.chain) used_[static_cast<std::size_t>(b)] = false;
      return;
    }
  }

  // Whether the chain from the header is sound and holds every unused block.
  bool FreeChainSound() {
    std::unordered_set<std::int32_t> seen;
    for (std::int32_t b = blob_.FirstFree(); b != 0;) {
      if (!InFile(b) || used_[static_cast<std::size_t>(b)] || !seen.insert(b).second) {
        return false;
      }
      const TBlockPin block(blob_, b);
      if (!block) return false;
      b = block->Next();
    }
    const auto unused = static_cast<std::size_t>(std::count(used_.begin() + 1, used_.end(), false));
    return seen.size() == unused;
  }

  void RepairFreeChain() {
    bool sound = false;
    try {
      sound = FreeChainSound();
    } catch (const std::exception&) {
      sound = false;
    }
    if (sound) return;
    ReleaseValueAtFreeHead();
    // FreeBlock puts a block at the head: freeing from the highest down
    // leaves the chain in ascending order.
    std::int32_t freed = 0;
    for (std::int32_t b = blob_.NextBlock() - 1; b >= 1; --b) {
      if (used_[static_cast<std::size_t>(b)]) continue;
      const TBlockPin block(blob_, b);
      if (!block) continue;
      blob_.FreeBlock(block.operator->());
      if (freed++ == 0) block->SetNext(0);  // the end of the new chain
    }
    if (freed == 0 && blob_.FirstFree() != 0) {
      log_.Add(file_, "free chain: broken, and no unused block to start a new one; left as it is");
      return;
    }
    log_.Add(file_, "free chain: rebuilt from the " + std::to_string(freed) + " unused blocks");
  }

  TBlobFile& blob_;
  TDataFile& data_;
  const std::string& file_;
  TRepairLog& log_;
  std::vector<bool> used_;  // block -> a live value uses it
  struct TValue {
    std::int32_t record;
    const TFieldDesc* field;
    std::vector<std::int32_t> chain;
  };
  std::vector<TValue> values_;  // the sound values found
};

}  // namespace

void RepairBlobs(TBlobFile& blob, TDataFile& data, const std::string& file, TRepairLog& log) {
  TBlobRepair(blob, data, file, log).Run();
}

}  // namespace tarn::tool
