// A short way for cursor tests to describe a table: fields by name and type,
// a primary key and secondary indexes by field numbers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/cursor/data_cursor.h"

namespace tarn::test {

// Per-index choices that Describe copies into a TIndexDesc; Primary passes only unique, so the
// primary key is never descending or case-insensitive.
struct IndexOptions {
  bool unique = false;
  bool descending = false;
  bool case_insensitive = false;
  // Each listed position sets that key field's own descending mark, separate from the whole-index
  // descending flag above.
  std::initializer_list<int> descending_fields = {};  // 0-based positions in the key
};

// Builds one TCreateTableRequest through chained calls; Primary and Index refer to fields by the
// numbers Field hands out, so fields are best declared first.
class TableBuilder {
 public:
  explicit TableBuilder(std::uint16_t language_id = 0) { request_.language_id = language_id; }

  TableBuilder& Field(const char* name, std::uint8_t type, std::uint8_t size = 0,
                      std::uint8_t subtype = 0) {
    TFieldDesc field;
    // Numbers start at 1 and follow call order: the third Field call gets number 3.
    field.number = static_cast<std::uint16_t>(request_.fields.size() + 1);
    field.name = name;
    field.type = type;
    field.size = size;
    field.subtype = subtype;
    request_.fields.push_back(field);
    return *this;
  }
  // A later call replaces the earlier primary key; the primary index always has an empty name and
  // is unique.
  TableBuilder& Primary(std::initializer_list<std::uint16_t> fields) {
    request_.primary = Describe("", fields, {.unique = true});
    return *this;
  }
  TableBuilder& Index(const std::string& name, std::initializer_list<std::uint16_t> fields,
                      IndexOptions options = {}) {
    // Each call appends, so secondary indexes keep call order and a repeated name gives two
    // entries.
    request_.secondary.push_back(Describe(name, fields, options));
    return *this;
  }
  // Refers into the builder, so it sees later calls and lives only as long as the builder.
  const TCreateTableRequest& Request() const noexcept { return request_; }

 private:
  static TIndexDesc Describe(const std::string& name, std::initializer_list<std::uint16_t> fields,
                             IndexOptions options) {
    TIndexDesc index;
    index.name = name;
    index.unique = options.unique;
    index.descending = options.descending;
    index.case_insensitive = options.case_insensitive;
    // Field numbers are stored in the given order, and field_count is incremented once per field.
    for (const std::uint16_t field : fields) index.fields[index.field_count++] = field;
    for (const int position : options.descending_fields) {
      index.field_descending[static_cast<std::size_t>(position)] = 1;
    }
    return index;
  }

  TCreateTableRequest request_;
};

}  // namespace tarn::test
