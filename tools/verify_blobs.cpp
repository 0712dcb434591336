// `tarn verify`: the blob file - the chains of the live records' blob
// values, the free-block chain, and that every block has one place.
#include <unordered_set>

#include "engine/lib/byte_order.h"
#include "engine/maintenance/verify_checks.h"
#include "engine/storage/record_values.h"

namespace tarn::tool {
namespace {

// Who a block belongs to: a record's blob field, or the free chain.
struct TBlockUser {
  std::int32_t record = 0;  // 0: nobody, -1: the free chain
  std::size_t field = 0;    // position of the blob field
};

// Checks one blob file against the data file's live records. It walks each blob value's chain and
// claims each block for that value, then walks and claims the free chain, and finally reports
// every block that nobody claimed. users_ is indexed by block number and records who claimed each
// block.
class TBlobChecks {
 public:
  TBlobChecks(TBlobFile& blob, TDataFile& data, const TRecordCensus& census,
              const TTextCodec& codec, const std::string& file, TProblems& problems)
      : blob_(blob),
        data_(data),
        census_(census),
        codec_(codec),
        file_(file),
        problems_(problems),
        users_(static_cast<std::size_t>(std::max(blob.NextBlock(), 1))) {}

  void Run() {
    const std::vector<TFieldDesc>& fields = data_.Descriptors();
    for (std::int32_t n = 1; n <= census_.SlotCount(); ++n) {
      // Only live slots are walked, so a block still held only by a deleted or damaged record is
      // reported as belonging to nothing.
      if (census_.State(n) != TSlotState::kLive) continue;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].IsBlob()) CheckValue(n, f);
      }
    }
    // The free chain is claimed after all values, so a block that is both in a value and on the
    // free chain is reported as used twice, with the value named first.
    CheckFreeChain();
    for (std::int32_t b = 1; b < blob_.NextBlock(); ++b) {
      if (users_[static_cast<std::size_t>(b)].record == 0) {
        Add("block " + std::to_string(b) + " belongs to no value and is not on the free chain");
      }
    }
  }

 private:
  // A pinned block, released at the end of its scope.
  class TBlockRef {
   public:
    TBlockRef(TBlobFile& file, std::int32_t number)
        : file_(file), block_(file.GetBlock(nullptr, number, 1, false)) {}
    ~TBlockRef() {
      if (block_ != nullptr) file_.ReleaseBlock(block_);
    }
    TBlockRef(const TBlockRef&) = delete;
    TBlockRef& operator=(const TBlockRef&) = delete;
    const TBlock* operator->() const noexcept { return block_; }
    explicit operator bool() const noexcept { return block_ != nullptr; }

   private:
    TBlobFile& file_;
    TBlock* block_;
  };

  void Add(const std::string& text) { problems_.Add(file_, text); }

  std::string UserText(const TBlockUser& user) const {
    if (user.record < 0) return "the free chain";
    return "record " + std::to_string(user.record) + " \"" +
           codec_.ToUtf8Lenient(data_.Descriptors()[user.field].name) + "\"";
  }

  bool InFile(std::int32_t b) const noexcept { return b >= 1 && b < blob_.NextBlock(); }

  // Gives block `b` to `user`; false (with a problem) when it has one.
  bool Claim(std::int32_t b, const TBlockUser& user) {
    TBlockUser& current = users_[static_cast<std::size_t>(b)];
    // The first claimant keeps the block; a later one gets the problem, and the walk it came from
    // stops there.
    if (current.record != 0) {
      Add("block " + std::to_string(b) + " is used twice: by " + UserText(current) + " and by " +
          UserText(user));
      return false;
    }
    current = user;
    return true;
  }

  void CheckValue(std::int32_t record, std::size_t field) {
    const TFieldDesc& desc = data_.Descriptors()[field];
    const TBlockUser user{record, field};
    const std::string label = UserText(user) + ": ";
    std::int32_t first = 0;
    bool is_null = true;
    try {
      const TRecordPin image = data_.GetRecord(nullptr, record);
      std::uint8_t value[4];
      // The blob field's stored value is the first block number, 4 bytes decoded by LoadI32.
      GetFieldValue(image->Image(), image->Size(), desc, is_null, value);
      first = LoadI32(value);
    } catch (const std::exception& error) {
      Add(label + "cannot be read (" + ErrorText(error) + ")");
      return;
    }
    // A first block of 0 means there is no chain to walk, whether or not the field is null; only a
    // null field that names a block is a problem.
    if (first == 0) return;
    if (is_null) {
      Add(label + "is null but refers to block " + std::to_string(first));
      return;
    }
    const std::size_t data_size = blob_.BlockDataSize();
    std::unordered_set<std::int32_t> chain;
    std::int64_t total = 0;
    std::int64_t collected = 0;
    std::int32_t previous = 0;
    std::string from = "refers to";
    // Each step checks the block number's range, a loop, and the claim, in that order, and ends
    // the walk at the first failure. Its fields are checked only after that.
    for (std::int32_t b = first; b != 0;) {
      if (!InFile(b)) {
        Add(label + from + " block " + std::to_string(b) + ", outside 1.." +
            std::to_string(blob_.NextBlock() - 1));
        return;
      }
      // The per-value set catches a chain that loops back on itself; Claim catches blocks shared
      // with another value or with the free chain.
      if (!chain.insert(b).second) {
        Add(label + "the chain loops: block " + std::to_string(previous) + " links back to block " +
            std::to_string(b));
        return;
      }
      if (!Claim(b, user)) return;
      try {
        const TBlockRef block(blob_, b);
        if (!block) return;
        const std::string name = "block " + std::to_string(b);
        if (block->Owner() != record) {
          Add(label + name + " is owned by record " + std::to_string(block->Owner()));
        }
        if (block->Prev() != previous) {
          Add(label + name + " links back to block " + std::to_string(block->Prev()) +
              ", expected " + std::to_string(previous));
        }
        // Only the first block carries the value's total length; every later block must give 0.
        if (previous == 0) {
          total = block->TotalLength();
          if (total < 0) Add(label + name + " gives a negative length " + std::to_string(total));
        } else if (block->TotalLength() != 0) {
          Add(label + name + " is not the first block but gives a length");
        }
        // Every block but the last must be full. For example, with BlockDataSize 500, a 1200-byte
        // value spans blocks using 500, 500 and 200 bytes, and the first of them gives 1200.
        if (block->Used() > data_size) {
          Add(label + name + " uses " + std::to_string(block->Used()) + " bytes, more than " +
              std::to_string(data_size));
        } else if (block->Used() < data_size && block->Next() != 0) {
          Add(label + name + " is not full but is not the last block");
        }
        collected += block->Used();
        previous = b;
        b = block->Next();
      } catch (const std::exception& error) {
        Add(label + "block " + std::to_string(b) + " cannot be read (" + ErrorText(error) + ")");
        return;
      }
      // Updated after each step, so that a range error names the block whose link went astray.
      from = "block " + std::to_string(previous) + " links to";
    }
    // Reached only when the walk ended normally at a 0 link, so the sum of Used() is compared with
    // the first block's length. In the example above, 500+500+200 equals 1200.
    if (collected != total) {
      Add(label + "the chain holds " + std::to_string(collected) +
          " bytes, the value's length is " + std::to_string(total));
    }
  }

  void CheckFreeChain() {
    const TBlockUser free_chain{-1, 0};
    std::unordered_set<std::int32_t> chain;
    std::string from = "the header";
    // Free blocks are checked only for range, loops and claims; owner, back links and lengths are
    // not looked at.
    for (std::int32_t b = blob_.FirstFree(); b != 0;) {
      if (!InFile(b)) {
        Add("free chain: " + from + " links to block " + std::to_string(b) + ", outside 1.." +
            std::to_string(blob_.NextBlock() - 1));
        return;
      }
      if (!chain.insert(b).second) {
        Add("free chain: " + from + " links back to block " + std::to_string(b) + " (a loop)");
        return;
      }
      if (!Claim(b, free_chain)) return;
      try {
        const TBlockRef block(blob_, b);
        if (!block) return;
        from = "block " + std::to_string(b);
        b = block->Next();
      } catch (const std::exception& error) {
        Add("free chain: block " + std::to_string(b) + " cannot be read (" + ErrorText(error) +
            ")");
        return;
      }
    }
  }

  TBlobFile& blob_;
  TDataFile& data_;
  const TRecordCensus& census_;
  const TTextCodec& codec_;
  const std::string& file_;
  TProblems& problems_;
  std::vector<TBlockUser> users_;  // block -> its user
};

}  // namespace

void CheckBlobs(TBlobFile& blob, TDataFile& data, const TRecordCensus& census,
                const TTextCodec& codec, const std::string& file, TProblems& problems) {
  TBlobChecks(blob, data, census, codec, file, problems).Run();
}

}  // namespace tarn::tool
