/*
 * Parses one command's words into named options and positional arguments in a single pass,
 * checking each option against the command's declared TOptionSpec list. Each option given is
 * stored once in given_, in order, with its values, and Flag, Value and Values look it up by name.
 * Each error raises TUsageError at the word where it is found.
 */
#include "tools/arguments.h"

#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

const TOptionSpec* FindSpec(std::span<const TOptionSpec> options, std::string_view name) {
  for (const TOptionSpec& spec : options) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

TArguments::TArguments(std::string_view command, std::span<const std::string> args,
                       std::span<const TOptionSpec> options)
    : command_(command) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A word is an option only when it starts with "--" and no "--" came before it; a lone "-" and
    // every word after "--" stay positional.
    if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      positionals_.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    std::string name = word.substr(2);
    std::optional<std::string> inline_value;
    // "--name=value" splits at the first '='; e.g. "--range=1" gives the name "range" and one
    // inline value, which is then rejected because range takes 2 values.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    const TOptionSpec* spec = FindSpec(options, name);
    if (spec == nullptr) throw TUsageError("unknown option '--" + name + "'");
    for (const TGiven& given : given_) {
      if (given.name == name) throw TUsageError("option '--" + name + "' given twice");
    }
    TGiven given{name, {}};
    if (inline_value) {
      if (spec->values != 1) {
        throw TUsageError("option '--" + name + "' takes " +
                          (spec->values == 0 ? std::string("no value")
                                             : std::to_string(spec->values) + " values"));
      }
      given.values.push_back(*inline_value);
    } else {
      // Values are the following words taken as they are, even when they start with "--"; e.g.
      // "--range -- 5" gives LOW "--" and HIGH "5".
      for (int v = 0; v < spec->values; ++v) {
        if (i + 1 >= args.size()) {
          throw TUsageError("option '--" + name + "' needs " +
                            (spec->values == 1 ? std::string("a value")
                                               : std::to_string(spec->values) + " values"));
        }
        given.values.push_back(args[++i]);
      }
    }
    given_.push_back(std::move(given));
  }
}

// A zero-value option counts as given even though its value list is empty.
bool TArguments::Flag(std::string_view name) const { return Values(name).has_value(); }

std::optional<std::vector<std::string>> TArguments::Values(std::string_view name) const {
  for (const TGiven& given : given_) {
    if (given.name == name) return given.values;
  }
  return std::nullopt;
}

std::optional<std::string> TArguments::Value(std::string_view name) const {
  const auto values = Values(name);
  // Answers the first value, or nullopt when the option is absent or was declared with no values.
  if (!values || values->empty()) return std::nullopt;
  return values->front();
}

void TArguments::ExpectPositionals(std::size_t min, std::size_t max, std::string_view what) const {
  const std::size_t n = positionals_.size();
  if (n < min) throw TUsageError("missing " + std::string(what));
  // With too many arguments the message names the first extra one, positionals_[max].
  if (n > max) throw TUsageError("unexpected argument '" + positionals_[max] + "'");
}

}  // namespace tarn::tool
