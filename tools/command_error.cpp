// `tarn error CODE`: the message of an engine error code.
#include <charconv>
#include <iostream>

#include "engine/lib/engine_error.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

int RunError(std::span<const std::string> args) {
  // error takes no options, so any word starting with "--" is a usage error.
  const TArguments arguments("error", args, {});
  arguments.ExpectPositionals(1, 1, "error code");
  const std::string& text = arguments.Positionals().front();
  unsigned value = 0;
  // from_chars into an unsigned takes digits only, with no sign or blanks; the end check below
  // rejects trailing text such as "12x".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Codes above 65535 are refused before the cast, e.g. "70000" is a usage error.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    throw TUsageError("'" + text + "' is not an error code (0..65535)");
  }
  const auto code = static_cast<TErrorCode>(value);
  // Placeholder context texts show where the message would insert a table, field, index and so on.
  TErrorTexts texts{.table = "<table>", .field = "<field>", .index = "<index>", .text = "<text>"};
  texts.server = "<server>";
  texts.user = "<user>";
  texts.database = "<database>";
  // A code without a name still prints its message, with "(no name)" in place of the name.
  const std::string_view name = EngineErrorName(code);
  std::cout << code << ' ' << (name.empty() ? "(no name)" : name) << ": "
            << EngineErrorText(code, texts, 0) << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kErrorCommand{
    "error", "error CODE", "show the message of an engine error code",
    "Shows the symbolic name and the message text of the engine error CODE (a\n"
    "number, e.g. 10258). Context texts appear as <table>, <field>, <index>, ...\n",
    RunError};

}  // namespace tarn::tool
