// Page files: the saved pages of a report run.
//
//   offset  size  field
//   0       8     magic "TVKPAGES"
//   8       4     page count, int32 little-endian
//   12      4     format version, int32 little-endian (1)
//   16      112   zero
//   128     ...   per page: byte length (uint32 LE), then the page image
//
// Readers check the magic, the version, the count and every length before
// they trust them; a damaged or hostile file throws EPageFileError.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/report/page_format.h"

namespace tarnvik::report {

inline constexpr std::size_t kPageFileHeaderSize = 128;
inline constexpr std::size_t kPageFileCountOffset = 8;
inline constexpr std::size_t kPageFileVersionOffset = 12;
inline constexpr std::int32_t kPageFileVersion = 1;
inline constexpr char kPageFileMagic[8] = {'T', 'V', 'K', 'P', 'A', 'G', 'E', 'S'};
// Larger files are refused before they are read into memory.
inline constexpr std::size_t kPageFileMaxBytes = std::size_t{1} << 30;

// Result codes of mergePageFiles.
inline constexpr int kMergeOk = 0;
inline constexpr int kMergeNoTarget = -1;
inline constexpr int kMergeNoList = -2;
inline constexpr int kMergeEmptyList = -3;

std::string encodePageFile(const TPageList& pages);
TPageList decodePageFile(const std::string& bytes);

// Whole files. loadPageFile throws EPageFileError when the file cannot be
// read or is damaged; savePageFile when it cannot be written.
TPageList loadPageFile(const std::string& path);
void savePageFile(const std::string& path, const TPageList& pages);

// Copies the pages from..to (1-based, inclusive) of source into target, in
// order; from 0 takes every page. A range outside the document gives a file
// of no pages. Answers true; a damaged source or an unwritable target throws.
bool extractPageRange(const std::string& source, const std::string& target, int from, int to);

// Appends all pages of every file in `files`, in list order, into target.
// Answers kMergeNoTarget for an empty target name, kMergeNoList for no list,
// kMergeEmptyList for an empty list, else kMergeOk; a damaged member file
// throws and target is not written.
int mergePageFiles(const std::string& target, const std::vector<std::string>* files);

}  // namespace tarnvik::report
