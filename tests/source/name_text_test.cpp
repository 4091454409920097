#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/mdb_raii.h"
#include "source/property_text.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

// libmdb's own conversion of a name into its name fields.
std::string libmdbName(MdbHandle* mdb, const std::string& bytes) {
  char out[MDB_MAX_OBJ_NAME + 1] = {};
  mdb_unicode2ascii(mdb, bytes.data(), bytes.size(), out, sizeof out);
  return out;
}

// Text as Jet 4 stores it: UTF-16, little-endian.
std::string utf16(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

struct Name {
  const char* what;
  std::string bytes;
};

std::vector<Name> jet4Names() {
  return {{"plain ASCII", utf16(u"CustomerID")},
          {"empty", ""},
          {"Chinese", utf16(u"名称")},
          {"ASCII, then a letter that is not", utf16(u"Zoë")},
          {"letters whose low bytes are ASCII", utf16(u"ŁŃ名")},
          {"a NUL inside", utf16(std::u16string_view(u"ab\0cd", 5))},
          {"256 characters, all libmdb keeps", utf16(std::u16string(256, u'x'))},
          {"257 characters", utf16(std::u16string(257, u'x'))},
          {"300 characters ending in a letter that is not ASCII",
           utf16(std::u16string(299, u'x') + u"é")},
          {"compressed", std::string("\xFF\xFE"
                                     "ab",
                                     4)},
          {"an odd number of bytes", utf16(u"ab") + "c"}};
}

std::vector<Name> jet3Names() {
  return {{"plain ASCII", "CustomerID"},
          {"empty", ""},
          {"a letter of the code page", "Ums\xE4tze"},
          {"a NUL inside", std::string("ab\0cd", 5)},
          {"256 characters, all libmdb keeps", std::string(256, 'x')},
          {"257 characters", std::string(257, 'x')}};
}

struct File {
  const char* fixture;
  std::vector<Name> names;
};

void expectAsLibmdb(const File& file) {
  SCOPED_TRACE(file.fixture);
  const mdb::Handle mdb(mdb_open(testing::fixture(file.fixture).c_str(), MDB_NOFLAGS));
  ASSERT_TRUE(mdb);
  const mdb::NameText text(mdb.get());
  for (const Name& name : file.names) {
    EXPECT_EQ(text(name.bytes), libmdbName(mdb.get(), name.bytes)) << name.what;
  }
}

TEST(NameText, NamesComeOutAsLibmdbGivesThem) {
  expectAsLibmdb({"real/compIndexTestV2000.mdb", jet4Names()});
  expectAsLibmdb({"real/indexTestV1997.mdb", jet3Names()});
}

// libmdb converts to the character set named by MDBICONV when the file is opened. One that does
// not keep ASCII as it is must not be copied past.
TEST(NameText, NamesComeOutAsLibmdbGivesThemInAnotherCharacterSet) {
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
  expectAsLibmdb({"real/compIndexTestV2000.mdb", jet4Names()});
  expectAsLibmdb({"real/indexTestV1997.mdb", jet3Names()});
}

}  // namespace
}  // namespace lumbrel
