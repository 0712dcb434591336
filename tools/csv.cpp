#include "tools/csv.h"

#include <cstdio>
#include <istream>
#include <streambuf>

#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.front() == ' ' || field.back() == ' ') return true;
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

std::string FormatCsvRecord(const TCsvRecord& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& field = fields[i];
    if (!NeedsQuotes(field)) {
      line += field;
      continue;
    }
    line += '"';
    for (const char c : field) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line + "\r\n";
}

TCsvReader::TCsvReader(std::istream& in, std::string source)
    : in_(in), source_(std::move(source)) {}

void TCsvReader::Fail(std::size_t line, const std::string& message) const {
  throw TToolError(kExitFailed, source_ + ": line " + std::to_string(line) + ": " + message);
}

std::optional<TCsvRecord> TCsvReader::Next() {
  // Characters come straight from the stream's buffer: a stream call (and
  // its sentry) per character cost more than the rest of an import.
  std::streambuf& buffer = *in_.rdbuf();
  using TTraits = std::streambuf::traits_type;
  const auto get = [&buffer] {
    const int c = buffer.sbumpc();
    return c == TTraits::eof() ? EOF : c;
  };
  const auto next_is = [&buffer](char wanted) {
    return buffer.sgetc() == TTraits::to_int_type(wanted);
  };
  const auto at_end = [this]() -> std::optional<TCsvRecord> {
    in_.setstate(std::ios::eofbit);
    return std::nullopt;
  };
  int c = get();
  if (c == EOF) return at_end();
  record_line_ = line_;
  TCsvRecord record(1);
  // A quote never closed swallows the rest of the input: the line it opened
  // on is the one to name.
  std::size_t quote_line = line_;
  enum class TState { kFieldStart, kPlain, kQuoted, kAfterQuote } state = TState::kFieldStart;
  for (;; c = get()) {
    if (state == TState::kQuoted) {
      // The quoted text up to the next quote, in one tight loop.
      std::string& field = record.back();
      while (c != '"' && c != EOF) {
        if (c == '\n') ++line_;
        field += static_cast<char>(c);
        c = get();
      }
      if (c == EOF) Fail(quote_line, "a quoted field is not closed");
      if (next_is('"')) {
        buffer.sbumpc();
        field += '"';
      } else {
        state = TState::kAfterQuote;
      }
      continue;
    }
    if (c == EOF) {
      in_.setstate(std::ios::eofbit);
      return record;
    }
    if (c == '\r' && next_is('\n')) continue;
    if (c == '\n') {
      ++line_;
      return record;
    }
    if (c == ',') {
      record.emplace_back();
      state = TState::kFieldStart;
      continue;
    }
    if (state == TState::kAfterQuote) Fail(line_, "text after the closing quote of a field");
    if (c == '"' && state == TState::kFieldStart) {
      state = TState::kQuoted;
      quote_line = line_;
      continue;
    }
    state = TState::kPlain;
    // The rest of a plain field, in one tight loop: it ends before a comma,
    // a line break or the end of the input.
    std::string& field = record.back();
    field += static_cast<char>(c);
    for (int next = buffer.sgetc();
         next != TTraits::eof() && next != ',' && next != '\n' && next != '\r';
         next = buffer.snextc()) {
      field += static_cast<char>(next);
    }
  }
}

}  // namespace tarn::tool
