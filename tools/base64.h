// Base64 (RFC 4648, standard alphabet, with '=' padding) for binary values
// in JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::tool {

std::string EncodeBase64(std::string_view bytes);
// The bytes, or nullopt for text that is not base64 (a character outside
// the alphabet, a length that is not a multiple of 4, misplaced padding,
// non-zero padding bits).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace tarn::tool
