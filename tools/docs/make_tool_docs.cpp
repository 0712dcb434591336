// Build step: writes the manual page and the bash completion of `tarn`.
// usage: tarn_make_docs VERSION MANUAL_PAGE COMPLETION_SCRIPT
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/docs/tool_docs.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tarn_make_docs VERSION MANUAL_PAGE COMPLETION_SCRIPT\n";
    return 2;
  }
  try {
    WriteText(argv[2], tarn::tool::ManualPage(argv[1]));
    WriteText(argv[3], tarn::tool::BashCompletion());
  } catch (const std::exception& error) {
    std::cerr << "tarn_make_docs: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
