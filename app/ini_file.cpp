/*
 * Keeps an INI file as a list of sections, each holding its raw lines, so that Text writes back
 * what SetText read except for edited entries. SetText splits the text into lines, starts a new
 * section at each header and parses "key=value" lines into entries. After SetText, section 0 holds
 * the unnamed lines before the first header, so lookups start at index 1. Load reads the whole
 * file with stdio and parses it; Save writes Text to a per-process temporary file and renames it
 * over the target. Sections and keys are found by ASCII case-insensitive name.
 */
#include "app/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace tarn::app {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Only ASCII letters are folded, so the other bytes of UTF-8 or ANSI names compare exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// "[name]" (blanks allowed around) -> name; otherwise false.
bool ParseHeader(std::string_view line, std::string* name) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  *name = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
  return true;
}

bool IsComment(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void TIniFile::SetText(std::string_view text) {
  sections_.clear();
  sections_.push_back(TSection{});
  byte_order_mark_ = text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark;
  if (byte_order_mark_) text.remove_prefix(kUtf8ByteOrderMark.size());
  const std::size_t first_lf = text.find('\n');
  // The line end is taken from the first line only: "a\r\nb\nc" is written back with CR LF after
  // every line.
  line_end_ = (first_lf != std::string_view::npos && first_lf > 0 && text[first_lf - 1] == '\r')
                  ? "\r\n"
                  : "\n";
  // Empty text counts as ending in a line end, so a key written into an empty object yields text
  // that ends with one.
  final_line_end_ = text.empty() || text.back() == '\n';

  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;

    TLine parsed{.raw = std::string(line)};
    std::string section_name;
    if (ParseHeader(line, &section_name)) {
      sections_.push_back(TSection{.name = section_name, .lines = {std::move(parsed)}});
      continue;
    }
    const std::size_t equals = line.find('=');
    // Comment lines stay plain lines even when they hold '='. A line such as "=x" has an empty
    // key, so it is kept but is not an entry.
    if (!IsComment(line) && equals != std::string_view::npos) {
      parsed.key = std::string(Trim(line.substr(0, equals)));
      parsed.value = std::string(Trim(line.substr(equals + 1)));
      parsed.is_entry = !parsed.key.empty();
    }
    sections_.back().lines.push_back(std::move(parsed));
  }
}

std::string TIniFile::Text() const {
  std::string text;
  if (byte_order_mark_) text += kUtf8ByteOrderMark;
  bool first = true;
  for (const TSection& section : sections_) {
    for (const TLine& line : section.lines) {
      if (!first) text += line_end_;
      text += line.raw;
      first = false;
    }
  }
  if (!first && final_line_end_) text += line_end_;
  return text;
}

TIniFile::TLoadResult TIniFile::Load(const std::string& path, std::string* error) {
  SetText({});
  // errno is cleared so that, after a read error, a zero errno shows that fread gave no reason,
  // and EIO is reported instead.
  errno = 0;
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (errno == ENOENT) return TLoadResult::kMissing;
    if (error) *error = std::strerror(errno);
    return TLoadResult::kUnreadable;
  }
  std::string content;
  char buffer[8192];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    content.append(buffer, count);
  }
  if (std::ferror(file.get())) {
    if (error) *error = std::strerror(errno != 0 ? errno : EIO);
    return TLoadResult::kUnreadable;
  }
  SetText(content);
  return TLoadResult::kLoaded;
}

bool TIniFile::Save(const std::string& path, std::string* error) const {
  // One temporary name per process, so two workstations saving at once
  // never write into the same temporary file.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  const std::string text = Text();
  const auto fail = [&](int code) {
    if (error) *error = std::strerror(code);
    ::unlink(temporary.c_str());
    return false;
  };
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(temporary.c_str(), "wb"));
  if (!file) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
      std::fflush(file.get()) != 0) {
    return fail(errno != 0 ? errno : EIO);
  }
  // Keep the permissions of the file being replaced.
  struct stat old_state {};
  // The mode is copied onto the still-open temporary file before the rename. When the target does
  // not exist yet, the temporary keeps the mode fopen gave it.
  if (::stat(path.c_str(), &old_state) == 0)
    ::fchmod(::fileno(file.get()), old_state.st_mode & 07777);
  // release hands the FILE to fclose here so the deleter does not close it a second time, and a
  // failed close, which can lose buffered data, is reported.
  if (std::fclose(file.release()) != 0) return fail(errno != 0 ? errno : EIO);
  // rename replaces the target in one step on POSIX. On failure, fail removes the temporary and
  // leaves the old file as it was.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, name)) return &sections_[i];
  }
  return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view name) {
  return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

const TIniFile::TLine* TIniFile::FindEntry(const TSection& section, std::string_view key) {
  for (const TLine& line : section.lines) {
    if (line.is_entry && SameName(line.key, key)) return &line;
  }
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  const TSection* found = FindSection(section);
  const TLine* entry = found ? FindEntry(*found, key) : nullptr;
  return std::string(entry ? std::string_view(entry->value) : default_value);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  TSection* target = FindSection(section);
  if (!target) {
    // sections_ is empty only for an object that was never loaded or given text.
    if (sections_.empty()) sections_.push_back(TSection{});
    // A blank line before a new section, unless the file is empty.
    TSection& last = sections_.back();
    const bool file_empty = sections_.size() == 1 && last.lines.empty();
    // Example: if the last line is "x=1", adding [b] first appends a blank line; if the last line
    // is already blank, none is added.
    if (!file_empty && !last.lines.empty() && !Trim(last.lines.back().raw).empty()) {
      last.lines.push_back(TLine{});
    }
    sections_.push_back(TSection{.name = std::string(section),
                                 .lines = {TLine{.raw = "[" + std::string(section) + "]"}}});
    target = &sections_.back();
  }
  const std::string raw_value(Trim(value));
  // An existing entry is rewritten as key=value, keeping the key's spelling from the file and
  // dropping any blanks that stood around '='.
  if (TLine* entry = const_cast<TLine*>(FindEntry(*target, key))) {
    entry->value = raw_value;
    entry->raw = entry->key + "=" + raw_value;
    return;
  }
  // After the section's last entry, so trailing blank lines and comments
  // stay between this section and the next.
  std::size_t position = 1;
  for (std::size_t i = 1; i < target->lines.size(); ++i) {
    if (target->lines[i].is_entry) position = i + 1;
  }
  TLine line{.raw = std::string(key) + "=" + raw_value,
             .key = std::string(key),
             .value = raw_value,
             .is_entry = true};
  target->lines.insert(target->lines.begin() + static_cast<std::ptrdiff_t>(position),
                       std::move(line));
}

bool TIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const TSection* found = FindSection(section);
  return found && FindEntry(*found, key);
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> names;
  for (std::size_t i = 1; i < sections_.size(); ++i) names.push_back(sections_[i].name);
  return names;
}

}  // namespace tarn::app
