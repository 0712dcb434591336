// Per-locale collation resources on ICU: the single-byte code page tables
// (decoding to UTF-16 and byte-to-byte case mapping) and the two collators of
// a locale. They are costly to build, so each is built once per process at
// first use and kept until the process ends.
//
// ICU strengths. The table's text comparison ignores accents ("non-spacing"
// differences) always and letter case on request:
//   - case-insensitive: UCOL_PRIMARY; base letters only.
//   - case-sensitive:   UCOL_PRIMARY with UCOL_CASE_LEVEL on; base letters,
//     then lower before upper case, still ignoring accents (a tertiary
//     strength would also distinguish accents through the secondary level).
// Punctuation stays significant (alternate handling non-ignorable), so
// hyphens and apostrophes sort as symbols, as a string sort does.
//
// Thread rules: the lookups are safe from any thread; a returned object is
// immutable and may be used by several threads at once (ICU collators are
// thread-safe for comparison).
#pragma once

#include <unicode/ucol.h>
#include <unicode/umachine.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarn {

// A Windows single-byte code page as tables. Bytes the code page leaves
// undefined decode to the private-use character U+F000 + byte, so every byte
// keeps a distinct character. Case mapping uses ICU's simple (one character to
// one character) mapping, which is what a byte-to-byte mapping can hold; a
// byte whose mapped character has no byte in the code page stays unchanged.
struct TCodePageTables {
  int code_page = 0;
  std::array<UChar, 256> to_unicode{};
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> lower{};
};

// The tables of a code page, or nullptr when ICU has no converter for it.
const TCodePageTables* FindCodePageTables(int code_page);

// Windows-1252 tables: the case mapping used for language id 0 (English
// (USA)). Without an ICU converter for 1252 they fall back to Latin-1.
const TCodePageTables& Windows1252Tables();

class TLocaleCollation {
 public:
  TLocaleCollation(std::uint16_t language_id, std::uint16_t sort_id, const TCodePageTables& tables,
                   UCollator* primary, UCollator* case_level);
  ~TLocaleCollation();
  TLocaleCollation(const TLocaleCollation&) = delete;
  TLocaleCollation& operator=(const TLocaleCollation&) = delete;

  std::uint16_t LanguageId() const noexcept { return language_id_; }
  std::uint16_t SortId() const noexcept { return sort_id_; }
  const TCodePageTables& Tables() const noexcept { return tables_; }

  // Compares two texts in the locale's code page: each text ends at its first
  // zero byte or after its length. Returns -1, 0 or 1.
  int Compare(const std::uint8_t* text1, std::size_t length1, const std::uint8_t* text2,
              std::size_t length2, bool case_insensitive) const;

  // Case-maps `length` bytes in place.
  void Upper(std::uint8_t* bytes, std::size_t length) const noexcept;
  void Lower(std::uint8_t* bytes, std::size_t length) const noexcept;

 private:
  std::uint16_t language_id_;
  std::uint16_t sort_id_;
  const TCodePageTables& tables_;
  UCollator* primary_;     // owned
  UCollator* case_level_;  // owned
};

// The collation of a locale (language id other than 0), built at first use;
// nullptr when ICU cannot map the locale identifier to a locale, open a
// collator for it, or convert the language's ANSI code page.
const TLocaleCollation* FindLocaleCollation(std::uint16_t language_id, std::uint16_t sort_id);

// As FindLocaleCollation, but raises TARN_CANNOTLOADLDDRV when unavailable.
const TLocaleCollation& GetLocaleCollation(std::uint16_t language_id, std::uint16_t sort_id);

}  // namespace tarn
