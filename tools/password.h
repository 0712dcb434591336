// The password of an encrypted table. It comes from the environment variable
// TARN_PASSWORD or, when that is not set and standard input is a terminal,
// from a prompt on the terminal with echo off. It is never printed, logged
// or passed on the command line (where other users could read it).
#pragma once

#include <string>
#include <string_view>

namespace tarn::tool {

inline constexpr const char* kPasswordVariable = "TARN_PASSWORD";

// `purpose` completes the prompt ("for table 'Request'"). Blanks around the
// password are trimmed: a table is made with the trimmed password, and
// opened with it. Raises TToolError (exit 2) when no password can be had.
std::string ReadPassword(std::string_view purpose);
// The last password read, as typed (blanks kept), for tables made before
// blanks were trimmed.
const std::string& PasswordAsTyped() noexcept;
// ReadPassword, answering the password as typed: for table maintenance,
// which accepts it with or without its surrounding blanks.
std::string ReadPasswordAsTyped(std::string_view purpose);

}  // namespace tarn::tool
