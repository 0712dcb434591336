// The `tarn` command-line tool: looks after the table files of a Tarnvik
// installation.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "engine/lib/engine_error.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tarn COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  help [COMMAND]   show this text, or the help of one command\n"
    "  error CODE       show the message of an engine error code\n";

int CommandError(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "tarn error: expected one error code, e.g. 'tarn error 10258'\n";
    return 2;
  }
  const std::string_view text = argv[2];
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    std::cerr << "tarn error: '" << text << "' is not an error code (0..65535)\n";
    return 2;
  }
  const auto code = static_cast<tarn::TErrorCode>(value);
  tarn::TErrorTexts texts{.table = "<table>", .field = "<field>", .index = "<index>",
                          .text = "<text>"};
  texts.server = "<server>";
  texts.user = "<user>";
  texts.database = "<database>";
  const std::string_view name = tarn::EngineErrorName(code);
  std::cout << code << ' ' << (name.empty() ? "(no name)" : name) << ": "
            << tarn::EngineErrorText(code, texts, 0) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "help";
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "error") return CommandError(argc, argv);
  std::cerr << "tarn: unknown command '" << command << "' (see 'tarn help')\n";
  return 2;
}
