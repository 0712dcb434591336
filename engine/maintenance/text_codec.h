// Conversion between UTF-8 (the command line, CSV and JSON) and the bytes
// of a table's code page: the Windows ANSI code page of the table's
// language (locales.h AnsiCodePage; language id 0 is Windows-1252),
// converted with ICU.
//
// Nothing is ever replaced silently: a character the code page cannot hold,
// a byte that is no character of the code page, and input that is not
// valid UTF-8 raise TMaintenanceError (exit 1) naming what was converted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace tarn::maintenance {

class TTextCodec {
 public:
  // Raises TMaintenanceError when the language has no known code page or ICU has
  // no converter for it.
  explicit TTextCodec(std::uint16_t language_id);
  ~TTextCodec();
  TTextCodec(const TTextCodec&) = delete;
  TTextCodec& operator=(const TTextCodec&) = delete;

  int CodePage() const noexcept { return code_page_; }

  // UTF-8 to table bytes. `what` names the text in messages ("field name
  // 'Größe'"). Zero characters are refused as well: table text ends at one.
  std::string FromUtf8(std::string_view utf8, std::string_view what) const;
  // Table bytes to UTF-8.
  std::string ToUtf8(std::string_view bytes, std::string_view what) const;
  // Table bytes to UTF-8 for messages: a byte that is no character becomes
  // "\xNN" instead of an error.
  std::string ToUtf8Lenient(std::string_view bytes) const;

 private:
  // Converts one code point to its single byte; raises as FromUtf8 does.
  char ByteOf(std::int32_t code_point, std::string_view what) const;

  int code_page_;
  UConverter* converter_;
  // Per ASCII character: the code page stores it as the same byte, so it
  // needs no conversion (true for the ANSI code pages, checked at creation).
  std::array<bool, 128> ascii_same_{};
};

}  // namespace tarn::maintenance
