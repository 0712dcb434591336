/*
 * Converts text between UTF-8 and the single-byte Windows code page a language id maps to, through
 * an ICU converter that stops at the first character it cannot map. ByteOf encodes one code point
 * as exactly one byte. FromUtf8 builds on it, and ToUtf8 decodes byte by byte; both name `what`
 * and the offending character or byte in the TMaintenanceError they raise. The constructor marks
 * the low bytes the code page maps to themselves, so FromUtf8 copies runs of them unchanged.
 * ToUtf8Lenient never fails.
 */
#include "engine/maintenance/text_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <vector>

#include "engine/lib/locales.h"
#include "engine/maintenance/maintenance_error.h"

namespace tarn::maintenance {
namespace {

// Gives at least four hex digits: 0xE9 gives "U+00E9" and 0x1F600 gives "U+1F600".
std::string CodePointText(UChar32 c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

std::string ByteText(unsigned char b) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", b);
  return buffer;
}

// A code point above 0xFFFF is passed as a surrogate pair, anything else as one unit. u_strToUTF8
// then writes at most the four bytes the buffer holds.
void AppendUtf8(std::string& out, UChar32 c) {
  char buffer[4];
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  const UChar units[2] = {U16_LEAD(c), U16_TRAIL(c)};
  const UChar single = static_cast<UChar>(c);
  if (c > 0xFFFF) {
    u_strToUTF8(buffer, sizeof buffer, &length, units, 2, &status);
  } else {
    u_strToUTF8(buffer, sizeof buffer, &length, &single, 1, &status);
  }
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

TTextCodec::TTextCodec(std::uint16_t language_id) : code_page_(AnsiCodePage(language_id)) {
  // AnsiCodePage answers 0 when the language id has no code page.
  if (code_page_ == 0) {
    throw TMaintenanceError(
        kExitFailed, "language id " + std::to_string(language_id) + " has no known code page");
  }
  UErrorCode status = U_ZERO_ERROR;
  // Code page 1252, for example, gives the ICU converter name "windows-1252".
  converter_ = ucnv_open(("windows-" + std::to_string(code_page_)).c_str(), &status);
  if (U_FAILURE(status) || converter_ == nullptr) {
    throw TMaintenanceError(kExitFailed, "no converter for code page " +
                                             std::to_string(code_page_) + " on this system");
  }
  status = U_ZERO_ERROR;
  // The status is reset so the open's result is not carried on. The STOP callbacks turn unmappable
  // or illegal input into a failing status instead of a substitute character.
  ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // Most text is ASCII: the characters the code page keeps as their own byte
  // are copied without a converter call.
  for (std::size_t c = 1; c < ascii_same_.size(); ++c) {
    try {
      // A character the code page cannot store throws from ByteOf, and it is marked false rather
      // than aborting construction.
      ascii_same_[c] = ByteOf(static_cast<std::int32_t>(c), {}) == static_cast<char>(c);
    } catch (const TMaintenanceError&) {
      ascii_same_[c] = false;
    }
  }
}

TTextCodec::~TTextCodec() { ucnv_close(converter_); }

// The converter is reset first so no state from an earlier call leaks in, and the call flushes.
// Output of any length other than one byte counts as a failure, so multi-byte encodings are
// refused.
char TTextCodec::ByteOf(std::int32_t code_point, std::string_view what) const {
  const UChar32 c = code_point;
  UChar units[2];
  int32_t count = 0;
  U16_APPEND_UNSAFE(units, count, c);
  char bytes[8];
  char* target = bytes;
  const UChar* source = units;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(converter_);
  ucnv_fromUnicode(converter_, &target, bytes + sizeof bytes, &source, units + count, nullptr, true,
                   &status);
  const std::size_t length = static_cast<std::size_t>(target - bytes);
  if (U_FAILURE(status) || length != 1) {
    throw TMaintenanceError(kExitFailed, std::string(what) + ": the character " + CodePointText(c) +
                                             " cannot be stored in code page " +
                                             std::to_string(code_page_));
  }
  return bytes[0];
}

std::string TTextCodec::FromUtf8(std::string_view utf8, std::string_view what) const {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // A run of characters the code page keeps as their own byte is copied
    // in one go.
    std::size_t run = i;
    while (run < utf8.size()) {
      const auto byte = static_cast<unsigned char>(utf8[run]);
      // A zero byte, or any byte beyond the table, ends the run. It then goes through U8_NEXT,
      // where zero raises its own error.
      if (byte == 0 || byte >= ascii_same_.size() || !ascii_same_[byte]) break;
      ++run;
    }
    if (run > i) {
      out.append(utf8.data() + i, run - i);
      i = run;
      continue;
    }
    UChar32 c = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    auto index = static_cast<int32_t>(i);
    // U8_NEXT advances index past the whole sequence and sets c negative for malformed UTF-8.
    U8_NEXT(s, index, static_cast<int32_t>(utf8.size()), c);
    if (c < 0) throw TMaintenanceError(kExitFailed, std::string(what) + " is not valid UTF-8");
    if (c == 0) throw TMaintenanceError(kExitFailed, std::string(what) + " holds a zero character");
    i = static_cast<std::size_t>(index);
    out.push_back(ByteOf(c, what));
  }
  return out;
}

// Each byte is decoded on its own, so the code page is treated as single-byte. A result that is
// not exactly one UTF-16 unit, or that is U+FFFD, means the byte has no character.
std::string TTextCodec::ToUtf8(std::string_view bytes, std::string_view what) const {
  std::string out;
  for (const char byte : bytes) {
    UChar unit[4];
    UChar* target = unit;
    const char* source = &byte;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter_);
    ucnv_toUnicode(converter_, &target, unit + 4, &source, &byte + 1, nullptr, true, &status);
    if (U_FAILURE(status) || target - unit != 1 || unit[0] == 0xFFFD) {
      throw TMaintenanceError(kExitFailed, std::string(what) + ": the byte " +
                                               ByteText(static_cast<unsigned char>(byte)) +
                                               " is no character of code page " +
                                               std::to_string(code_page_));
    }
    AppendUtf8(out, unit[0]);
  }
  return out;
}

std::string TTextCodec::ToUtf8Lenient(std::string_view bytes) const {
  std::string out;
  for (const char byte : bytes) {
    try {
      // A byte that fails, say 0xB3, is written as the four characters \xB3 instead of raising.
      out += ToUtf8(std::string_view(&byte, 1), {});
    } catch (const TMaintenanceError&) {
      out += "\\x" + ByteText(static_cast<unsigned char>(byte)).substr(2);
    }
  }
  return out;
}

}  // namespace tarn::maintenance
