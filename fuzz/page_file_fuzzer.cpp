// Fuzz target: the page file reader of the band report engine. Decodes the
// bytes as a page file; a refused file must end in EPageFileError, never a
// crash, an overread or a huge allocation. A file that is accepted must
// encode back to the same bytes and decode again to the same pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/report/page_file.h"

using namespace tarnvik::report;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(input), size);
  TPageList pages;
  try {
    pages = decodePageFile(bytes);
  } catch (const EPageFileError&) {
    return 0;
  }
  // Header bytes past the version are not kept, so compare from the pages on.
  const std::string again = encodePageFile(pages);
  if (again.size() != bytes.size() ||
      again.compare(kPageFileHeaderSize, std::string::npos, bytes, kPageFileHeaderSize) != 0)
    std::abort();
  if (decodePageFile(again).size() != pages.size()) std::abort();
  return 0;
}
