// The company INI file of the register: "Tarnvik.ini" in the database
// directory, section "Company", eight text keys (empty when missing). The
// letterhead of the one-request report comes from these values.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tarn::schema {

inline constexpr std::string_view kCompanyIniFileName = "Tarnvik.ini";
inline constexpr std::string_view kCompanySection = "Company";

// The keys, in the order the company window writes them.
enum class TCompanyKey : std::size_t { kName, kAddress, kCity, kState, kZip, kPhone, kFax, kEmail };
inline constexpr std::array<std::string_view, 8> kCompanyKeys{"Name", "Address", "City", "State",
                                                              "Zip",  "Phone",   "Fax",  "Email"};

constexpr std::string_view CompanyKeyName(TCompanyKey key) noexcept {
  return kCompanyKeys[static_cast<std::size_t>(key)];
}

// The picture printed at the top left of the one-request report, also in
// the database directory.
inline constexpr std::string_view kLogoFileName = "Logo.bmp";

}  // namespace tarn::schema
