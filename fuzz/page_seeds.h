// Seeds of the page file target: small valid page files.
#pragma once

#include <filesystem>

namespace tarn::fuzz {

// Writes the page file seeds into `out`; answers how many.
int WritePageFileSeeds(const std::filesystem::path& out);

}  // namespace tarn::fuzz
