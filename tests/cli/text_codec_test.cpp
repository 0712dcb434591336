// UTF-8 to and from a table's code page: exact, never silently changed.
#include "engine/maintenance/text_codec.h"

#include <gtest/gtest.h>

#include "engine/lib/locales.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// Each case gives a locale name, the code page its table must use, and the same text once as UTF-8
// and once as that code page's bytes, so one table checks the code page and both directions of
// conversion.
TEST(TextCodecTest, ConvertsBothWaysInTheTablesCodePage) {
  const struct {
    const char* locale;
    int code_page;
    const char* utf8;
    const char* bytes;
  } cases[] = {
      {"ANSI Standard", 1252,
       "Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac",
       "Gr\xf6\xdf"
       "e \x80"},
      {"Russian", 1251, "\xd0\x96\xd0\xb0", "\xc6\xe0"},
      {"Greek", 1253, "\xce\xa9", "\xd9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // FindLocaleByName answers a pointer that is dereferenced without a check, so every locale
    // name in the cases must be known.
    const TTextCodec codec(FindLocaleByName(c.locale)->language_id);
    EXPECT_EQ(codec.CodePage(), c.code_page);
    EXPECT_EQ(codec.FromUtf8(c.utf8, "text"), c.bytes);
    // Converting the expected bytes back must give exactly the UTF-8 input, so any lossy mapping
    // in either direction fails here.
    EXPECT_EQ(codec.ToUtf8(c.bytes, "text"), c.utf8);
  }
}

// Language id 0 gives code page 1252, as every expected message below states.
TEST(TextCodecTest, RefusesWhatCannotBeConverted) {
  const TTextCodec codec(0);
  const struct {
    std::string input;
    bool to_table;
    const char* message;
  } cases[] = {
      {"\xce\xa9", true, "name: the character U+03A9 cannot be stored in code page 1252"},
      {"\xf0\x9f\x99\x82", true, "name: the character U+1F642 cannot be stored in code page 1252"},
      {"a\xc3", true, "name is not valid UTF-8"},
      {std::string("a\0b", 3), true, "name holds a zero character"},
  };
  for (const auto& c : cases) {
    try {
      if (c.to_table) {
        codec.FromUtf8(c.input, "name");
      } else {
        codec.ToUtf8(c.input, "name");
      }
      // ADD_FAILURE instead of FAIL lets the loop go on to the remaining cases after one that
      // wrongly succeeds.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const TToolError& error) {
      // Each message starts with the label passed as the second argument ("name"), so callers can
      // say which value failed.
      EXPECT_STREQ(error.what(), c.message);
      EXPECT_EQ(error.ExitCode(), kExitFailed);
    }
  }
  // Greek has bytes that are no character.
  const TTextCodec greek(FindLocaleByName("Greek")->language_id);
  try {
    greek.ToUtf8("\xd2", "name");
    ADD_FAILURE() << "no error for byte 0xD2";
  } catch (const TToolError& error) {
    EXPECT_STREQ(error.what(), "name: the byte 0xD2 is no character of code page 1253");
  }
  // The lenient form does not throw: a byte with no character becomes the four characters \xD2,
  // and the valid bytes around it convert as usual.
  EXPECT_EQ(greek.ToUtf8Lenient("a\xd2"), "a\\xD2");
}

}  // namespace
}  // namespace tarn::tool
