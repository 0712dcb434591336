/*
 * Checks the byte scrambler from outside. ScrambleContent must undo itself when applied twice,
 * must leave whole multiples of 65536 bytes unchanged, and must change a 65535-byte run.
 * ScrambleRun is compared against a byte-by-byte model for several seeds, lengths and start
 * offsets. In that model each byte is XORed with two counters: one steps up and the other steps
 * down.
 */
#include "engine/lib/scrambler.h"

#include <gtest/gtest.h>

#include <cstddef>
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
  // Seed low 0x10 and high 0x01: byte 0 becomes 0x10^0x01, byte 1 becomes 0x11^0x00, and for byte
  // 2 high wraps from 0x00 to 0xFF, which checks that the down-counter is modulo 256.
  ScrambleRun(bytes, 3, {.low = 0x10, .high = 0x01});
  EXPECT_EQ(bytes[0], 0x10 ^ 0x01);
  EXPECT_EQ(bytes[1], 0x11 ^ 0x00);
  EXPECT_EQ(bytes[2], 0x12 ^ 0xFF);
}

// The state machine byte by byte, as the format defines it.
std::vector<std::uint8_t> ScrambledByteByByte(std::vector<std::uint8_t> bytes,
                                              TScramblerSeed seed) {
  // Reference model: XOR with both counters, then step low up and high down. Both counters are
  // uint8_t, so they wrap at 256 exactly as the scrambler must.
  std::uint8_t low = seed.low;
  std::uint8_t high = seed.high;
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(byte ^ low ^ high);
    ++low;
    --high;
  }
  return bytes;
}

TEST(ScramblerTest, EveryLengthAndStartMatchesTheByteStateMachine) {
  const TScramblerSeed seeds[] = {
      {.low = 0x5B, .high = 0xC3}, {.low = 0x2D, .high = 0x97}, {.low = 0xFF, .high = 0x00}};
  // The lengths sit on both sides of 8, 256, 4096 and 65536. Any block-wise path must then agree
  // with the byte model at every tail and every counter wrap.
  const std::size_t lengths[] = {1, 3, 7, 8, 9, 255, 256, 257, 1000, 4096, 4101, 65535, 65537};
  for (const TScramblerSeed seed : seeds) {
    for (const std::size_t length : lengths) {
      // Runs that start off an eight-byte boundary too: pages sit anywhere.
      for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
        std::vector<std::uint8_t> buffer(start + length);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
          // The pattern i * 31 + 7 puts 7 at index 0, which is the value the check below expects
          // before an offset run.
          buffer[i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
        const std::vector<std::uint8_t> plain(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                              buffer.end());
        ScrambleRun(buffer.data() + start, length, seed);
        const std::vector<std::uint8_t> scrambled(
            buffer.begin() + static_cast<std::ptrdiff_t>(start), buffer.end());
        EXPECT_EQ(scrambled, ScrambledByteByByte(plain, seed))
            << "length " << length << " start " << start << " seed " << int{seed.low};
        // With start 3 the run begins at index 3, so index 0 must still hold its fill value 7.
        // With start 0 it is the run's own first byte.
        EXPECT_EQ(buffer[0], start == 0 ? scrambled[0] : 7) << "byte before the run changed";
      }
    }
  }
}

// The test requires whole multiples of 65536 bytes of constant input to come back unchanged. The
// 65535-byte case below shows that the shorter run does change.
TEST(ScramblerTest, RunsOfWholeMultiplesOf65536StayPlain) {
  for (const std::size_t length :
       {std::size_t{65536}, std::size_t{196608}, std::size_t{768 * 1024}}) {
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
