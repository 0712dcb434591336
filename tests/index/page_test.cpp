// Page coding (all four leaf compression modes), searches and counts of a
// single index page, and the refusal of damaged pages.
#include "engine/storage/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <utility>

#include "engine/lib/byte_order.h"
#include "engine/storage/key_order.h"
#include "tests/index/index_test_util.h"

namespace tarn {
namespace {

using test::CodeOf;
using test::IntKey;
using Bytes = std::vector<std::uint8_t>;

// Splits `text` on whitespace and reads each token as one hexadecimal byte, so "01 AA" gives
// {0x01, 0xAA}; the expected page bytes below are written this way.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Every test page is built here with slot 1, key length `k`, the unique flag, a compression mode
// (0 to 3) and a page type; `no_counts` is only set by the interior cases that drop per-entry
// counts.
TPage MakePage(int k, bool unique, std::uint8_t mode, std::uint8_t type, bool no_counts = false) {
  TPage page;
  page.Configure(TPageSettings{
      .key_length = k, .slot = 1, .unique = unique, .no_counts = no_counts, .compression = mode});
  page.Recycle(1);
  page.SetType(type);
  return page;
}

// The array starts zeroed, so any byte `Encode` leaves alone reads as zero and two encodings can
// be compared as whole page images.
std::array<std::uint8_t, idx::kPageSize> Encoded(const TPage& page) {
  std::array<std::uint8_t, idx::kPageSize> bytes{};
  page.Encode(bytes.data());
  return bytes;
}

// The first `n` bytes from the start of the entry area, where the coded entries begin after the
// page header.
Bytes EntryArea(const std::array<std::uint8_t, idx::kPageSize>& bytes, std::size_t n) {
  return Bytes(bytes.begin() + idx::kPgEntries, bytes.begin() + idx::kPgEntries + n);
}

// A page of `type` with 40 ascending entries, encoded: where the random
// change runs start.
std::array<std::uint8_t, idx::kPageSize> FortyEntryImage(std::uint8_t mode, std::uint8_t type,
                                                         bool no_counts) {
  // Keys 0, 10, ..., 390 are appended in ascending order with records 1 to 40; leaves get a count
  // of 1 and interior pages a count of 3.
  TPage page = MakePage(4, true, mode, type, no_counts);
  for (std::uint32_t i = 0; i < 40; ++i) {
    page.InsertEntry(page.Count() + 1, IntKey(i * 10).data(), static_cast<std::int32_t>(i + 1),
                     page.IsLeaf() ? 1 : 3);
  }
  return Encoded(page);
}

// The page as a read from the file leaves it: decoded, its bytes kept.
TPage ReadPage(const std::array<std::uint8_t, idx::kPageSize>& image, std::uint8_t mode,
               std::uint8_t type, bool no_counts) {
  // Decoding and then keeping the same image as the stored bytes sets up a page whose `Stored()`
  // view is the image, which `EncodeChanges` and `EncodeOverStored` below work against.
  TPage read = MakePage(4, true, mode, type, no_counts);
  read.Recycle(1);
  read.Decode(image.data());
  read.KeepStored(image.data());
  return read;
}

// One change of kind 0..5 at a random place: insert, remove, a record
// number, an interior count, a key, the sibling links.
void ChangeAtRandom(TPage& page, std::mt19937& rng, int kind, int step) {
  // Picks a 1-based position in 1..n; on an empty page it is 1, and every case that uses it first
  // checks that the page has entries.
  const int n = page.Count();
  const int pos = std::uniform_int_distribution<int>(1, std::max(1, n))(rng);
  switch (kind) {
    case 0:
      // Inserts only while one more entry still leaves the page below capacity, so the random runs
      // never make the page overflow.
      if (n + 1 < page.Capacity()) {
        const int at = std::uniform_int_distribution<int>(1, n + 1)(rng);
        page.InsertEntry(at, IntKey(static_cast<std::uint32_t>(rng())).data(), 5,
                         page.IsLeaf() ? 1 : 2);
      }
      break;
    case 1:
      // Removes only while more than one entry remains, so the page never becomes empty; the
      // searches treat an empty page as corrupt.
      if (n > 1) page.RemoveEntry(pos);
      break;
    case 2:
      if (n > 0) page.SetEntryValue(pos, static_cast<std::int32_t>(rng() % 1000));
      break;
    case 3:
      // Only interior pages carry per-entry counts; the step number is used as the new count.
      if (n > 0 && page.IsInterior()) page.SetEntryCount(pos, static_cast<std::int32_t>(step));
      break;
    case 4:
      if (n > 0) page.SetEntryKey(pos, IntKey(static_cast<std::uint32_t>(rng())).data());
      break;
    default:
      // Kind 5 and above rewrite both sibling links with page numbers in 0..49.
      page.SetNext(static_cast<std::int32_t>(rng() % 50));
      page.SetPrev(static_cast<std::int32_t>(rng() % 50));
      break;
  }
}

TEST(PageCoding, DuplicateBytesModeStoresSharedPrefixCount) {
  TPage page = MakePage(8, true, idx::kCompressDupBytes, idx::kPageRootLeaf);
  const Bytes a = Hex("01 02 03 04 05 06 07 08");
  const Bytes b = Hex("01 02 03 AA BB CC DD EE");
  page.InsertEntry(1, a.data(), 7, 1);
  page.InsertEntry(2, b.data(), 9, 1);
  const auto bytes = Encoded(page);
  // The first entry stores a shared-prefix byte of 0, then all 8 key bytes and the 4-byte record
  // (13 bytes). The second stores 03 for the prefix 01 02 03 it shares, then its other 5 bytes and
  // the record (10 bytes), so 23 bytes are used.
  EXPECT_EQ(LoadU16(bytes.data() + idx::kPgEntryCount), 2);
  EXPECT_EQ(LoadU16(bytes.data() + idx::kPgUsedBytes), 13 + 10);
  EXPECT_EQ(EntryArea(bytes, 23), Hex("00 01 02 03 04 05 06 07 08 07 00 00 00 "
                                      "03 AA BB CC DD EE 09 00 00 00"));
}

TEST(PageCoding, FullModeCountsTrailingZerosAfterSharedPrefix) {
  TPage page = MakePage(8, true, idx::kCompressFull, idx::kPageRootLeaf);
  const Bytes a = Hex("01 02 03 00 00 00 00 00");
  const Bytes b = Hex("01 02 04 05 00 00 00 00");
  page.InsertEntry(1, a.data(), 1, 1);
  page.InsertEntry(2, b.data(), 2, 1);
  const auto bytes = Encoded(page);
  // Each entry is a prefix byte, a trailing-zero byte, the bytes in between, and the record. For
  // `a` this is 0, 5 and then 01 02 03 (9 bytes). For `b` it is 2 for the shared 01 02, 4 zeros
  // and then 04 05 (8 bytes), so 17 bytes are used.
  EXPECT_EQ(LoadU16(bytes.data() + idx::kPgUsedBytes), 9 + 8);
  EXPECT_EQ(EntryArea(bytes, 17), Hex("00 05 01 02 03 01 00 00 00 02 04 04 05 02 00 00 00"));
}

// Two non-unique keys that share their fields and the first three identity
// bytes, with zeros at the end of the field part.
struct IdentityCase {
  // The leaf compression mode under test.
  std::uint8_t mode;
  // The expected entry area, written in the form `Hex` reads.
  std::string entries;
  // The expected used-bytes field; the uncompressed case expects 0.
  int used;
};

class NonUniqueIdentity : public ::testing::TestWithParam<IdentityCase> {};

// With k = 10 and a non-unique index, the last 4 key bytes are the identity (80 00 00 01 and 80 00
// 00 02). The keys share 9 bytes, but the prefix modes store a shared count of only 6, so the
// whole identity and the record end every entry.
TEST_P(NonUniqueIdentity, EveryStoredEntryEndsWithIdentityAndRecord) {
  const IdentityCase& c = GetParam();
  TPage page = MakePage(10, false, c.mode, idx::kPageRootLeaf);
  const Bytes a = Hex("01 41 42 00 00 00 80 00 00 01");
  const Bytes b = Hex("01 41 42 00 00 00 80 00 00 02");
  page.InsertEntry(1, a.data(), 5, 1);
  page.InsertEntry(2, b.data(), 6, 1);
  const auto bytes = Encoded(page);
  // In the trailing-bytes modes the zero run counted is the 00 00 00 at the end of the field part,
  // before the identity, not at the end of the whole key.
  const Bytes expected = Hex(c.entries);
  EXPECT_EQ(EntryArea(bytes, expected.size()), expected);
  EXPECT_EQ(LoadU16(bytes.data() + idx::kPgUsedBytes), c.used);
  TPage back = MakePage(10, false, c.mode, idx::kPageRootLeaf);
  back.Decode(bytes.data());
  // Decoding must rebuild both full keys from the coded form, including the zeros that were
  // dropped and the prefix taken from the first entry.
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), back.Key(1)));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), back.Key(2)));
  EXPECT_EQ(back.EntryValue(2), 6);
}

// The expected used bytes are worked from the entry strings. Duplicate-bytes mode uses 15 + 9: a
// prefix byte, 10 key bytes and 4 record bytes, then a prefix of 6 with 4 identity bytes and the
// record. Trailing-bytes mode uses 12 + 12. Full mode uses 13 + 10.
INSTANTIATE_TEST_SUITE_P(AllModes, NonUniqueIdentity,
                         ::testing::Values(IdentityCase{idx::kCompressNone,
                                                        "01 41 42 00 00 00 80 00 00 01 05 00 00 00 "
                                                        "01 41 42 00 00 00 80 00 00 02 06 00 00 00",
                                                        0},
                                           IdentityCase{
                                               idx::kCompressDupBytes,
                                               "00 01 41 42 00 00 00 80 00 00 01 05 00 00 00 "
                                               "06 80 00 00 02 06 00 00 00",
                                               15 + 9},
                                           IdentityCase{idx::kCompressTrailBytes,
                                                        "03 01 41 42 80 00 00 01 05 00 00 00 "
                                                        "03 01 41 42 80 00 00 02 06 00 00 00",
                                                        12 + 12},
                                           IdentityCase{idx::kCompressFull,
                                                        "00 03 01 41 42 80 00 00 01 05 00 00 00 "
                                                        "06 00 80 00 00 02 06 00 00 00",
                                                        13 + 10}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

// Random sorted keys with long shared prefixes and zero tails fill a page of
// each mode; encoding, decoding and encoding again gives the same bytes.
TEST(PageCoding, RoundTripOfFullPagesInEveryMode) {
  // A fixed seed keeps the keys the same on every run, so a failure can be repeated.
  std::mt19937 rng(17);
  for (std::uint8_t mode = 0; mode <= 3; ++mode) {
    for (bool unique : {true, false}) {
      // Plain leaves of entries up to 16 and up to 32 bytes are decoded by
      // fixed-size copies: lengths on both sides of each bound.
      for (int k : {4, 5, 12, 13, 28, 29, 300}) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << int(mode) << " unique " << unique << " k " << k);
        std::vector<Bytes> keys;
        for (int i = 0; i < 900; ++i) {
          Bytes key(static_cast<std::size_t>(k), 0);
          // Only the first `filled` bytes get values from {0, 1, 2}; the rest stay zero, which
          // gives long shared prefixes and zero tails.
          const int filled = std::uniform_int_distribution<int>(1, k)(rng);
          for (int j = 0; j < filled; ++j) key[j] = static_cast<std::uint8_t>(rng() % 3);
          // For a non-unique index the last 4 bytes hold `i` as a big-endian identity; with k = 4
          // this is the whole key.
          if (!unique) StoreBE(key.data() + k - 4, static_cast<std::uint32_t>(i));
          keys.push_back(key);
        }
        const auto size = static_cast<std::size_t>(k);
        std::sort(keys.begin(), keys.end(), [size](const Bytes& a, const Bytes& b) {
          return std::memcmp(a.data(), b.data(), size) < 0;
        });
        // Duplicate keys are dropped after sorting, so the page gets strictly ascending keys.
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [size](const Bytes& a, const Bytes& b) {
                                 return std::memcmp(a.data(), b.data(), size) == 0;
                               }),
                   keys.end());
        TPage page = MakePage(k, unique, mode, idx::kPageLeaf);
        for (const Bytes& key : keys) {
          page.InsertEntry(page.Count() + 1, key.data(), page.Count() + 100, 1);
          // The page is filled until one entry too many, and that last entry is removed again.
          // Each mode and key length therefore ends with a page that is just full.
          if (page.Overflows()) {
            page.RemoveEntry(page.Count());
            break;
          }
        }
        ASSERT_TRUE(page.CheckInvariants());
        const auto first = Encoded(page);
        TPage back = MakePage(k, unique, mode, idx::kPageLeaf);
        back.Decode(first.data());
        ASSERT_EQ(back.Count(), page.Count());
        EXPECT_TRUE(back.CheckInvariants());
        for (int i = 1; i <= page.Count(); ++i) {
          ASSERT_EQ(std::memcmp(back.Key(i), page.Key(i), k), 0) << "entry " << i;
          ASSERT_EQ(back.EntryValue(i), page.EntryValue(i));
        }
        // Encoding the decoded page again must give the same whole image, so nothing is lost or
        // changed on the way through decoding.
        EXPECT_EQ(Encoded(back), first);
      }
    }
  }
}

// A write-back encodes only the entries changed since the page's stored
// bytes; after every kind of change the result must be the bytes a whole
// encoding gives. Each case starts from a stored image (one read with a
// dirty tail and used-bytes field, as a damaged but readable page may be),
// then runs random changes, writing back (and keeping the result) now and
// then.
TEST(PageCoding, EncodingOnlyTheChangesGivesTheWholeEncoding) {
  // The last case uses full compression, where only the whole encoding is available.
  struct TCase {
    std::uint8_t type;
    bool no_counts;
    std::uint8_t mode;
  };
  const TCase cases[] = {
      {idx::kPageLeaf, false, idx::kCompressNone},
      {idx::kPageRootLeaf, false, idx::kCompressNone},
      {idx::kPageInterior, false, idx::kCompressNone},
      {idx::kPageRootInterior, true, idx::kCompressNone},
      {idx::kPageLeaf, false, idx::kCompressFull},  // falls back to the whole encoding
  };
  std::mt19937 rng(29);
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " no_counts " << c.no_counts
                                      << " mode " << int(c.mode));
    auto image = FortyEntryImage(c.mode, c.type, c.no_counts);
    // The last 100 bytes of the stored image are filled with 0x5A, and uncompressed images get a
    // used-bytes field of 77. The image a read leaves then differs from what an encoding writes,
    // and `EncodeChanges` must overwrite those bytes too.
    const std::size_t tail = idx::kPageSize - 100;
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(tail), image.end(), std::uint8_t{0x5A});
    if (c.mode == idx::kCompressNone) StoreU16(image.data() + idx::kPgUsedBytes, 77);
    TPage read = ReadPage(image, c.mode, c.type, c.no_counts);
    std::array<std::uint8_t, idx::kPageSize> changed{};
    for (int step = 0; step < 300; ++step) {
      // One step in seven writes back and keeps the result as the new stored bytes; the other six
      // make one random change of the matching kind.
      switch (const int kind = static_cast<int>(rng() % 7)) {
        case 6:
          // The target is filled with 0xEE first, so any byte that `EncodeChanges` fails to write
          // shows up as a mismatch against the whole encoding.
          changed.fill(0xEE);
          read.EncodeChanges(changed.data());
          ASSERT_EQ(changed, Encoded(read)) << "step " << step;
          read.KeepStored(changed.data());
          break;
        default:
          ChangeAtRandom(read, rng, kind, step);
          break;
      }
      // After every step the page must still encode to the same bytes as a whole encoding, whether
      // or not a write-back happened.
      changed.fill(0xEE);
      read.EncodeChanges(changed.data());
      ASSERT_EQ(changed, Encoded(read)) << "step " << step;
    }
  }
}

// A write-back may encode a page over its stored bytes: the stored bytes
// must then be exactly the whole encoding, the bytes handed back for the
// journal exactly the old ones up to the end it answers, and nothing past
// that end may change. A page whose stored tail is not zero (a file written
// elsewhere) or that is compressed is encoded whole instead, until a whole
// write-back leaves a clean image.
TEST(PageCoding, EncodingOverTheStoredBytesGivesTheWholeEncoding) {
  struct TCase {
    std::uint8_t type;
    bool no_counts;
    std::uint8_t mode;
    bool dirty_tail;
  };
  const TCase cases[] = {
      {idx::kPageLeaf, false, idx::kCompressNone, false},
      {idx::kPageRootLeaf, false, idx::kCompressNone, true},
      {idx::kPageInterior, false, idx::kCompressNone, false},
      {idx::kPageInterior, false, idx::kCompressNone, true},
      {idx::kPageRootInterior, true, idx::kCompressNone, false},
      {idx::kPageLeaf, false, idx::kCompressFull, false},
  };
  std::mt19937 rng(31);
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " no_counts " << c.no_counts
                                      << " mode " << int(c.mode) << " dirty " << c.dirty_tail);
    auto image = FortyEntryImage(c.mode, c.type, c.no_counts);
    // Only the last page byte is made non-zero, which is enough for the page to count as having a
    // dirty stored tail.
    if (c.dirty_tail) image[idx::kPageSize - 1] = 0x5A;
    TPage read = ReadPage(image, c.mode, c.type, c.no_counts);
    int over_stored = 0;
    int whole = 0;
    std::array<std::uint8_t, idx::kPageSize> before{};
    for (int step = 0; step < 400; ++step) {
      switch (const int kind = static_cast<int>(rng() % 7)) {
        case 6: {
          // A copy of the stored bytes from before the call, to check both the bytes handed back
          // for the journal and the untouched part past `end`.
          const std::vector<std::uint8_t> old(read.Stored(), read.Stored() + idx::kPageSize);
          before.fill(0xEE);
          const std::int32_t end = read.EncodeOverStored(before.data());
          // A negative `end` means the page declined to encode over its stored bytes. The stored
          // bytes must then be unchanged, and a whole encoding kept as the new stored image stands
          // in for a write.
          if (end < 0) {
            ++whole;
            ASSERT_TRUE(std::equal(old.begin(), old.end(), read.Stored())) << "step " << step;
            std::array<std::uint8_t, idx::kPageSize> bytes{};
            read.EncodeChanges(bytes.data());
            read.KeepStored(bytes.data());
            break;
          }
          ++over_stored;
          ASSERT_LE(end, static_cast<std::int32_t>(idx::kPageSize));
          ASSERT_TRUE(
              std::equal(read.Stored(), read.Stored() + idx::kPageSize, Encoded(read).begin()))
              << "step " << step;
          // `before` must hold the old stored bytes up to `end`; this is the range that
          // `EncodeOverStored` handed back for the journal.
          ASSERT_TRUE(std::equal(old.begin(), old.begin() + end, before.begin()))
              << "step " << step;
          // Past `end` the stored bytes must match the old ones, so the write changed nothing
          // there.
          ASSERT_TRUE(std::equal(old.begin() + end, old.end(), read.Stored() + end))
              << "step " << step;
          // Marks the stored bytes as written, as a real write-back would, before the next change.
          read.StoredWritten();
          break;
        }
        default:
          ChangeAtRandom(read, rng, kind, step);
          break;
      }
    }
    if (c.mode == idx::kCompressNone) {
      // Uncompressed pages must take the path that writes over the stored bytes more than 10 times
      // in 400 steps. Compressed ones never take it.
      EXPECT_GT(over_stored, 10);
    } else {
      EXPECT_EQ(over_stored, 0);
    }
    // A dirty tail is written whole once; afterwards the image is clean.
    if (c.dirty_tail) {
      EXPECT_GE(whole, 1);
    }
  }
}

TEST(PageCoding, CompressedLeafRecomputesCodesAfterEveryChange) {
  // `model` mirrors the page as a sorted list of keys. Every insert, removal and key rewrite goes
  // to both, and the page's own invariants are checked after each step.
  std::mt19937 rng(5);
  TPage page = MakePage(9, false, idx::kCompressFull, idx::kPageLeaf);
  std::vector<Bytes> model;
  for (int step = 0; step < 3000; ++step) {
    // Inserts about two steps in three while fewer than 3500 bytes are used (and always on an
    // empty model); otherwise it removes or rewrites an entry.
    if (model.empty() || (rng() % 3 != 0 && page.UsedBytes() < 3500)) {
      // Bytes 2 to 4 stay zero and bytes 5 to 8 hold the step as a big-endian identity. Every key
      // is therefore distinct, and `lower_bound` on byte vectors sorts them as unsigned bytes,
      // like the page does.
      Bytes key(9, 0);
      key[0] = static_cast<std::uint8_t>(rng() % 4);
      key[1] = static_cast<std::uint8_t>(rng() % 2);
      StoreBE(key.data() + 5, static_cast<std::uint32_t>(step));
      const auto at = std::lower_bound(model.begin(), model.end(), key);
      page.InsertEntry(static_cast<int>(at - model.begin()) + 1, key.data(), step, 1);
      model.insert(at, key);
    } else if (rng() % 2 == 0) {
      const int pos = static_cast<int>(rng() % model.size());
      page.RemoveEntry(pos + 1);
      model.erase(model.begin() + pos);
    } else {
      // Replace a key by one that keeps the order (same fields, same identity).
      const int pos = static_cast<int>(rng() % model.size());
      // The key written back is the same one, so the order holds, yet the page must still
      // recompute the prefix codes of this entry and the next.
      Bytes key = model[pos];
      page.SetEntryKey(pos + 1, key.data());
    }
    ASSERT_TRUE(page.CheckInvariants()) << "step " << step;
  }
  TPage back = MakePage(9, false, idx::kCompressFull, idx::kPageLeaf);
  back.Decode(Encoded(page).data());
  ASSERT_EQ(back.Count(), static_cast<int>(model.size()));
  for (int i = 1; i <= back.Count(); ++i)
    ASSERT_EQ(Bytes(back.Key(i), back.Key(i) + 9), model[i - 1]);
}

TEST(PageCapacity, UncompressedPagesCountEntriesCompressedLeavesCountBytes) {
  TPage leaf = MakePage(8, true, idx::kCompressNone, idx::kPageLeaf);
  // For an 8-byte unique key, a leaf entry is 8 + 4 = 12 bytes and 4083 / 12 = 340. An interior
  // entry adds a 4-byte count, giving 16 bytes and 4083 / 16 = 255. Without counts it is 12 bytes
  // again.
  EXPECT_EQ(leaf.Capacity(), 340);
  TPage interior = MakePage(8, true, idx::kCompressNone, idx::kPageInterior);
  EXPECT_EQ(interior.Capacity(), 255);
  TPage no_counts = MakePage(8, true, idx::kCompressNone, idx::kPageInterior, true);
  EXPECT_EQ(no_counts.Capacity(), 340);
  TPage wide = MakePage(8, true, idx::kCompressNone, idx::kPageLeaf);
  Bytes key(8, 0);
  for (std::uint32_t i = 0; i < 341; ++i) {
    StoreBE(key.data(), i);
    EXPECT_FALSE(wide.Overflows());
    wide.InsertEntry(wide.Count() + 1, key.data(), 1, 1);
    // Uncompressed pages underflow below half their capacity: fewer than 170 of 340.
    EXPECT_EQ(wide.Underflows(), wide.Count() < 170);
  }
  EXPECT_TRUE(wide.Overflows()) << "341 entries exceed 4083 div 12";
  TPage full = MakePage(4, true, idx::kCompressDupBytes, idx::kPageLeaf);
  std::uint32_t v = 0;
  // A compressed leaf is limited by bytes, not by a count of entries, so it fills until its used
  // bytes pass the 4083-byte payload.
  while (!full.Overflows()) {
    full.InsertEntry(full.Count() + 1, IntKey(v).data(), 1, 1);
    v += 1000;
  }
  EXPECT_GT(full.UsedBytes(), 4083);
  EXPECT_FALSE(full.Underflows()) << "compressed leaves never underflow";
}

// --- searches --------------------------------------------------------------------

struct SearchCase {
  // The key searched for on a page holding 10, 20 and 30.
  std::uint32_t target;
  // The entry `FindInPage` returns.
  int in_page;
  // The count of entries not above the target, as `FindInsertPosition` returns it.
  int insert_position;
  // The entry `FindNearest` returns when searching forward.
  int nearest_forward;
  // The entry `FindNearest` returns when searching backward.
  int nearest_backward;
  // Whether the target is on the page.
  bool found;
};

// The word-wise compare must give the byte order at every key length and
// for a difference at every position, whatever follows the first difference.
TEST(KeyOrder, BinaryOrderIsTheUnsignedByteOrderAtEveryLength) {
  const std::array<std::pair<std::uint8_t, std::uint8_t>, 3> pairs{
      {{0x00, 0xff}, {0x7f, 0x80}, {0x41, 0x42}}};
  // Key lengths 1 to 40 cover every remainder against the word size the compare reads in.
  for (int k = 1; k <= 40; ++k) {
    for (const bool descending : {false, true}) {
      const TBinaryKeyOrder order(k, descending);
      const int down = descending ? -1 : 1;
      Bytes a(static_cast<std::size_t>(k));
      // The base key holds i * 37 truncated to a byte, so no two nearby positions hold the same
      // value.
      for (int i = 0; i < k; ++i)
        a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
      Bytes b = a;
      EXPECT_EQ(order.Compare(a.data(), b.data()), 0) << k;
      for (int at = 0; at < k; ++at) {
        for (const auto& [low, high] : pairs) {
          Bytes x = a;
          Bytes y = a;
          x[static_cast<std::size_t>(at)] = low;
          y[static_cast<std::size_t>(at)] = high;
          // Later bytes ordered the other way must not matter.
          for (int j = at + 1; j < k; ++j) {
            // Later bytes are ordered against the first difference (0xff in the lower key, 0x00 in
            // the higher). A compare that gives anything but the first difference fails, and it
            // must return exactly -1 or +1.
            x[static_cast<std::size_t>(j)] = 0xff;
            y[static_cast<std::size_t>(j)] = 0x00;
          }
          EXPECT_EQ(order.Compare(x.data(), y.data()), -down) << k << " at " << at;
          EXPECT_EQ(order.Compare(y.data(), x.data()), down) << k << " at " << at;
        }
      }
    }
  }
}

// An order the pages cannot recognise as binary: every compare goes through
// the virtual call, as with a language's collation.
class TOpaqueOrder final : public TKeyOrder {
 public:
  // `k_` is the number of bytes `memcmp` compares.
  explicit TOpaqueOrder(std::size_t k) : k_(k) {}
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const override {
    return std::memcmp(a, b, k_);
  }

 private:
  std::size_t k_;
};

TEST(PageSearch, MissesLandWhereEachSearchPromises) {
  TPage page = MakePage(4, true, idx::kCompressNone, idx::kPageLeaf);
  for (std::uint32_t v : {10u, 20u, 30u})
    page.InsertEntry(page.Count() + 1, IntKey(v).data(), 1, 1);
  const TBinaryKeyOrder binary(4, false);
  const TOpaqueOrder opaque(4);
  // For 25, `FindInPage` returns 2 (20, the last entry not above it), the forward search returns 3
  // (30), and the backward search returns 2. Targets outside the range clamp to entry 1 or entry
  // 3.
  const SearchCase cases[] = {
      {5, 1, 0, 1, 1, false},  {10, 1, 1, 1, 1, true}, {20, 2, 2, 2, 2, true},
      {25, 2, 2, 3, 2, false}, {30, 3, 3, 3, 3, true}, {35, 3, 3, 3, 3, false},
  };
  for (const TKeyOrder* order :
       {static_cast<const TKeyOrder*>(&binary), static_cast<const TKeyOrder*>(&opaque)}) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(c.target);
      const Bytes key = IntKey(c.target);
      // The flag is set to the opposite of the expected answer, so the test sees that the search
      // wrote it.
      bool found = !c.found;
      EXPECT_EQ(page.FindInPage(*order, key.data(), &found), c.in_page);
      EXPECT_EQ(found, c.found);
      found = !c.found;
      EXPECT_EQ(page.FindInsertPosition(*order, key.data(), &found), c.insert_position);
      EXPECT_EQ(found, c.found);
      std::int64_t position = 100;
      EXPECT_EQ(page.FindNearest(*order, key.data(), true, &position), c.nearest_forward);
      // The position passed in goes up by the entry's index minus 1. A forward hit on entry 3
      // turns 100 into 102.
      EXPECT_EQ(position, 100 + c.nearest_forward - 1);
      EXPECT_EQ(page.FindNearest(*order, key.data(), false, nullptr), c.nearest_backward);
    }
  }
}
// Insert positions on pages of every size up to 70 entries (even keys 2..2n),
// for targets equal to each entry and between each pair: the position is
// the number of entries not above the target, whatever the order.
TEST(PageSearch, InsertPositionCountsTheEntriesNotAboveAtEverySize) {
  const TBinaryKeyOrder ascending(4, false);
  const TBinaryKeyOrder descending(4, true);
  const TOpaqueOrder opaque(4);
  for (const TBinaryKeyOrder* binary : {&ascending, &descending}) {
    const bool down = binary == &descending;
    for (const TKeyOrder* order :
         {static_cast<const TKeyOrder*>(binary), static_cast<const TKeyOrder*>(&opaque)}) {
      // `TOpaqueOrder` only compares in ascending `memcmp` order, so it is skipped for the
      // descending pages.
      if (down && order == &opaque) continue;
      for (std::uint32_t n = 1; n <= 70; ++n) {
        TPage page = MakePage(4, true, idx::kCompressNone, idx::kPageLeaf);
        for (std::uint32_t i = 1; i <= n; ++i) {
          const std::uint32_t v = down ? 2 * (n + 1 - i) : 2 * i;
          page.InsertEntry(page.Count() + 1, IntKey(v).data(), 1, 1);
        }
        for (std::uint32_t target = 1; target <= 2 * n + 1; ++target) {
          SCOPED_TRACE(testing::Message() << "n " << n << " target " << target << " down " << down);
          // Descending, the entries 2n, 2n-2, ... are not above `target`
          // while they are >= it.
          const int expected = static_cast<int>(down ? n - (target - 1) / 2 : target / 2);
          // Odd targets fall between entries and even targets match one, so the flag starts
          // opposite to what is expected.
          bool found = target % 2 != 0;
          EXPECT_EQ(page.FindInsertPosition(*order, IntKey(target).data(), &found), expected);
          EXPECT_EQ(found, target % 2 == 0);
        }
      }
    }
  }
}

// Keys of whole words with long shared prefixes (bytes drawn mostly as 0,
// so neighbours agree in their first words and differ late), in both
// orders: every search gives the count of entries not above the target
// that a linear scan gives, for the entries themselves and for keys between.
TEST(PageSearch, KeysSharingLeadingWordsAreFoundAsByALinearScan) {
  // A fixed seed makes the keys, and any failure, the same on every run.
  std::mt19937 rng(20261216);
  for (const int k : {8, 13, 16, 29, 54}) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(testing::Message() << "k " << k << " descending " << descending);
      const TBinaryKeyOrder order(k, descending);
      const auto random_key = [&] {
        Bytes key(static_cast<std::size_t>(k));
        // Each byte is zero unless a 1-in-8 draw gives 0..2. Most keys therefore agree over their
        // leading words, and duplicates are possible.
        for (std::uint8_t& b : key) b = rng() % 8 == 0 ? static_cast<std::uint8_t>(rng() % 3) : 0;
        return key;
      };
      std::vector<Bytes> keys;
      TPage page = MakePage(k, true, idx::kCompressNone, idx::kPageLeaf);
      // Wide keys lower the page capacity, so the entry count is capped at whichever is smaller,
      // the capacity or 60.
      const int n = std::min(page.Capacity(), 60);
      for (int i = 0; i < n; ++i) keys.push_back(random_key());
      std::sort(keys.begin(), keys.end(), [&order](const Bytes& a, const Bytes& b) {
        return order.Compare(a.data(), b.data()) < 0;
      });
      for (const Bytes& key : keys) page.InsertEntry(page.Count() + 1, key.data(), 1, 1);
      std::vector<Bytes> targets = keys;
      for (int i = 0; i < 200; ++i) targets.push_back(random_key());
      for (const Bytes& target : targets) {
        // The linear scan gives the expected count of entries not above the target and whether any
        // entry equals it.
        int not_above = 0;
        bool equal = false;
        for (const Bytes& key : keys) {
          const int c = order.Compare(key.data(), target.data());
          not_above += c <= 0 ? 1 : 0;
          equal = equal || c == 0;
        }
        bool found = !equal;
        const int position = page.FindInsertPosition(order, target.data(), &found);
        EXPECT_EQ(found, equal);
        if (equal) {
          // Equal keys may repeat: any of them is a match.
          ASSERT_GE(position, 1);
          EXPECT_EQ(order.Compare(page.Key(position), target.data()), 0);
        } else {
          EXPECT_EQ(position, not_above);
        }
      }
    }
  }
}

TEST(PageSearch, DescendingOrderReversesTheSearch) {
  TPage page = MakePage(4, true, idx::kCompressNone, idx::kPageLeaf);
  for (std::uint32_t v : {30u, 20u, 10u})
    page.InsertEntry(page.Count() + 1, IntKey(v).data(), 1, 1);
  const TBinaryKeyOrder order(4, true);
  bool found = false;
  EXPECT_EQ(page.FindInPage(order, IntKey(20).data(), &found), 2);
  EXPECT_TRUE(found);
  // Under a descending order, 40 comes before 30, so no entry is at or before it and the result is
  // 0. For 15, the entries 30 and 20 are not above it, so the result is 2.
  EXPECT_EQ(page.FindInsertPosition(order, IntKey(40).data()), 0);
  EXPECT_EQ(page.FindInsertPosition(order, IntKey(15).data()), 2);
}

TEST(PageSearch, InteriorSearchReportsNoMatchAndAddsCounts) {
  TPage page = MakePage(4, true, idx::kCompressNone, idx::kPageInterior);
  page.InsertEntry(1, IntKey(10).data(), 7, 5);
  page.InsertEntry(2, IntKey(20).data(), 8, 6);
  page.InsertEntry(3, IntKey(30).data(), 9, 7);
  // The counts 5 + 6 + 7 make 18; the entries before entry 3 hold 5 + 6 = 11.
  EXPECT_EQ(page.PageTotal(), 18);
  EXPECT_EQ(page.CountBefore(3), 11);
  const TBinaryKeyOrder order(4, false);
  bool found = true;
  std::int64_t position = 0;
  EXPECT_EQ(page.FindNearest(order, IntKey(20).data(), true, &position, &found), 2);
  EXPECT_FALSE(found) << "only leaves report a match";
  // On an interior page the position grows by the counts before the chosen entry, here 5 for entry
  // 2, not by its index as on a leaf.
  EXPECT_EQ(position, 5);
  // For 25 a leaf would move forward to entry 3, but an interior page keeps entry 2, the last
  // entry not above the target.
  EXPECT_EQ(page.FindNearest(order, IntKey(25).data(), true, &position), 2)
      << "interior pages never move forward";
}

TEST(PageSearch, EmptyPageRaisesIndexCorrupt) {
  TPage page = MakePage(4, true, idx::kCompressNone, idx::kPageLeaf);
  const TBinaryKeyOrder order(4, false);
  const Bytes key = IntKey(1);
  // Every search on a page with no entries raises `TARN_INDEXCORRUPT`, and `CodeOf` catches it and
  // returns its code.
  EXPECT_EQ(CodeOf([&] { page.FindInPage(order, key.data()); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { page.FindInsertPosition(order, key.data()); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { page.FindNearest(order, key.data(), true, nullptr); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { page.ConsecutiveRecords(1, true, 5); }), TARN_INDEXCORRUPT);
}

TEST(PageSearch, ConsecutiveRecordsFollowsRunsOfRecordNumbers) {
  TPage page = MakePage(4, true, idx::kCompressNone, idx::kPageLeaf);
  // The appended records give the run 5, 6, 7, then 9 and 8, which do not follow on from it.
  const std::int32_t records[] = {5, 6, 7, 9, 8};
  for (std::int32_t r : records) {
    page.InsertEntry(page.Count() + 1, IntKey(static_cast<std::uint32_t>(r * 10)).data(), r, 1);
  }
  struct Case {
    int pos;
    bool forward;
    int limit;
    int expected;
  };
  // From entry 1 forward the run 5, 6, 7 gives 3, or 2 when capped by the limit. Going backward
  // from entry 3 reads 7, 6, 5. Entry 4 holds 9, which is followed by 8 and preceded by 7, so the
  // count is 1 either way.
  for (const Case& c : {Case{1, true, 10, 3}, Case{1, true, 2, 2}, Case{3, false, 10, 3},
                        Case{4, true, 10, 1}, Case{4, false, 10, 1}, Case{3, false, 2, 2}}) {
    EXPECT_EQ(page.ConsecutiveRecords(c.pos, c.forward, c.limit), c.expected)
        << "pos " << c.pos << " forward " << c.forward << " limit " << c.limit;
  }
}

// --- damaged pages ------------------------------------------------------------------

struct DamageCase {
  // The trace label for the case.
  const char* name;
  // The key length the page is configured with.
  int k;
  // Whether the page is configured for a unique index.
  bool unique;
  // The compression mode the page is configured with.
  std::uint8_t mode;
  std::function<void(std::uint8_t*)> damage;  // applied to an empty page buffer
};

// Writes only the type, entry count and used bytes; the rest of the buffer stays zero unless a
// case sets it.
void Header(std::uint8_t* b, std::uint8_t type, std::uint16_t count, std::uint16_t used) {
  b[idx::kPgType] = type;
  StoreU16(b + idx::kPgEntryCount, count);
  StoreU16(b + idx::kPgUsedBytes, used);
}

TEST(PageDamage, ImpossiblePagesRaiseIndexCorrupt) {
  const DamageCase cases[] = {
      {"unknown page type", 8, true, 0, [](std::uint8_t* b) { Header(b, 5, 1, 0); }},
      {"leaf count above capacity", 8, true, 0,
       [](std::uint8_t* b) { Header(b, idx::kPageLeaf, 341, 0); }},
      {"interior count above capacity", 8, true, 0,
       [](std::uint8_t* b) { Header(b, idx::kPageInterior, 256, 0); }},
      {"compressed count beyond any coding", 4, true, 1,
       [](std::uint8_t* b) { Header(b, idx::kPageLeaf, 65535, 4083); }},
      {"used bytes beyond the payload", 8, true, 1,
       [](std::uint8_t* b) { Header(b, idx::kPageLeaf, 1, 4084); }},
      {"entries beyond the used bytes", 8, true, 1,
       [](std::uint8_t* b) { Header(b, idx::kPageLeaf, 1, 3); }},
      {"used bytes beyond the entries", 8, true, 1,
       [](std::uint8_t* b) {
         // One all-zero 8-byte entry in duplicate-bytes mode takes 1 + 8 + 4 = 13 bytes, so 20
         // used bytes leaves 7 that belong to no entry.
         Header(b, idx::kPageLeaf, 1, 20);  // one entry takes 13
       }},
      {"first entry with a shared prefix", 8, true, 1,
       [](std::uint8_t* b) {
         // The first entry has no entry before it to share a prefix with, so a prefix of 1 cannot
         // be decoded.
         Header(b, idx::kPageLeaf, 1, 12);
         b[idx::kPgEntries] = 1;
       }},
      {"shared prefix longer than the key", 8, true, 1,
       [](std::uint8_t* b) {
         // The second entry starts after the first entry's 13 bytes, and its prefix of 9 is longer
         // than the 8-byte key.
         Header(b, idx::kPageLeaf, 2, 13 + 5);
         b[idx::kPgEntries + 13] = 9;
       }},
      {"trailing zeros longer than the key", 8, true, 2,
       [](std::uint8_t* b) {
         // In trailing-bytes mode the first byte is the zero count, and 9 is more than the 8-byte
         // key.
         Header(b, idx::kPageLeaf, 1, 5);
         b[idx::kPgEntries] = 9;
       }},
      {"trailing zeros over the identity", 10, false, 3,
       [](std::uint8_t* b) {
         // Full mode with k = 10 and a non-unique index: the first byte is the prefix (0) and the
         // second the zero count. The zero count may cover at most the 6 field bytes, not the 4
         // identity bytes.
         Header(b, idx::kPageLeaf, 1, 10);
         b[idx::kPgEntries + 1] = 7;  // p 0, s 7 > k - 4
       }},
      {"negative interior count", 4, true, 0,
       [](std::uint8_t* b) {
         // For k = 4 an interior entry holds the key at offset 0, the record at 4 and the count at
         // 8.
         Header(b, idx::kPageInterior, 1, 0);
         StoreI32(b + idx::kPgEntries + 8, -1);
       }},
      {"negative sibling link", 4, true, 0,
       [](std::uint8_t* b) {
         Header(b, idx::kPageLeaf, 0, 0);
         StoreI32(b + idx::kPgNext, -5);
       }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, idx::kPageSize> bytes{};
    c.damage(bytes.data());
    // The page is configured as a leaf, but `Decode` takes the page type from the bytes, so the
    // interior and unknown-type cases are judged by what the header holds.
    TPage page = MakePage(c.k, c.unique, c.mode, idx::kPageLeaf);
    EXPECT_EQ(CodeOf([&] { page.Decode(bytes.data()); }), TARN_INDEXCORRUPT);
  }
}

TEST(PageDamage, KeyLengthOutsideTheFormatIsRefused) {
  TPage page;
  // Key lengths 0 and one above `kMaxKeyLength` are refused when the page is configured, before
  // any decoding.
  for (int k : {0, idx::kMaxKeyLength + 1}) {
    EXPECT_EQ(CodeOf([&] { page.Configure(TPageSettings{.key_length = k}); }), TARN_INDEXCORRUPT);
  }
  // Compression modes run from 0 to 3, so 4 is refused.
  EXPECT_EQ(CodeOf([&] { page.Configure(TPageSettings{.key_length = 8, .compression = 4}); }),
            TARN_INDEXCORRUPT);
}

}  // namespace
}  // namespace tarn
