// The CSV and base64 helpers the data commands exchange values with.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/base64.h"
#include "tools/csv.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

TEST(CsvTest, WritesAndReadsBackEveryKindOfField) {
  const std::vector<TCsvRecord> records{
      {"ID", "Name", "Note"},
      {"1", "plain", ""},
      {"2", "with, comma", "say \"hi\""},
      {"3", " padded ", "two\nlines"},
      {"4",
       "Gr\xc3\xb6\xc3\x9f"
       "e",
       "\r\n"},
  };
  std::string text;
  for (const TCsvRecord& record : records) text += FormatCsvRecord(record);
  // A field holding a comma or a quote is wrapped in quotes with each inner quote doubled, and
  // every record ends in CRLF.
  EXPECT_EQ(FormatCsvRecord(records[2]), "2,\"with, comma\",\"say \"\"hi\"\"\"\r\n");
  std::istringstream in(text);
  TCsvReader reader(in, "t.csv");
  for (const TCsvRecord& expected : records) {
    const auto record = reader.Next();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, expected);
  }
  // After the last record, Next answers an empty optional, not an empty record.
  EXPECT_FALSE(reader.Next().has_value());
}

TEST(CsvTest, ReadsPlainLineEndsAndRefusesBrokenQuotes) {
  std::istringstream plain("a,b\nc,\"d\ne\"\nf");
  TCsvReader reader(plain, "t.csv");
  EXPECT_EQ(*reader.Next(), (TCsvRecord{"a", "b"}));
  EXPECT_EQ(*reader.Next(), (TCsvRecord{"c", "d\ne"}));
  EXPECT_EQ(reader.Line(), 2u);
  EXPECT_EQ(*reader.Next(), (TCsvRecord{"f"}));
  EXPECT_EQ(reader.Line(), 4u);

  const struct {
    const char* text;
    const char* message;
  } broken[] = {
      {"a\nb,\"open\n\nc\n", "t.csv: line 2: a quoted field is not closed"},
      {"\"x\"y,z\n", "t.csv: line 1: text after the closing quote of a field"},
  };
  // Each broken text must throw a TToolError whose message names the file and the line; reaching
  // the end without one counts as a failure.
  for (const auto& c : broken) {
    std::istringstream in(c.text);
    TCsvReader bad(in, "t.csv");
    try {
      while (bad.Next()) {
      }
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const TToolError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(Base64Test, RoundTripsAndRefusesWhatIsNotBase64) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes);
  }
  // Each of these must be refused: a wrong length, padding in the wrong place or followed by data,
  // leftover bits that are not zero, or a character outside the alphabet.
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zh==", "Zm9v!A==", "=Zm9"}) {
    EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tarn::tool
