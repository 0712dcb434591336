/*
 * Checks the schema's colour helpers. Red, green and blue pack into one value with red in the
 * lowest byte, and a value is written as decimal text. Text is read back two ways: the grids
 * accept only plain decimal numbers and give 0 for anything else, while the pick lists also accept
 * colour names in any letter case and $-prefixed hex, and return an empty optional on failure.
 */
#include "app/schema/colour_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn::schema {
namespace {

TEST(ColourTextTest, ValuesHaveRedInTheLowByte) {
  EXPECT_EQ(ColourValue(255, 0, 0), 255u);
  EXPECT_EQ(ColourValue(0, 255, 0), 65280u);
  EXPECT_EQ(ColourValue(0, 0, 255), 16711680u);
  // Each channel sits eight bits above the one before, so 1, 2, 3 packs to 1 + 512 + 196608 =
  // 197121.
  EXPECT_EQ(ColourValue(1, 2, 3), 1u + 2u * 256u + 3u * 65536u);
  EXPECT_EQ(RedOf(0x123456), 0x56);
  EXPECT_EQ(GreenOf(0x123456), 0x34);
  EXPECT_EQ(BlueOf(0x123456), 0x12);
}

TEST(ColourTextTest, StoredTextIsDecimal) {
  EXPECT_EQ(ColourText(255), "255");
  EXPECT_EQ(ColourText(16711680), "16711680");
  EXPECT_EQ(ColourText(0), "0");
  EXPECT_EQ(ColourText(0xFFFFFF), "16777215");
  // 0x01000080 has a bit set above bit 23; dropping it leaves 0x80, which is 128.
  EXPECT_EQ(ColourText(0x01000080), "128");  // only the low 24 bits
}

// One input text with the value each reader must give; grid is 0 wherever the text is not a plain,
// in-range decimal number.
struct ReadRow {
  const char* text;
  std::uint32_t grid;                   // the grids' reading
  std::optional<std::uint32_t> picked;  // the pick lists' reading
};

TEST(ColourTextTest, GridsReadNumbersOnlyPickListsAlsoNames) {
  const ReadRow rows[] = {
      {"255", 255, 255},
      {"16711680", 16711680, 16711680},
      {"0", 0, 0},
      {"+255", 255, 255},
      {"clBlack", 0, 0},
      {"clRed", 0, 255},
      {"CLRED", 0, 255},
      {"clMoneyGreen", 0, 0xC0DCC0},
      {"$FF0000", 0, 0xFF0000},
      {" clRed ", 0, 255},
      {" 255", 0, 255},
      {"", 0, std::nullopt},
      {"Misc", 0, std::nullopt},
      {"12abc", 0, std::nullopt},
      {"-1", 0, std::nullopt},
      {"16777216", 0, std::nullopt},
      {"99999999999999999999999", 0, std::nullopt},
      {"$", 0, std::nullopt},
      {"$GG", 0, std::nullopt},
      {"clNone", 0, std::nullopt},
  };
  // SCOPED_TRACE tags each failure with the row's text, since every row otherwise reports from the
  // same place in the loop.
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(std::string("text '") + row.text + "'");
    EXPECT_EQ(GridColour(row.text), row.grid);
    EXPECT_EQ(ParseColourText(row.text), row.picked);
  }
}

TEST(ColourTextTest, StoredTextReadsBackBothWays) {
  // Round trip over the single-channel corners, a middle grey and the largest 24-bit value: the
  // stored text must fit the column width, and both readers must return the value unchanged.
  for (const std::uint32_t value : {0u, 1u, 255u, 65280u, 16711680u, 0x808080u, 0xFFFFFFu}) {
    const std::string text = ColourText(value);
    EXPECT_LE(text.size(), kColourTextMaxLength);
    EXPECT_EQ(GridColour(text), value);
    EXPECT_EQ(ParseColourText(text), value);
  }
  // The stored black name must read back as 0 in the pick lists, though the grids would read it as
  // 0 only by falling back.
  EXPECT_EQ(ParseColourText(kBlackColourName), 0u);
}

}  // namespace
}  // namespace tarn::schema
