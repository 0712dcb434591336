// TIniFile: an INI text file held whole in memory, read and written as one
// piece (the company data file is read at start-up and rewritten whole by the
// company window).
//
// The file keeps its shape: every line that is not an entry of a changed key
// (comments, blank lines, other sections, other keys, lines without "=") is
// written back byte for byte and in its place, with the file's own line ends
// (CR LF or LF) and byte-order mark. Section and key names compare ignoring
// ASCII letter case, as Windows INI files do; blanks around names and values
// are not part of them. The first of duplicate sections or keys wins.
//
// Values are bytes as stored; converting them to display text is the
// caller's business. Not thread-safe; one owner at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn::app {

class TIniFile {
 public:
  enum class TLoadResult {
    kLoaded,      // the file was read
    kMissing,     // there is no such file: the object is empty
    kUnreadable,  // it exists but could not be read: the object is empty
  };

  // Replaces the content with the file at `path`. On kUnreadable, `error`
  // (when given) receives the operating system's reason.
  TLoadResult Load(const std::string& path, std::string* error = nullptr);

  // Writes the whole content to `path` (through a temporary file in the same
  // directory that then replaces it, so readers never see half a file; the
  // file keeps its permissions).
  // Answers false and sets `error` when that fails; the file is then as it was.
  bool Save(const std::string& path, std::string* error = nullptr) const;

  // Replaces the content with / answers the content as file text.
  void SetText(std::string_view text);
  std::string Text() const;

  // The value of `key` in `section`, or `default_value` when either is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value = {}) const;
  // Sets the value, adding the key at the end of its section's entries (and
  // the section at the end of the file) when needed.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order (the lines before the first section header
  // belong to no section and are not listed).
  std::vector<std::string> Sections() const;

 private:
  struct TLine {
    std::string raw{};    // the line as read or written, without its line end
    std::string key{};    // entries only: the name before "=", without blanks
    std::string value{};  // entries only: the text after "=", without blanks
    bool is_entry = false;
  };
  struct TSection {
    std::string name{};          // empty for the lines before the first header
    std::vector<TLine> lines{};  // the header line first, for named sections
  };

  const TSection* FindSection(std::string_view name) const;
  TSection* FindSection(std::string_view name);
  static const TLine* FindEntry(const TSection& section, std::string_view key);

  std::vector<TSection> sections_;
  std::string line_end_ = "\n";
  bool byte_order_mark_ = false;
  bool final_line_end_ = true;
};

}  // namespace tarn::app
