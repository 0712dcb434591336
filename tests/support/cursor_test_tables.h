// Helpers shared by the cursor tests and the peer program: the "People"
// table definition and typed field access on record images by field name.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/record_values.h"

namespace tarn::test {

// People: Id (auto-increment), Code (integer, the primary key), Name
// (string 20), City (string 12), Age (small integer), Note (string 30, in no
// index), and with `with_memo` Memo (memo blob). Secondary indexes: ByName (Name; not unique),
// ByCityAge (City case-insensitive, then Age descending; not unique), BySerial (Id; unique,
// descending). Without `with_primary` the table has no primary key and only the secondary indexes.
inline TCreateTableRequest PeopleRequest(bool with_primary = true, bool with_memo = true) {
  TCreateTableRequest request;
  const auto add = [&](const char* name, std::uint8_t type, std::uint8_t size = 0,
                       std::uint8_t subtype = 0) {
    TFieldDesc field;
    field.number = static_cast<std::uint16_t>(request.fields.size() + 1);
    field.name = name;
    field.type = type;
    field.size = size;
    field.subtype = subtype;
    request.fields.push_back(field);
  };
  add("Id", fld::kInteger, 0, fldst::kAutoInc);
  add("Code", fld::kInteger);
  add("Name", fld::kString, 20);
  add("City", fld::kString, 12);
  add("Age", fld::kSmallInt);
  add("Note", fld::kString, 30);
  if (with_memo) add("Memo", fld::kBlob, 0, fldst::kMemo);
  if (with_primary) {
    request.primary.field_count = 1;
    request.primary.fields[0] = 2;
  }
  TIndexDesc by_name;
  by_name.name = "ByName";
  by_name.field_count = 1;
  by_name.fields[0] = 3;
  TIndexDesc by_city;
  by_city.name = "ByCityAge";
  by_city.case_insensitive = true;
  by_city.field_count = 2;
  by_city.fields[0] = 4;
  by_city.fields[1] = 5;
  by_city.field_descending[1] = 1;
  TIndexDesc by_serial;
  by_serial.name = "BySerial";
  by_serial.unique = true;
  by_serial.descending = true;
  by_serial.field_count = 1;
  by_serial.fields[0] = 1;
  request.secondary = {by_name, by_city, by_serial};
  return request;
}

inline std::uint16_t FieldNumber(const TDataCursor& cursor, std::string_view name) {
  for (const TFieldDesc& field : cursor.FieldDescs()) {
    if (field.name == name) return field.number;
  }
  throw std::out_of_range(std::string(name));
}

inline const TFieldDesc& Field(const TDataCursor& cursor, std::string_view name) {
  return cursor.FieldDescriptor(FieldNumber(cursor, name));
}

inline void SetInt(const TDataCursor& cursor, std::vector<std::uint8_t>& image,
                   std::string_view name, std::int32_t value) {
  const TFieldDesc& field = Field(cursor, name);
  if (field.type == fld::kSmallInt) {
    SetFieldInt16(image.data(), image.size(), field, static_cast<std::int16_t>(value));
  } else {
    SetFieldInt32(image.data(), image.size(), field, value);
  }
}

inline void SetText(const TDataCursor& cursor, std::vector<std::uint8_t>& image,
                    std::string_view name, std::string_view text) {
  SetFieldString(image.data(), image.size(), Field(cursor, name), text, cursor.Locale());
}

inline void SetNull(const TDataCursor& cursor, std::vector<std::uint8_t>& image,
                    std::string_view name) {
  SetFieldNull(image.data(), image.size(), Field(cursor, name));
}

inline std::optional<std::int32_t> GetInt(const TDataCursor& cursor,
                                          const std::vector<std::uint8_t>& image,
                                          std::string_view name) {
  return GetFieldInt32(image.data(), image.size(), Field(cursor, name));
}

inline std::optional<std::string> GetText(const TDataCursor& cursor,
                                          const std::vector<std::uint8_t>& image,
                                          std::string_view name) {
  return GetFieldString(image.data(), image.size(), Field(cursor, name));
}

// A blank image of the cursor's table with its defaults.
inline std::vector<std::uint8_t> NewImage(const TDataCursor& cursor) {
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.InitRecord(image.data());
  return image;
}

// A People record with these values (Age null when negative).
inline std::vector<std::uint8_t> Person(const TDataCursor& cursor, std::int32_t code,
                                        std::string_view name, std::string_view city = "",
                                        std::int32_t age = -1) {
  std::vector<std::uint8_t> image = NewImage(cursor);
  SetInt(cursor, image, "Code", code);
  SetText(cursor, image, "Name", name);
  SetText(cursor, image, "City", city);
  if (age >= 0) SetInt(cursor, image, "Age", age);
  return image;
}

// Every record image of the cursor in cursor order, each in lower-case hex,
// after "ok " and separated by commas: the peer's cursor_images reply, which
// a test compares with the same text made from its own cursor.
inline std::string RecordImagesReply(TDataCursor& cursor) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string reply = "ok ";
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.SetToBegin();
  for (bool first = true; cursor.GetNextRecord(image.data()) == 0; first = false) {
    if (!first) reply += ',';
    for (const std::uint8_t byte : image) {
      reply += kDigits[byte >> 4];
      reply += kDigits[byte & 15];
    }
  }
  return reply;
}

}  // namespace tarn::test
