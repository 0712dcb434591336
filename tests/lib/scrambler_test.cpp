#include "engine/lib/scrambler.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarn {
namespace {

TEST(ScramblerTest, IsItsOwnInverseAndChangesBytes) {
  std::vector<std::uint8_t> plain(1000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> bytes = plain;
  ScrambleContent(bytes.data(), bytes.size());
  EXPECT_NE(bytes, plain);
  ScrambleContent(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, plain);
}

TEST(ScramblerTest, StateStepsLowUpAndHighDown) {
  std::uint8_t bytes[3] = {0, 0, 0};
  ScrambleRun(bytes, 3, {.low = 0x10, .high = 0x01});
  EXPECT_EQ(bytes[0], 0x10 ^ 0x01);
  EXPECT_EQ(bytes[1], 0x11 ^ 0x00);
  EXPECT_EQ(bytes[2], 0x12 ^ 0xFF);
}

TEST(ScramblerTest, RunsOfWholeMultiplesOf65536StayPlain) {
  for (const std::size_t length : {std::size_t{65536}, std::size_t{196608}, std::size_t{768 * 1024}}) {
    std::vector<std::uint8_t> bytes(length, 0x41);
    ScrambleContent(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(length, 0x41)) << length;
  }
  std::vector<std::uint8_t> bytes(65535, 0x41);
  ScrambleContent(bytes.data(), bytes.size());
  EXPECT_NE(bytes, std::vector<std::uint8_t>(65535, 0x41));
}

}  // namespace
}  // namespace tarn
