/*
 * Writes seed page files for the page-file fuzzer: three files holding zero, one and three pages.
 * Every page carries the same four items: text, line, rich text and picture.
 */
#include "fuzz/page_seeds.h"

#include "app/report/page_file.h"

namespace tarn::fuzz {

using namespace tarnvik::report;

namespace {

TReportPage SeedPage(int n) {
  TReportPage page;
  TPageItem text;
  text.x = 25000;
  text.y = 20000;
  text.width = 60000;
  text.height = 4500;
  text.flags = 0x1001;
  text.fontFamily = "Arial";
  text.fontCentiPoints = 1000;
  // The page number makes the text item of each page differ.
  text.data = "Page " + std::to_string(n) + " \xc3\x85sa";
  page.items.push_back(text);
  TPageItem line;
  line.kind = TPageItemKind::Line;
  line.y = 35900;
  line.width = 175000;
  line.flags = 200;
  page.items.push_back(line);
  // The copy keeps the text item's position and font; only the kind and data change.
  TPageItem rich = text;
  rich.kind = TPageItemKind::RichText;
  rich.data = "<p><b>Notes</b></p>";
  page.items.push_back(rich);
  TPageItem picture;
  picture.kind = TPageItemKind::Picture;
  picture.width = 26500;
  picture.height = 13200;
  picture.data = std::string("\x89PNG\r\n\x1a\n", 8);
  page.items.push_back(picture);
  return page;
}

}  // namespace

int WritePageFileSeeds(const std::filesystem::path& out) {
  int written = 0;
  for (int count : {0, 1, 3}) {
    TPageList pages;
    for (int i = 1; i <= count; ++i) pages.push_back(SeedPage(i));
    savePageFile((out / ("pages-" + std::to_string(count) + ".qrp")).string(), pages);
    ++written;
  }
  // Always 3, one for each count.
  return written;
}

}  // namespace tarn::fuzz
