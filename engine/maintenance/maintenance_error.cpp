/*
 * Changes each control byte below 0x20, and DEL, to a blank, then drops trailing blanks.
 */
#include "engine/maintenance/maintenance_error.h"

namespace tarn::maintenance {

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace tarn::maintenance
