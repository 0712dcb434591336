/*
 * Builds, once per process, the ICU resources for comparing single-byte text in a locale, and
 * caches them. A language id is mapped to its ANSI code page. That code page's 256 bytes are
 * decoded one by one into a UTF-16 table, and the byte-to-byte upper and lower case tables are
 * derived from it. The locale identifier is mapped to an ICU locale name, for which two collators
 * are opened: one at primary strength and one with the case level added. One process-wide cache
 * hands these objects out under a single mutex, and each thread also remembers its last locale
 * lookup. Compare decodes both texts through the table and passes them to the chosen collator.
 */
#include "engine/lib/locale_collation.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/lib/engine_error.h"
#include "engine/lib/locales.h"

namespace tarn {
namespace {

constexpr UChar kUndefinedBase = 0xF000;  // private use: one character per undefined byte
constexpr UChar kSubstitute = 0xFFFD;
// Compare decodes texts of up to this many bytes into stack buffers; longer texts go to heap
// vectors.
constexpr std::size_t kStackChars = 512;

// ICU names the Windows code pages this way, e.g. 1250 gives "windows-1250".
std::string ConverterName(int code_page) { return "windows-" + std::to_string(code_page); }

// Decodes every byte on its own. False when ICU has no converter.
bool DecodeCodePage(int code_page, std::array<UChar, 256>* to_unicode) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(ConverterName(code_page).c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return false;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // The converter is reset before each byte so that no state carries over. The stop callback turns
  // an undefined byte into an error instead of a substitute. A byte counts as defined only when it
  // yields exactly one UTF-16 unit other than U+FFFD. Any other byte, such as a lead byte that
  // needs a second byte, gets kUndefinedBase + b.
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    const char* source = &in;
    UChar out[4];
    UChar* target = out;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(converter);
    ucnv_toUnicode(converter, &target, out + 4, &source, &in + 1, nullptr, true, &error);
    const bool single = U_SUCCESS(error) && target - out == 1 && out[0] != kSubstitute;
    (*to_unicode)[b] = single ? out[0] : static_cast<UChar>(kUndefinedBase + b);
  }
  ucnv_close(converter);
  return true;
}

void BuildCaseTables(TCodePageTables* tables) {
  std::map<UChar, std::uint8_t> to_byte;
  // The bytes are walked downward, so when two bytes decode to the same character the lowest byte
  // wins.
  for (int b = 255; b >= 0; --b) to_byte[tables->to_unicode[b]] = static_cast<std::uint8_t>(b);
  for (int b = 0; b < 256; ++b) {
    const UChar c = tables->to_unicode[b];
    // A mapped character above U+FFFF, or one that no byte of the code page decodes to, leaves the
    // byte unchanged. For example, 'a' (0x61) upper-cases to 'A', which is found at 0x41.
    const auto map = [&](UChar32 mapped) {
      const auto it = mapped <= 0xFFFF ? to_byte.find(static_cast<UChar>(mapped)) : to_byte.end();
      return it == to_byte.end() ? static_cast<std::uint8_t>(b) : it->second;
    };
    tables->upper[b] = map(u_toupper(c));
    tables->lower[b] = map(u_tolower(c));
  }
}

// Returns null when ICU has no converter; the cache then keeps that null entry.
std::unique_ptr<TCodePageTables> BuildCodePageTables(int code_page) {
  auto tables = std::make_unique<TCodePageTables>();
  tables->code_page = code_page;
  if (!DecodeCodePage(code_page, &tables->to_unicode)) return nullptr;
  BuildCaseTables(tables.get());
  return tables;
}

// Both collators of a locale are opened here. All attribute calls share one status, so a failure
// in any of them closes the collator and returns null.
UCollator* OpenCollator(const char* locale, bool case_level, bool normalize) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  if (U_FAILURE(status) || collator == nullptr) return nullptr;
  ucol_setStrength(collator, UCOL_PRIMARY);
  ucol_setAttribute(collator, UCOL_CASE_LEVEL, case_level ? UCOL_ON : UCOL_OFF, &status);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (normalize) ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    return nullptr;
  }
  return collator;
}

// Process-wide cache. Entries are never removed, so pointers handed out stay
// valid for the life of the process; the cache itself is never destroyed so
// that no thread can see a freed entry during process exit.
class TCollationCache {
 public:
  const TCodePageTables* CodePage(int code_page) {
    std::lock_guard lock(mutex_);
    return CodePageLocked(code_page);
  }

  // A key that is already present returns its entry even when that entry is null. The entry is
  // created before Build runs, so a locale that failed to build is never retried for the life of
  // the process.
  const TLocaleCollation* Locale(std::uint16_t language_id, std::uint16_t sort_id) {
    const std::uint32_t key = MakeLocaleId(language_id, sort_id);
    std::lock_guard lock(mutex_);
    const auto it = locales_.find(key);
    if (it != locales_.end()) return it->second.get();
    std::unique_ptr<TLocaleCollation>& entry = locales_[key];
    entry = Build(language_id, sort_id);
    return entry.get();
  }

 private:
  // Kept separate from CodePage because Build runs with the mutex held and std::mutex is not
  // recursive, so calling CodePage there would deadlock. A code page that failed to load also
  // stays cached as null.
  const TCodePageTables* CodePageLocked(int code_page) {
    const auto it = code_pages_.find(code_page);
    if (it != code_pages_.end()) return it->second.get();
    std::unique_ptr<TCodePageTables>& entry = code_pages_[code_page];
    entry = BuildCodePageTables(code_page);
    return entry.get();
  }

  // Every failing step gives null: a language with no known code page, a code page with no
  // converter, an identifier ICU cannot name, a name that does not fit the buffer, or a collator
  // that will not open.
  std::unique_ptr<TLocaleCollation> Build(std::uint16_t language_id, std::uint16_t sort_id) {
    const int code_page = AnsiCodePage(language_id);
    if (code_page == 0) return nullptr;
    const TCodePageTables* tables = CodePageLocked(code_page);
    if (tables == nullptr) return nullptr;
    char locale[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getLocaleForLCID(MakeLocaleId(language_id, sort_id), locale, sizeof locale, &status);
    // A length equal to the capacity means the name was truncated or left without its terminator.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof locale)) {
      return nullptr;
    }
    // ICU answers an unknown sort id with the language's default order;
    // collating in it would silently differ from the order asked for.
    if (sort_id != kSortDefault && std::strstr(locale, "collation=") == nullptr) return nullptr;
    // Vietnamese text carries combining tone marks that need canonical ordering.
    const bool normalize = code_page == 1258;
    // If the second collator fails, the first one is closed here, because no TLocaleCollation owns
    // it yet.
    UCollator* primary = OpenCollator(locale, false, normalize);
    if (primary == nullptr) return nullptr;
    UCollator* case_level = OpenCollator(locale, true, normalize);
    if (case_level == nullptr) {
      ucol_close(primary);
      return nullptr;
    }
    return std::make_unique<TLocaleCollation>(language_id, sort_id, *tables, primary, case_level);
  }

  std::mutex mutex_;
  std::unordered_map<int, std::unique_ptr<TCodePageTables>> code_pages_;
  std::unordered_map<std::uint32_t, std::unique_ptr<TLocaleCollation>> locales_;
};

TCollationCache& Cache() {
  static TCollationCache* cache = new TCollationCache;
  return *cache;
}

// A text can be shorter than its buffer, because the first zero byte ends it. For example,
// "ab\0cd" with length 5 counts as 2.
std::size_t TextLength(const std::uint8_t* text, std::size_t length) {
  const void* zero = std::memchr(text, 0, length);
  return zero == nullptr ? length
                         : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - text);
}

// Produces one UTF-16 unit per byte, so the decoded text has exactly as many units as the input
// has bytes; Compare sizes its buffers on that basis.
void Decode(const TCodePageTables& tables, const std::uint8_t* text, std::size_t length,
            UChar* out) {
  for (std::size_t i = 0; i < length; ++i) out[i] = tables.to_unicode[text[i]];
}

}  // namespace

const TCodePageTables* FindCodePageTables(int code_page) { return Cache().CodePage(code_page); }

// Built once, on the first call, in a thread-safe static. Without an ICU windows-1252 converter,
// each byte decodes to the character with the same number (Latin-1), and the case tables are still
// derived through ICU. That fallback object is never freed.
const TCodePageTables& Windows1252Tables() {
  static const TCodePageTables* tables = [] {
    if (const TCodePageTables* found = FindCodePageTables(1252)) return found;
    auto* latin1 = new TCodePageTables;
    latin1->code_page = 1252;
    for (int b = 0; b < 256; ++b) latin1->to_unicode[b] = static_cast<UChar>(b);
    BuildCaseTables(latin1);
    return static_cast<const TCodePageTables*>(latin1);
  }();
  return *tables;
}

TLocaleCollation::TLocaleCollation(std::uint16_t language_id, std::uint16_t sort_id,
                                   const TCodePageTables& tables, UCollator* primary,
                                   UCollator* case_level)
    : language_id_(language_id),
      sort_id_(sort_id),
      tables_(tables),
      primary_(primary),
      case_level_(case_level) {}

TLocaleCollation::~TLocaleCollation() {
  ucol_close(primary_);
  ucol_close(case_level_);
}

int TLocaleCollation::Compare(const std::uint8_t* text1, std::size_t length1,
                              const std::uint8_t* text2, std::size_t length2,
                              bool case_insensitive) const {
  // Trimming first makes a text and the same text padded with zeros compare equal. Byte-identical
  // texts then return 0 without decoding or calling ICU.
  length1 = TextLength(text1, length1);
  length2 = TextLength(text2, length2);
  if (length1 == length2 && std::memcmp(text1, text2, length1) == 0) return 0;
  UChar stack1[kStackChars];
  UChar stack2[kStackChars];
  std::vector<UChar> heap1, heap2;
  UChar* chars1 = stack1;
  UChar* chars2 = stack2;
  // Only a text longer than the stack buffer costs a heap allocation.
  if (length1 > kStackChars) {
    heap1.resize(length1);
    chars1 = heap1.data();
  }
  if (length2 > kStackChars) {
    heap2.resize(length2);
    chars2 = heap2.data();
  }
  Decode(tables_, text1, length1, chars1);
  Decode(tables_, text2, length2, chars2);
  // A case-insensitive comparison uses the primary-strength collator; otherwise the collator with
  // the case level is used.
  const UCollationResult result =
      ucol_strcoll(case_insensitive ? primary_ : case_level_, chars1, static_cast<int32_t>(length1),
                   chars2, static_cast<int32_t>(length2));
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

// Bytes are mapped through the code page tables, so only case pairs that both exist in the code
// page change.
void TLocaleCollation::Upper(std::uint8_t* bytes, std::size_t length) const noexcept {
  for (std::size_t i = 0; i < length; ++i) bytes[i] = tables_.upper[bytes[i]];
}

void TLocaleCollation::Lower(std::uint8_t* bytes, std::size_t length) const noexcept {
  for (std::size_t i = 0; i < length; ++i) bytes[i] = tables_.lower[bytes[i]];
}

const TLocaleCollation* FindLocaleCollation(std::uint16_t language_id, std::uint16_t sort_id) {
  // Language id 0 compares by bytes and has no collation.
  if (language_id == kLanguageBinary) return nullptr;
  // Most threads work in one locale at a time: remember the last lookup.
  thread_local std::uint32_t last_key = 0;
  thread_local const TLocaleCollation* last = nullptr;
  const std::uint32_t key = MakeLocaleId(language_id, sort_id);
  if (last != nullptr && last_key == key) return last;
  const TLocaleCollation* found = Cache().Locale(language_id, sort_id);
  if (found != nullptr) {
    last_key = key;
    last = found;
  }
  return found;
}

// Also raises for language id 0, since FindLocaleCollation returns null for it.
const TLocaleCollation& GetLocaleCollation(std::uint16_t language_id, std::uint16_t sort_id) {
  const TLocaleCollation* found = FindLocaleCollation(language_id, sort_id);
  if (found == nullptr) RaiseEngineError(TARN_CANNOTLOADLDDRV);
  return *found;
}

}  // namespace tarn
