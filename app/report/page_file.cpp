/*
 * Turns lists of pages into page files and back, and cuts and joins whole files on disk.
 * encodePageFile writes the 128-byte header and then each page length-prefixed, using encodePage
 * for the page bytes; decodePageFile checks the header, then hands each length-prefixed slice to
 * decodePage. loadPageFile and savePageFile wrap these with file reading and writing.
 * extractPageRange and mergePageFiles build on load and save, so they refuse the same damage.
 */
#include "app/report/page_file.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "app/report/byte_io.h"

namespace tarnvik::report {

std::string encodePageFile(const TPageList& pages) {
  TByteWriter w;
  // The header is built in place through the writer's string: magic, count, version, then zero
  // padding up to kPageFileHeaderSize, so page data always starts at byte 128.
  w.str().append(kPageFileMagic, sizeof kPageFileMagic);
  w.i32(static_cast<std::int32_t>(pages.size()));
  w.i32(kPageFileVersion);
  w.str().resize(kPageFileHeaderSize, '\0');
  for (const TReportPage& page : pages) w.bytes(encodePage(page));
  return std::move(w.str());
}

TPageList decodePageFile(const std::string& bytes) {
  // The size check comes before the magic compare, so a file shorter than the header is never read
  // past its end.
  if (bytes.size() < kPageFileHeaderSize) throw EPageFileError("page file header is cut short");
  if (bytes.compare(0, sizeof kPageFileMagic, kPageFileMagic, sizeof kPageFileMagic) != 0)
    throw EPageFileError("not a page file");
  TByteReader header(bytes, kPageFileCountOffset, "page file header");
  std::int32_t count = header.i32();
  std::int32_t version = header.i32();
  if (version != kPageFileVersion) throw EPageFileError("page file has an unknown version");
  // Each page takes at least its 4-byte length, so a count above that is
  // damage and is refused before anything is allocated for it.
  if (count < 0 || static_cast<std::size_t>(count) > (bytes.size() - kPageFileHeaderSize) / 4)
    throw EPageFileError("page file has an impossible page count");
  TByteReader r(bytes, kPageFileHeaderSize, "page file");
  TPageList pages;
  pages.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) pages.push_back(decodePage(r.bytes()));
  // Every page length has been consumed by now, so any bytes left over mean the file is damaged.
  if (r.left() != 0) throw EPageFileError("page file has bytes after its last page");
  return pages;
}

TPageList loadPageFile(const std::string& path) {
  // Opening at the end lets tellg give the file size before anything is read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw EPageFileError("cannot open page file " + path);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > kPageFileMaxBytes)
    throw EPageFileError("page file " + path + " is too large");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) throw EPageFileError("cannot read page file " + path);
  try {
    return decodePageFile(bytes);
  } catch (const EPageFileError& e) {
    // Re-throws with the path in front, so the message says which file is damaged.
    throw EPageFileError(path + ": " + e.what());
  }
}

void savePageFile(const std::string& path, const TPageList& pages) {
  std::string bytes = encodePageFile(pages);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
    throw EPageFileError("cannot write page file " + path);
}

bool extractPageRange(const std::string& source, const std::string& target, int from, int to) {
  TPageList pages = loadPageFile(source);
  TPageList taken;
  // i counts pages from 1. Example: from 2, to 3 on a five-page file takes pages 2 and 3; from
  // greater than to takes none.
  for (std::size_t i = 1; i <= pages.size(); ++i) {
    if (from == 0 || (from <= static_cast<long>(i) && static_cast<long>(i) <= to))
      taken.push_back(std::move(pages[i - 1]));
  }
  savePageFile(target, taken);
  return true;
}

int mergePageFiles(const std::string& target, const std::vector<std::string>* files) {
  if (target.empty()) return kMergeNoTarget;
  if (files == nullptr) return kMergeNoList;
  if (files->empty()) return kMergeEmptyList;
  TPageList merged;
  // Every member is loaded before savePageFile runs, so a throw from any load leaves target
  // unwritten.
  for (const std::string& file : *files) {
    TPageList pages = loadPageFile(file);
    for (TReportPage& page : pages) merged.push_back(std::move(page));
  }
  savePageFile(target, merged);
  return kMergeOk;
}

}  // namespace tarnvik::report
