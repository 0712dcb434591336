// Byte layout of the index file (".IDX"): the 4096-byte header with its 33
// index descriptors, and the 4096-byte pages of the counted B+-trees. All
// integers are little-endian. docs/formats/index_file.md describes the same
// layout in prose; this header is the one place the code takes it from.
//
// File:   page 0 = header at offset 0; page n (n >= 1) at offset n * 4096.
// Header: see kHdr* below; descriptor for slot s at kHdrDescriptors + 120 * s.
// Page:   13-byte page header (kPg*), then 4083 bytes of entries, zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::idx {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kHeaderSize = 4096;
inline constexpr std::uint8_t kFormatVersion = 5;

// Index slots.
inline constexpr int kPrimarySlot = 0;
inline constexpr int kFirstSecondarySlot = 1;
inline constexpr int kMaxSecondaryIndexes = 30;
inline constexpr int kDeletedSlot = 31;  // "Sys Deleted": every record slot
inline constexpr int kTextSlot = 32;     // "Sys Text": the full-text word index
inline constexpr int kSlotCount = 33;

// Header offsets.
inline constexpr std::size_t kHdrChangeCounter = 0;     // int32, +1 at every header write
inline constexpr std::size_t kHdrVersion = 8;           // uint8, always 5
inline constexpr std::size_t kHdrNextPage = 9;          // int32, pages in the file + 1
inline constexpr std::size_t kHdrSecondaryCount = 13;   // uint8, secondary descriptors in use
inline constexpr std::size_t kHdrDescriptors = 14;      // 33 descriptors of 120 bytes
inline constexpr std::size_t kHdrRecordCount = 3974;    // int32, live records of the table
inline constexpr std::size_t kHdrPrimaryAbsent = 3978;  // uint8, table has no primary key
inline constexpr std::size_t kHdrChangedFlag = 3979;    // uint8, header-changed flag when written

// Index descriptor (120 bytes) offsets.
inline constexpr std::size_t kDescSize = 120;
inline constexpr std::size_t kDescName = 0;         // short string of 30
inline constexpr std::size_t kDescKeyLength = 31;   // uint16
inline constexpr std::size_t kDescDescending = 33;  // uint8, whole index
inline constexpr std::size_t kDescCaseInsensitive = 34;
inline constexpr std::size_t kDescUnique = 35;
inline constexpr std::size_t kDescCompression = 36;      // uint8, 0..3
inline constexpr std::size_t kDescFieldCount = 37;       // uint8, 0..16
inline constexpr std::size_t kDescFieldDescending = 38;  // uint8[16]
inline constexpr std::size_t kDescFieldNumbers = 54;     // uint16[16]
inline constexpr std::size_t kDescRoot = 86;             // int32, 0 when empty
inline constexpr std::size_t kDescFreeHead = 90;         // int32, 0 when empty
inline constexpr std::size_t kDescRebuildPending = 94;   // uint8
inline constexpr std::size_t kDescReserved95 = 95;       // 1 byte
inline constexpr std::size_t kDescRawChain = 96;         // int32 (slot 32 only)
inline constexpr std::size_t kDescNoCounts = 100;        // uint8
inline constexpr std::size_t kDescTemporary = 101;       // uint8, never on disk
inline constexpr std::size_t kDescReservedTail = 102;    // 18 bytes

inline constexpr std::size_t kMaxIndexNameLength = 30;
inline constexpr int kMaxKeyFields = 16;
inline constexpr int kMaxKeyWidth = 522;  // sum over key fields of (key size + 1)
inline constexpr int kIdentityBytes = 4;  // record identity suffix of non-unique keys
inline constexpr int kMaxKeyLength = kMaxKeyWidth + kIdentityBytes;

// Leaf compression modes (descriptor offset 36).
inline constexpr std::uint8_t kCompressNone = 0;        // "NONE"
inline constexpr std::uint8_t kCompressDupBytes = 1;    // "DUPBYTE"
inline constexpr std::uint8_t kCompressTrailBytes = 2;  // "TRAILBYTE"
inline constexpr std::uint8_t kCompressFull = 3;        // "FULL"

// Page header offsets.
inline constexpr std::size_t kPgType = 0;        // uint8, see page types
inline constexpr std::size_t kPgEntryCount = 1;  // uint16, 0 for a free page
inline constexpr std::size_t kPgPrev = 3;        // int32, previous sibling
inline constexpr std::size_t kPgNext = 7;        // int32, next sibling / free / raw link
inline constexpr std::size_t kPgUsedBytes = 11;  // uint16, compressed leaves only
inline constexpr std::size_t kPgEntries = 13;
inline constexpr std::size_t kPgPayload = kPageSize - kPgEntries;  // 4083

// Page types.
inline constexpr std::uint8_t kPageRootInterior = 0;
inline constexpr std::uint8_t kPageInterior = 1;
inline constexpr std::uint8_t kPageLeaf = 2;
inline constexpr std::uint8_t kPageRootLeaf = 3;
inline constexpr std::uint8_t kPageRaw = 4;

// Limits of page numbers and of the file.
inline constexpr std::int32_t kMaxPageNumber = 2000000000;
inline constexpr std::int64_t kMaxFileBytes = 4000000000;
// Deepest tree a path may describe.
inline constexpr int kMaxTreeDepth = 64;

// The two system indexes every new header carries.
inline constexpr const char* kDeletedIndexName = "Sys Deleted";
inline constexpr std::uint16_t kDeletedKeyLength = 5;
inline constexpr const char* kTextIndexName = "Sys Text";
inline constexpr std::uint16_t kTextKeyLength = 68;

}  // namespace tarn::idx
