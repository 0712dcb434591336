/*
 * Encodes one page to bytes and decodes it back, field for field in the same order. The decoder
 * checks each count and length against the bytes it has and refuses sizes, kinds and font sizes
 * outside fixed bounds, so a damaged image throws EPageFileError rather than allocating or reading
 * past its end.
 */
#include "app/report/page_format.h"

#include "app/report/byte_io.h"

namespace tarnvik::report {
namespace {

// The smallest encoded item: kind, four coordinates, flags, font family
// length, font size, style and data length.
constexpr std::size_t kMinItemBytes = 1 + 4 * 4 + 4 + 4 + 4 + 1 + 4;
// Page width and height in micrometres are refused above this bound, and at zero or below.
constexpr std::int32_t kMaxPageUm = 10'000'000;  // 10 m: larger is damage

}  // namespace

std::string encodePage(const TReportPage& page) {
  TByteWriter w;
  w.i32(page.widthUm);
  w.i32(page.heightUm);
  // Each item is written in the order decodePage reads it; changing one side alone breaks every
  // saved page.
  w.u32(static_cast<std::uint32_t>(page.items.size()));
  for (const TPageItem& item : page.items) {
    w.u8(static_cast<std::uint8_t>(item.kind));
    w.i32(item.x);
    w.i32(item.y);
    w.i32(item.width);
    w.i32(item.height);
    w.u32(item.flags);
    w.bytes(item.fontFamily);
    w.u32(item.fontCentiPoints);
    w.u8(item.fontStyle);
    w.bytes(item.data);
  }
  return std::move(w.str());
}

TReportPage decodePage(const std::string& bytes) {
  TByteReader r(bytes, 0, "page image");
  TReportPage page;
  page.widthUm = r.i32();
  page.heightUm = r.i32();
  if (page.widthUm <= 0 || page.heightUm <= 0 || page.widthUm > kMaxPageUm ||
      page.heightUm > kMaxPageUm)
    throw EPageFileError("page image has an impossible page size");
  std::uint32_t count = r.u32();
  // With kMinItemBytes at 34, a page with 100 bytes left after its count can hold at most 2 items,
  // so a larger count is refused before reserve.
  if (count > r.left() / kMinItemBytes)
    throw EPageFileError("page image claims more items than its bytes hold");
  page.items.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    TPageItem item;
    std::uint8_t kind = r.u8();
    // Only the four kinds of TPageItemKind, 1 to 4, are accepted.
    if (kind < 1 || kind > 4) throw EPageFileError("page image has an unknown item kind");
    item.kind = static_cast<TPageItemKind>(kind);
    item.x = r.i32();
    item.y = r.i32();
    item.width = r.i32();
    item.height = r.i32();
    item.flags = r.u32();
    item.fontFamily = r.bytes();
    item.fontCentiPoints = r.u32();
    item.fontStyle = r.u8();
    item.data = r.bytes();
    // 100000 centipoints is 1000 pt; larger sizes are refused.
    if (item.fontCentiPoints > 100'000)
      throw EPageFileError("page image has an impossible font size");
    page.items.push_back(std::move(item));
  }
  if (r.left() != 0) throw EPageFileError("page image has bytes after its last item");
  return page;
}

}  // namespace tarnvik::report
