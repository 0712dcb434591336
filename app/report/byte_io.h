// Little-endian writer and checked reader for the page formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "app/report/page_format.h"

namespace tarnvik::report {

class TByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void bytes(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_ += s;
  }
  std::string& str() { return out_; }

 private:
  std::string out_;
};

// Every read checks the bytes left first and throws EPageFileError with
// `what` naming the structure being read.
class TByteReader {
 public:
  TByteReader(const std::string& in, std::size_t pos, const char* what)
      : in_(in), pos_(pos), what_(what) {}
  std::size_t left() const { return in_.size() - pos_; }
  std::size_t pos() const { return pos_; }
  void need(std::size_t n) const {
    if (pos_ > in_.size() || n > left())
      throw EPageFileError(std::string(what_) + " is cut short at byte " + std::to_string(pos_));
  }
  std::uint8_t u8() {
    need(1);
    return static_cast<std::uint8_t>(in_[pos_++]);
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::string bytes() {
    std::uint32_t n = u32();
    need(n);
    std::string s = in_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  const std::string& in_;
  std::size_t pos_;
  const char* what_;
};

}  // namespace tarnvik::report
