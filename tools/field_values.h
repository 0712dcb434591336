// Field values of a table as text, the form they take on the command line,
// in CSV and in JSON. Text is UTF-8; it is converted to and from the table's
// code page, and a value is never changed silently: a character the code
// page cannot hold, a text longer than its field, a number out of range or
// with more decimals than the field keeps, and a text that is no value of
// the field's type are errors.
//
// Text forms by field type (a null value has no text; an empty text is null,
// as the engine stores an empty string as null):
//   string, memo, formatted memo   the text
//   binary and other blobs, bytes  base64 (RFC 4648, with padding)
//   boolean                        "true" / "false" (read in any letter case)
//   small integer, integer, word,  decimal; an auto-increment field is read
//   large integer, auto-increment  like an integer
//   float, money                   decimal number ("2.5", "-1e-05"); written
//                                  as the shortest text that reads back
//   BCD                            decimal with the field's decimal places
//   date                           YYYY-MM-DD
//   time                           HH:MM:SS.mmm (read also as HH:MM or HH:MM:SS)
//   timestamp                      YYYY-MM-DD HH:MM:SS.mmm
//
// Errors: TToolError (exit 1) with a message that names the field
// ("field \"Qty\": 'x' is not an integer"); the blob calls pass on the
// cursor's engine errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/maintenance/text_codec.h"

namespace tarn::tool {

using maintenance::TTextCodec;

// How a value is written in JSON: a string, a number or a boolean.
enum class TJsonKind : std::uint8_t { kString, kInteger, kNumber, kBoolean };

struct TFieldText {
  std::string text;
  TJsonKind json = TJsonKind::kString;
};

class TFieldValues {
 public:
  // Both must outlive this object.
  TFieldValues(TDataCursor& cursor, const TTextCodec& codec);

  // The table's field names in UTF-8, in field order.
  const std::vector<std::string>& Names() const noexcept { return names_; }
  // The field of that UTF-8 name (ASCII letter case ignored); TToolError
  // (exit 1) naming the table's fields when there is none.
  const TFieldDesc& Find(std::string_view name) const;
  const std::string& NameOf(const TFieldDesc& desc) const { return names_.at(desc.number - 1); }
  // Whether the value is a text (string, memo) rather than a number, a
  // boolean or base64.
  static bool IsText(const TFieldDesc& desc) noexcept;

  // The value of a field in `image` (RecordSize() bytes; a blob is opened
  // and freed again, so the image must be writable), or nullopt when null.
  std::optional<TFieldText> Read(const TFieldDesc& desc, std::uint8_t* image) const;

  // Sets a field of `image` from its text; nullopt or an empty text sets it
  // null. A blob value is written into a blob buffer of the cursor, which
  // the caller releases after posting (TDataCursor::FreeAllBlobs). Setting
  // an auto-increment value only stores it in the image; the caller decides
  // whether the cursor keeps it (SuppressAutoInc) or assigns the next one.
  void Write(const TFieldDesc& desc, std::uint8_t* image,
             const std::optional<std::string>& text) const;

  // Converts a text for a field without storing it; raises as Write does.
  // Used to check values before anything is changed.
  void Check(const TFieldDesc& desc, const std::optional<std::string>& text) const;

 private:
  std::string BlobBytes(const TFieldDesc& desc, std::uint8_t* image) const;
  void WriteBlob(const TFieldDesc& desc, std::uint8_t* image, const std::string& bytes) const;
  [[noreturn]] void Fail(const TFieldDesc& desc, const std::string& problem) const;
  // How conversion errors name the field: field "NAME".
  const std::string& What(const TFieldDesc& desc) const { return whats_.at(desc.number - 1); }

  TDataCursor& cursor_;
  const TTextCodec& codec_;
  std::vector<std::string> names_;
  std::vector<std::string> whats_;  // What() of each field, made once
};

}  // namespace tarn::tool
