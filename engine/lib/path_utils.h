// File-name helpers of the storage layer.
//
// Paths use '/' as separator. Input may use '\' or '/'; every function that
// returns a path returns it with '/' only. A directory path keeps exactly one
// trailing '/'.
//
// Letter case: directory paths are compared exactly (two spellings may be
// two directories on Linux). The last component of a table file path is
// matched ignoring ASCII letter case: ResolveTablePath finds an existing
// "EventTypes.DAT" for ".../Eventtypes.dat". New files keep the case given.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// Replaces every '\' by '/'.
std::string NormalizeSeparators(std::string_view path);

// Removes leading and trailing characters up to and including the blank
// (control characters and ' ').
std::string TrimBlanks(std::string_view text);

// True when the two texts are equal ignoring ASCII letter case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) noexcept;

// The extension of the last path component including its '.', or empty.
std::string_view FileExtension(std::string_view path) noexcept;

// The slash utilities; each normalizes the separators first.
// Adds a trailing '/' when the trimmed path is non-empty and lacks one.
std::string IncludeTrailingSlash(std::string_view path);
// Removes one trailing '/'.
std::string ExcludeTrailingSlash(std::string_view path);
// Removes one leading '/'.
std::string ExcludeLeadingSlash(std::string_view path);
// Removes all leading and trailing '/'.
std::string ExcludeLeadingAndTrailingSlashes(std::string_view path);

// Trims the name; when its extension equals `data_ext` ignoring case,
// replaces it by `new_ext`, otherwise appends `new_ext`.
// ChangeTableExt("Request.dat", ".DAT", ".IDX") == "Request.IDX".
std::string ChangeTableExt(std::string_view name, std::string_view data_ext,
                           std::string_view new_ext);

// The path under which a table file is found on disk: the path itself when
// it exists, else the one entry of its directory whose name equals the last
// component ignoring ASCII case (the first in byte order if several do),
// else the path as given. The directory part is never changed. The input is
// trimmed and its separators normalized.
std::string ResolveTablePath(std::string_view path);

// A free scratch file name: `directory` with a trailing '/', the first five
// characters of the decimal thread id, a decimal counter starting at 0 and
// `extension`. The counter grows until the file registry's Exists is false
// for the name (of the given kind).
std::string MakeScratchName(std::string_view directory, std::string_view extension, bool in_memory);

}  // namespace tarn
