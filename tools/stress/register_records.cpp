/*
 * Every typed getter and setter looks up the field descriptor by name on the cursor and hands the
 * image buffer and that descriptor to the engine's record-value helpers. Blob access goes through
 * the cursor's blob buffers, keyed by field number. FillRequest and RequestMismatch both use
 * RequestValues, so a record can be rebuilt and checked from its "Name" and "Phone" alone. SeekId
 * and RangeOfId build index keys from a scratch image that holds only the ID.
 */
#include "tools/stress/register_records.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/schema/register_schema.h"
#include "engine/storage/record_values.h"
#include "tools/stress/stress_content.h"

namespace tarn::stress {

namespace rq = schema::request;

// A linear search over the cursor's field descriptors on every access; the first field with the
// exact name wins.
const TFieldDesc& TRecordAccess::Field(std::string_view name) const {
  for (const TFieldDesc& field : cursor_.FieldDescs()) {
    if (field.name == name) return field;
  }
  throw std::out_of_range("no field \"" + std::string(name) + "\" in " + cursor_.TableName());
}

TImage TRecordAccess::NewImage() const {
  TImage image(cursor_.RecordSize());
  cursor_.InitRecord(image.data());
  return image;
}

void TRecordAccess::SetText(TImage& image, std::string_view field, std::string_view text) const {
  SetFieldString(image.data(), image.size(), Field(field), text, cursor_.Locale());
}

std::string TRecordAccess::Text(const TImage& image, std::string_view field) const {
  // An absent value (a null field) and an empty string both come back as "".
  return GetFieldString(image.data(), image.size(), Field(field)).value_or("");
}

void TRecordAccess::SetInt(TImage& image, std::string_view field, std::int32_t value) const {
  SetFieldInt32(image.data(), image.size(), Field(field), value);
}

std::optional<std::int32_t> TRecordAccess::Int(const TImage& image, std::string_view field) const {
  return GetFieldInt32(image.data(), image.size(), Field(field));
}

void TRecordAccess::SetDate(TImage& image, std::string_view field, std::int32_t day) const {
  SetFieldDate(image.data(), image.size(), Field(field), day);
}

std::optional<std::int32_t> TRecordAccess::Date(const TImage& image, std::string_view field) const {
  return GetFieldDate(image.data(), image.size(), Field(field));
}

void TRecordAccess::SetTime(TImage& image, std::string_view field, std::int32_t ms) const {
  SetFieldTime(image.data(), image.size(), Field(field), ms);
}

std::optional<std::int32_t> TRecordAccess::Time(const TImage& image, std::string_view field) const {
  return GetFieldTime(image.data(), image.size(), Field(field));
}

void TRecordAccess::SetBool(TImage& image, std::string_view field, bool value) const {
  SetFieldBool(image.data(), image.size(), Field(field), value);
}

std::optional<bool> TRecordAccess::Bool(const TImage& image, std::string_view field) const {
  return GetFieldBool(image.data(), image.size(), Field(field));
}

void TRecordAccess::PutBlobValue(TImage& image, std::string_view field,
                                 std::string_view bytes) const {
  const std::uint16_t number = Field(field).number;
  // Opening read-write and truncating to zero first keeps the new bytes from mixing with an older,
  // longer value; with empty bytes the blob is left at length zero.
  cursor_.OpenBlob(number, image.data(), TBlobOpenMode::kReadWrite);
  cursor_.TruncateBlob(number, image.data(), 0);
  if (!bytes.empty()) {
    cursor_.PutBlob(number, image.data(), 0, static_cast<std::uint32_t>(bytes.size()),
                    bytes.data());
  }
}

std::string TRecordAccess::BlobValue(TImage& image, std::string_view field) const {
  const std::uint16_t number = Field(field).number;
  // OpenBlob answers the stored length, which sizes the buffer.
  const std::uint32_t size = cursor_.OpenBlob(number, image.data(), TBlobOpenMode::kRead);
  std::string bytes(size, '\0');
  std::uint32_t copied = 0;
  try {
    // The blob is freed on the error path as well as the normal one, so the image's blob buffer is
    // not left open.
    if (size > 0) cursor_.GetBlob(number, image.data(), 0, size, bytes.data(), copied);
  } catch (...) {
    cursor_.FreeBlob(number, image.data());
    throw;
  }
  cursor_.FreeBlob(number, image.data());
  // The result is cut to the byte count GetBlob reports copied, which may be fewer than the opened
  // length.
  bytes.resize(copied);
  return bytes;
}

void TRecordAccess::FillRequest(TImage& image, std::string_view label, std::int32_t version,
                                std::string_view owner) const {
  const TRequestValues v = RequestValues(label, version);
  SetText(image, rq::kName, label);
  // The version is stored as decimal text in "Phone"; RequestMismatch parses it back.
  SetText(image, rq::kPhone, std::to_string(version));
  SetText(image, rq::kPerson, owner);
  SetDate(image, rq::kDate, v.date);
  SetTime(image, rq::kTime, v.time);
  SetText(image, rq::kAddress, v.address);
  SetText(image, rq::kSub, v.sub);
  SetText(image, rq::kArea, v.area);
  SetText(image, rq::kProblem, v.problem);
  SetText(image, rq::kPriority, v.priority);
  SetText(image, rq::kService, v.service);
  SetText(image, rq::kColour, v.colour);
  SetBool(image, rq::kPlanned, v.planned);
}

std::string TRecordAccess::RequestMismatch(const TImage& image) const {
  const std::string label = Text(image, rq::kName);
  std::int32_t version = 0;
  try {
    // A "Phone" that std::stoi cannot read at all, an empty one for example, yields a single
    // message instead of field comparisons.
    version = std::stoi(Text(image, rq::kPhone));
  } catch (const std::exception&) {
    return "\"Phone\" is no version: \"" + Text(image, rq::kPhone) + "\"";
  }
  // Only the derived fields are compared, against values recomputed from this image's own label
  // and version; "Name", "Phone" and "Person" themselves are not checked.
  const TRequestValues v = RequestValues(label, version);
  std::string out;
  const auto text = [&](std::string_view field, const std::string& expected) {
    const std::string found = Text(image, field);
    if (found != expected) {
      out += " \"" + std::string(field) + "\" is \"" + found + "\", not \"" + expected + "\";";
    }
  };
  text(rq::kAddress, v.address);
  text(rq::kSub, v.sub);
  text(rq::kArea, v.area);
  text(rq::kProblem, v.problem);
  text(rq::kPriority, v.priority);
  text(rq::kService, v.service);
  text(rq::kColour, v.colour);
  // Date, Time and Bool answer optionals, so a null field compares unequal and is reported as
  // differing.
  if (Date(image, rq::kDate) != v.date) out += " \"Date\" differs;";
  if (Time(image, rq::kTime) != v.time) out += " \"Time\" differs;";
  if (Bool(image, rq::kPlanned) != v.planned) out += " \"Planned\" differs;";
  return out;
}

bool TRecordAccess::SeekId(std::int32_t id) const {
  TImage image = NewImage();
  SetInt(image, rq::kID, id);
  // The key buffer has at least one byte even when the index reports a zero key length.
  std::vector<std::uint8_t> key(std::max<std::size_t>(cursor_.KeyLength(), 1));
  cursor_.BuildKey(image.data(), key.data());
  return cursor_.SetToBookmark(key.data(), false);
}

void TRecordAccess::RangeOfId(std::int32_t id) const {
  TImage image = NewImage();
  SetInt(image, schema::event::kID, id);
  const std::size_t length = cursor_.KeyLength();
  std::vector<std::uint8_t> low(length);
  cursor_.BuildKey(image.data(), low.data());
  // The last four key bytes are the record identity of a non-unique index:
  // all zeros and all ones bound every identity.
  std::vector<std::uint8_t> high = low;
  // For example, with a 12-byte key, bytes 8 to 11 become 00 in low and FF in high, so every event
  // of this ID falls between the bounds whatever its record identity.
  std::fill(low.end() - 4, low.end(), std::uint8_t{0});
  std::fill(high.end() - 4, high.end(), std::uint8_t{0xFF});
  cursor_.ApplyRange(low.data(), high.data());
  // Once the range is applied, the cursor is placed before its first record.
  cursor_.SetToBegin();
}

}  // namespace tarn::stress
