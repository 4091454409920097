#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/error.h"
#include "source/file_checks.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"
#include "support/scratch_folder.h"

namespace lumbrel {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::fixture;

// Damaged copies go to a scratch folder removed at the end of each test.
class BadInput : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<char>& bytes) {
    return scratch_.write(name, bytes);
  }

  // Opening must fail with a message that names the file and says `what`.
  static void expectRefused(const std::string& path, const std::string& what) {
    try {
      openDB(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const SourceError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(what), std::string::npos) << message;
    }
  }

  testing::ScratchFolder scratch_{"lumbrel-bad"};
};

TEST_F(BadInput, MissingFileFolderAndPipe) {
  expectRefused((scratch_.path() / "nothing.mdb").string(), "不存在");
  expectRefused(scratch_.path().string(), "文件夹");
  // Reading a named pipe would wait for a writer for ever.
  const std::string pipe = (scratch_.path() / "pipe.mdb").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  expectRefused(pipe, "不是普通文件");
}

TEST_F(BadInput, FilesThatAreNotAccessDatabases) {
  expectRefused(write("empty.mdb", {}), "不是 Access 数据库");
  const std::string text = "hello, this is not a database\n";
  expectRefused(write("text.mdb", {text.begin(), text.end()}), "不是 Access 数据库");
}

// An Access 2007 file is read; only a data copy that SQL Server does through Jet, which cannot
// open it, refuses it, with a way out.
TEST_F(BadInput, AccdbIsReadAndRefusedOnlyWhereJetOpensIt) {
  const std::string accdb = fixture("real/ASampleDatabase.accdb");
  EXPECT_EQ(openDB(accdb).catalogue.format, SourceFormat::Ace);
  EXPECT_NO_THROW(refuseWhereJetOpensTheFile(fixture("real/nwind.mdb")));
  EXPECT_NO_THROW(refuseWhereJetOpensTheFile(fixture("real/indexTestV1997.mdb")));
  try {
    refuseWhereJetOpensTheFile(accdb);
    ADD_FAILURE() << "refused nothing";
  } catch (const SourceError& e) {
    EXPECT_EQ(std::string(e.what()),
              "文件 \"" + accdb +
                  "\" 是 Access 2007 及以后版本的 .accdb 数据库,而由 SQL Server 打开文件导入数据"
                  "(OPENDATASOURCE)所用的 Jet 提供程序只能读取 Access 97 至 2003 的 .mdb 文件;"
                  "请改由本工具读取数据行(直接导入 SQL 服务器,或命令行的 --data-copy inline),或"
                  "在 Access 中把它另存为 Access 2002-2003 格式(.mdb)后再试。");
  }
  // The file's own faults come first, as for any file.
  expectRefused((scratch_.path() / "nothing.accdb").string(), "不存在");
}

TEST_F(BadInput, TruncatedFiles) {
  const std::vector<char> whole = bytesOf(fixture("synthetic/edge.mdb"));
  // Cut inside a page.
  expectRefused(write("cut.mdb", {whole.begin(), whole.begin() + 100000}), "不完整或已损坏");
  // Cut at a page boundary: the header is fine, the pages that the catalogue names are gone.
  expectRefused(write("pages.mdb", {whole.begin(), whole.begin() + 16 * 4096}), "已损坏");
  expectRefused(write("header.mdb", {whole.begin(), whole.begin() + 2 * 4096}), "已损坏");
}

TEST_F(BadInput, DamagedPages) {
  std::vector<char> bytes = bytesOf(fixture("synthetic/edge.mdb"));
  // Page 2 holds the definition of MSysObjects, the list of every object.
  std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\0');
  expectRefused(write("zeroed.mdb", bytes), "已损坏");

  std::vector<char> noise = bytesOf(fixture("synthetic/edge.mdb"));
  unsigned int state = 12345;
  for (std::size_t i = 4096; i < noise.size(); ++i) {
    state = state * 1103515245u + 12345u;
    noise[i] = static_cast<char>(state >> 16);
  }
  expectRefused(write("noise.mdb", noise), "已损坏");
}

// The header's scrambled part, as Jet writes it, to plant a database password.
void rc4(const unsigned char* key, std::size_t key_len, char* data, std::size_t len) {
  std::array<unsigned char, 256> s{};
  for (std::size_t i = 0; i < 256; ++i) {
    s[i] = static_cast<unsigned char>(i);
  }
  for (std::size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key_len]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (std::size_t k = 0, x = 0, y = 0; k < len; ++k) {
    x = (x + 1) & 0xFF;
    y = (y + s[x]) & 0xFF;
    std::swap(s[x], s[y]);
    data[k] = static_cast<char>(data[k] ^ s[(s[x] + s[y]) & 0xFF]);
  }
}

TEST_F(BadInput, DatabasePassword) {
  const unsigned char key[] = {0xC7, 0xDA, 0x39, 0x6B};
  // Jet 3: the password lies plain in the scrambled header.
  std::vector<char> jet3 = bytesOf(fixture("real/indexTestV1997.mdb"));
  rc4(key, 4, jet3.data() + 0x18, 126);
  jet3[0x42] = static_cast<char>(jet3[0x42] ^ 'p');
  rc4(key, 4, jet3.data() + 0x18, 126);
  expectRefused(write("locked97.mdb", jet3), "密码");
  // Jet 4: the same, under the creation-date mask; flipping a byte sets a password either way.
  std::vector<char> jet4 = bytesOf(fixture("real/indexTestV2000.mdb"));
  rc4(key, 4, jet4.data() + 0x18, 128);
  jet4[0x42] = static_cast<char>(jet4[0x42] ^ 'p');
  rc4(key, 4, jet4.data() + 0x18, 128);
  expectRefused(write("locked2000.mdb", jet4), "密码");
}

TEST(GoodInput, EveryFixtureOpens) {
  for (const char* name :
       {"real/nwind.mdb", "real/queryTestV2000.mdb", "real/indexTestV2000.mdb",
        "real/indexTestV1997.mdb", "real/compIndexTestV2000.mdb", "real/bigIndexTestV2000.mdb",
        "real/testIndexPropertiesV2000.mdb", "real/testV2000.mdb", "real/testV1997.mdb",
        "real/fixedNumericTestV2000.mdb", "real/fixedTextTestV2000.mdb", "real/delColTestV2000.mdb",
        "real/DateTestDatabase.mdb", "real/emptyV2000.mdb", "synthetic/edge.mdb",
        "synthetic/edge2003.mdb", "synthetic/empty2000.mdb", "synthetic/rows300k.mdb"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(openDB(fixture(name)));
  }
}

}  // namespace
}  // namespace lumbrel
