// The saved-page format of the band report engine: a page is a list of
// drawing items placed in micrometres on a page of a given size. Pages are
// plain data (no Qt), so that page files can be read, cut and merged
// without a paint device, and so that the reader can be fuzzed on its own.
// docs/formats/page_file.md describes the bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnvik::report {

// A page file or page image that cannot be trusted: too short, a count or
// length that runs past the end, an unknown item kind. The message names
// what is wrong.
class EPageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPageItemKind : std::uint8_t {
  Text = 1,      // text in a box, with alignment and word-wrap flags
  Line = 2,      // a straight line from (x, y) to (x + width, y + height)
  Picture = 3,   // an encoded image (PNG) stretched to the box
  RichText = 4,  // HTML laid out to the box's width
};

// Font styles of a text item, as bits.
inline constexpr std::uint8_t kFontBold = 1;
inline constexpr std::uint8_t kFontItalic = 2;

struct TPageItem {
  TPageItemKind kind = TPageItemKind::Text;
  // Box in micrometres from the page's top left corner; for a line the
  // start point and the extent.
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::uint32_t flags = 0;            // text: Qt alignment and wrap flags; line: pen width in µm
  std::string fontFamily;             // text and rich text
  std::uint32_t fontCentiPoints = 0;  // font size in 1/100 pt
  std::uint8_t fontStyle = 0;         // kFontBold | kFontItalic
  std::string data;                   // UTF-8 text, HTML, or the picture's encoded bytes
};

struct TReportPage {
  std::int32_t widthUm = 210000, heightUm = 297000;
  std::vector<TPageItem> items;
};

using TPageList = std::vector<TReportPage>;

// One page to bytes and back. decodePage checks every length and count
// against the bytes it has and throws EPageFileError on anything wrong.
std::string encodePage(const TReportPage& page);
TReportPage decodePage(const std::string& bytes);

}  // namespace tarnvik::report
