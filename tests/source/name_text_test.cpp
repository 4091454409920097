/*
 * Checks the name decoders against hand-built UTF-8 and against libmdb. For Jet 4, NameText,
 * jet4Text and storedText must agree on UTF-16 names, the compressed form beginning with FF FE,
 * lone surrogates, NULs and odd lengths. For Jet 3, NameText must match what mdb_unicode2ascii
 * gives on the same handle, also after MDBICONV names another character set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/mdb_raii.h"
#include "source/property_text.h"
#include "support/fixture_path.h"
#include "support/utf16_bytes.h"

namespace lumbrel {
namespace {

// libmdb's own conversion of a name into its name fields.
std::string libmdbName(MdbHandle* mdb, const std::string& bytes) {
  // The zeroed buffer, one byte longer than libmdb's name limit, keeps the output NUL-terminated,
  // and returning it as a string stops at the first NUL.
  char out[MDB_MAX_OBJ_NAME + 1] = {};
  mdb_unicode2ascii(mdb, bytes.data(), bytes.size(), out, sizeof out);
  return out;
}

using testing::utf16;

struct Name {
  const char* what;
  std::string bytes;
};

// Jet 4 names, read whole: every character kept, outside the BMP and NUL included.
// ASCII names are read several characters at a time: a character that is not ASCII, whether by
// its high byte (Ł, 0x0141) or its low one (é, 0x00E9), is read as itself wherever it stands.
TEST(NameText, Jet4NamesWithOneOtherCharacterAnywhere) {
  const std::u16string ascii = u"abcdefghij";
  // Every length from 1 to 10 and every position take each of the three characters, so the odd one
  // lands at the start, middle and end of names of every length. For length 3 at position 1 with
  // Ł, the name is aŁc, and the expected text holds Ł's two UTF-8 bytes.
  for (std::size_t length = 1; length <= ascii.size(); ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const char16_t other : {u'\u0141', u'\u00E9', u'\u4E2D'}) {
        std::u16string name = ascii.substr(0, length);
        name[at] = other;
        std::string expected;
        for (const char16_t c : name) {
          expected += c == u'\u0141'   ? "\u0141"
                      : c == u'\u00E9' ? "\u00E9"
                      : c == u'\u4E2D' ? "\u4E2D"
                                       : std::string(1, static_cast<char>(c));
        }
        EXPECT_EQ(mdb::jet4Text(utf16(name)), expected) << "length " << length << ", at " << at;
      }
    }
    // The all-ASCII prefix of each length checks the several-at-a-time reading with no other
    // character present.
    EXPECT_EQ(mdb::jet4Text(utf16(ascii.substr(0, length))), std::string("abcdefghij", length));
  }
}

TEST(NameText, Jet4NamesAreReadWhole) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain ASCII", utf16(u"CustomerID"), "CustomerID"},
      {"empty", "", ""},
      {"Chinese", utf16(u"名称"), "名称"},
      {"ASCII, then a letter that is not", utf16(u"Zoë"), "Zoë"},
      {"letters whose low bytes are ASCII", utf16(u"ŁŃ名"), "ŁŃ名"},
      {"outside the BMP, told apart", utf16(u"t😀"), "t😀"},
      {"outside the BMP, the next one", utf16(u"t😁"), "t😁"},
      {"a NUL inside, kept", utf16(std::u16string_view(u"nul\0a", 5)), std::string("nul\0a", 5)},
      {"NULs at the end, padding", utf16(std::u16string_view(u"ab\0\0", 4)), "ab"},
      {"a high surrogate alone",
       utf16(std::u16string_view(u"a\xD83D"
                                 u"b",
                                 3)),
       "a\uFFFDb"},
      {"a low surrogate alone", utf16(std::u16string_view(u"a\xDE00", 2)), "a\uFFFD"},
      {"300 characters, none cut", utf16(std::u16string(299, u'x') + u"é"),
       std::string(299, 'x') + "é"},
      {"compressed",
       std::string("\xFF\xFE"
                   "ab",
                   4),
       "ab"},
      {"compressed, with a run of two-byte characters",
       std::string("\xFF\xFE"
                   "a\0\x0D\x54\x3D\xD8\x01\xDE\0b",
                   12),
       "a名😁b"},
      {"an odd number of bytes", utf16(u"ab") + "c", "ab"},
      {"ASCII but for the last character", utf16(u"abcdefg\u0100"), "abcdefg\u0100"},
      {"ASCII but for a DEL-high unit", utf16(u"ab\u7F00"), "ab\u7F00"},
      {"compressed, a letter of Latin-1",
       std::string("\xFF\xFE"
                   "caf\xE9",
                   6),
       "caf\u00E9"},
      {"compressed, a byte of 0x80",
       std::string("\xFF\xFE"
                   "a\x80",
                   4),
       "a\u0080"},
      {"compressed, NUL padding at the end",
       std::string("\xFF\xFE"
                   "ab\0",
                   5),
       "ab"},
      {"the mark alone", std::string("\xFF\xFE", 2), ""},
      {"128 ASCII characters", utf16(std::u16string(127, u'y') + u"z"),
       std::string(127, 'y') + "z"},
      {"129 ASCII characters", utf16(std::u16string(128, u'y') + u"z"),
       std::string(128, 'y') + "z"},
      {"300 ASCII characters, NUL padding", utf16(std::u16string(299, u'w') + u'\0'),
       std::string(299, 'w')},
  };
  // Each case must come out alike from the handle-bound NameText and from the free functions
  // jet4Text and storedText.
  const mdb::Handle mdb(
      mdb_open(testing::fixture("real/compIndexTestV2000.mdb").c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(mdb);
  const mdb::NameText text(mdb.get());
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.bytes), c.text) << c.what;
    EXPECT_EQ(mdb::jet4Text(c.bytes), c.text) << c.what;
    EXPECT_EQ(mdb::storedText(mdb.get(), c.bytes), c.text) << c.what;
  }
}

// The 256- and 257-character names sit on either side of libmdb's limit, so the comparison also
// covers how a longer name is cut.
std::vector<Name> jet3Names() {
  return {{"plain ASCII", "CustomerID"},
          {"empty", ""},
          {"a letter of the code page", "Ums\xE4tze"},
          {"a NUL inside", std::string("ab\0cd", 5)},
          {"256 characters, all libmdb keeps", std::string(256, 'x')},
          {"257 characters", std::string(257, 'x')}};
}

void expectJet3AsLibmdb() {
  const mdb::Handle mdb(mdb_open(testing::fixture("real/indexTestV1997.mdb").c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(mdb);
  const mdb::NameText text(mdb.get());
  for (const Name& name : jet3Names()) {
    // The expected text is libmdb's output only up to its first NUL, since libmdbName returns the
    // buffer as a C string.
    EXPECT_EQ(text(name.bytes), libmdbName(mdb.get(), name.bytes)) << name.what;
  }
}

// Jet 3 names are in the file's code page: libmdb converts them.
TEST(NameText, Jet3NamesComeOutAsLibmdbGivesThem) {
  expectJet3AsLibmdb();
}

// libmdb converts to the character set named by MDBICONV when the file is opened.
TEST(NameText, Jet3NamesComeOutAsLibmdbGivesThemInAnotherCharacterSet) {
  // Sets MDBICONV for the test's span and restores the earlier value afterwards, or removes the
  // variable if there was none, so later tests in the process see it unchanged.
  struct Charset {
    Charset() {
      if (const char* before = std::getenv("MDBICONV")) {
        before_ = before;
      }
      setenv("MDBICONV", "IBM037", 1);  // EBCDIC
    }
    ~Charset() {
      if (before_) {
        setenv("MDBICONV", before_->c_str(), 1);
      } else {
        unsetenv("MDBICONV");
      }
    }
    std::optional<std::string> before_;
  } const charset;
  // The handle is opened inside this call, after MDBICONV is set, so libmdb converts with the new
  // character set.
  expectJet3AsLibmdb();
}

}  // namespace
}  // namespace lumbrel
