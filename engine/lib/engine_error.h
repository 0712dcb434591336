// Engine errors: the exception classes every engine failure is reported with,
// the process-wide error context, and the message texts of the codes.
//
// Every failure inside the engine raises ETarnEngineError. Its Message() is
// "Tarn Engine Error # <code> <text>", where <text> is the code's message
// pattern with its "%s" placeholders filled from the context texts (table,
// index, field, ...) in the order the code prescribes.
//
// Thread rules: the error context is shared by all threads; RaiseEngineError
// fills it and builds the exception under one process-wide lock, so two
// threads raising at once never mix their texts.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/lib/error_codes.h"

namespace tarn {

// The database error of the dataset framework: an exception with a message.
// The component layer raises it without a code for misuse that never reaches
// the engine (see component_messages.h for its texts).
//
// A subclass may leave the message to be built on first use (the protected
// constructor and BuildMessage): most errors are caught and handled without
// their text ever being read, and building it costs more than the throw.
class EDatabaseError : public std::exception {
 public:
  explicit EDatabaseError(std::string message) : message_(std::move(message)), deferred_(false) {}
  // A copy carries the finished message.
  EDatabaseError(const EDatabaseError& other)
      : std::exception(other), message_(other.Message()), deferred_(false) {}
  EDatabaseError& operator=(const EDatabaseError& other);
  ~EDatabaseError() override = default;

  const std::string& Message() const noexcept;
  const char* what() const noexcept override { return Message().c_str(); }

 protected:
  // The message is BuildMessage()'s result, made the first time it is asked
  // for (once, also when several threads ask at once).
  EDatabaseError() : deferred_(true) {}
  virtual std::string BuildMessage() const { return {}; }

 private:
  mutable std::string message_;
  mutable std::once_flag built_;
  bool deferred_;
};

// The seven context texts of an engine error. Each is cut to 255 characters
// when it is stored in the error context.
struct TErrorTexts {
  std::string server{};
  std::string user{};
  std::string database{};
  std::string table{};
  std::string field{};
  std::string index{};
  std::string text{};
};

class ETarnEngineError : public EDatabaseError {
 public:
  // Builds the exception for `code` from the given context (normally the
  // process-wide one, see RaiseEngineError).
  ETarnEngineError(TErrorCode code, const TErrorTexts& texts, std::int32_t os_error,
                   std::int32_t socket_error);

  TErrorCode ErrorCode() const noexcept { return error_code_; }
  std::int32_t OSErrorCode() const noexcept { return os_error_code_; }
  std::int32_t SocketErrorCode() const noexcept { return socket_error_code_; }
  const std::string& ErrorServer() const noexcept { return texts_.server; }
  const std::string& ErrorUser() const noexcept { return texts_.user; }
  const std::string& ErrorDatabase() const noexcept { return texts_.database; }
  const std::string& ErrorTable() const noexcept { return texts_.table; }
  const std::string& ErrorField() const noexcept { return texts_.field; }
  const std::string& ErrorIndex() const noexcept { return texts_.index; }
  const std::string& ErrorText() const noexcept { return texts_.text; }

 protected:
  // "Tarn Engine Error # <code> <text>".
  std::string BuildMessage() const override;

 private:
  TErrorCode error_code_;
  std::int32_t os_error_code_;
  std::int32_t socket_error_code_;
  TErrorTexts texts_;
};

// Longest context text kept, and longest message text (after the
// "Tarn Engine Error # <code> " prefix).
inline constexpr std::size_t kErrorContextTextMax = 255;
inline constexpr std::size_t kErrorMessageTextMax = 254;

// Clears the process-wide error context, stores the code, the calling
// thread's last OS and socket error values and the seven texts, and throws
// the ETarnEngineError built from it.
[[noreturn]] void RaiseEngineError(TErrorCode code, std::string_view server, std::string_view user,
                                   std::string_view database, std::string_view table,
                                   std::string_view field, std::string_view index,
                                   std::string_view text);

// The usual short forms: the table (and database) that were involved, plus
// optionally the field or the index.
[[noreturn]] void RaiseEngineError(TErrorCode code, std::string_view table = {},
                                   std::string_view database = {});
[[noreturn]] void RaiseFieldError(TErrorCode code, std::string_view field, std::string_view table,
                                  std::string_view database = {});
[[noreturn]] void RaiseIndexError(TErrorCode code, std::string_view index, std::string_view table,
                                  std::string_view database = {});

// Throws an ETarnEngineError for `code` from the error context as it stands,
// without clearing it: the texts are those of the most recent
// RaiseEngineError of the process.
[[noreturn]] void RaiseLastEngineError(TErrorCode code);

// The code of an engine error; TARN_OSUNKNOWN for any other exception.
TErrorCode EngineErrorCode(const std::exception& error) noexcept;

// Message text of a code with its placeholders filled from the texts
// (without the "Tarn Engine Error # " prefix), cut to 254 characters.
// "An unknown error occurred" for a code without a pattern.
std::string EngineErrorText(TErrorCode code, const TErrorTexts& texts, std::int32_t os_error);

// The symbolic name of a code ("TARN_KEYVIOL"), or an empty view.
std::string_view EngineErrorName(TErrorCode code) noexcept;

// The calling thread's last OS error value, as the file layer recorded it
// (errno of the most recent failed OS call). RaiseEngineError stores it in
// the context.
std::int32_t LastOsError() noexcept;
void SetLastOsError(std::int32_t value) noexcept;
std::int32_t LastSocketError() noexcept;
void SetLastSocketError(std::int32_t value) noexcept;

}  // namespace tarn
