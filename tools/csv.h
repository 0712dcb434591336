// CSV as `tarn` reads and writes it (RFC 4180): fields separated by commas,
// records ended by a line break (LF or CR LF); a field that holds a comma,
// a quote, a line break or leading/trailing blanks is written in double
// quotes with each quote doubled. Text is UTF-8; conversion to a table's
// code page is the caller's (text_codec.h).
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::tool {

using TCsvRecord = std::vector<std::string>;

// One record as a line, with its line break ("\r\n").
std::string FormatCsvRecord(const TCsvRecord& fields);

// Reads records one at a time from a stream.
class TCsvReader {
 public:
  // `source` names the input in messages ("people.csv").
  TCsvReader(std::istream& in, std::string source);

  // The next record, or nullopt at the end of the input. A quote that is
  // never closed (the line it opened on is named), or text after a closing
  // quote, raises TToolError (exit 1) naming the source and the line.
  std::optional<TCsvRecord> Next();
  // The line the last record started on (1-based).
  std::size_t Line() const noexcept { return record_line_; }

 private:
  [[noreturn]] void Fail(std::size_t line, const std::string& message) const;

  std::istream& in_;
  std::string source_;
  std::size_t line_ = 1;
  std::size_t record_line_ = 0;
};

}  // namespace tarn::tool
