// A small list of field descriptors laid out the way the data file lays
// them out (slots from offset 9 in order, auto-increment at 5), for tests of
// record values and filters.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lib/field_descriptor.h"

namespace tarn::testing {

class TFieldList {
 public:
  TFieldList& Add(const std::string& name, std::uint8_t type, std::uint8_t size = 0,
                  std::uint8_t subtype = 0, std::uint8_t scale = 0) {
    TFieldDesc desc;
    desc.number = static_cast<std::uint16_t>(fields_.size() + 1);
    desc.name = name;
    desc.type = type;
    desc.subtype = subtype;
    desc.size = size;
    desc.scale = scale;
    desc.phys_size = static_cast<std::uint8_t>(PhysicalFieldSize(type, size));
    desc.phys_scale = scale;
    if (desc.IsAutoInc()) {
      desc.offset = static_cast<std::uint16_t>(kAutoIncOffset);
    } else {
      desc.offset = static_cast<std::uint16_t>(record_size_);
      record_size_ += desc.phys_size + 1u;
    }
    fields_.push_back(desc);
    return *this;
  }

  // The last field added, for setting checks and defaults.
  TFieldDesc& Last() { return fields_.back(); }

  const TFieldDesc& operator[](const std::string& name) const {
    for (const TFieldDesc& desc : fields_) {
      if (desc.name == name) return desc;
    }
    throw std::out_of_range(name);
  }

  const std::vector<TFieldDesc>& Fields() const { return fields_; }
  std::size_t RecordSize() const { return record_size_; }
  std::vector<std::uint8_t> NewRecord() const { return std::vector<std::uint8_t>(record_size_); }

 private:
  std::vector<TFieldDesc> fields_;
  std::size_t record_size_ = kRecordHeaderSize;
};

}  // namespace tarn::testing
