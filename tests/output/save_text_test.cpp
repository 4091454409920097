#include "output/save_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumbrel {
namespace {

namespace fs = std::filesystem;

class SaveTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lumbrel-save-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(SaveTextTest, WritesGb2312WithoutAnyHeader) {
  const std::string file = path("shop.mdb.Sql");
  Ados_Write("Create Database [中文]\r\n go\r\n", file, "gb2312");
  EXPECT_EQ(read(file), "Create Database [\xD6\xD0\xCE\xC4]\r\n go\r\n");
  // The character set name is not case sensitive.
  Ados_Write("中", file, "GB2312");
  EXPECT_EQ(read(file), "\xD6\xD0");
}

// "gb2312" saves as Windows does under that name: code page 936 (GBK), which holds characters
// that GB 2312 proper lacks (堃, 镕, the traditional 體, the euro sign).
TEST_F(SaveTextTest, Gb2312SavesInCodePage936) {
  const std::string file = path("wangkun.mdb.Sql");
  Ados_Write("Create Database [王堃库] 镕 體 €", file, "gb2312");
  EXPECT_EQ(read(file), "Create Database [\xCD\xF5\x88\xD2\xBF\xE2] \xE9\x46 \xF3\x77 \x80");
}

// ASCII goes to a GB2312 file as it stands and only what lies between goes through the converter:
// every ASCII byte, runs that end anywhere in a 32-byte block or a word, Chinese at the start,
// the end and in between, and the refusal names the bytes that are no UTF-8 one by one without
// taking the ASCII after them along.
TEST_F(SaveTextTest, Gb2312KeepsAsciiAndConvertsWhatLiesBetween) {
  std::string every;
  for (int c = 1; c < 0x80; ++c) {
    every += static_cast<char>(c);
  }
  const std::string zhong = "中";
  const std::string zhongGbk = "\xD6\xD0";
  struct Case {
    std::string text;
    std::string expected;
  };
  std::vector<Case> cases = {
      {every + zhong + every, every + zhongGbk + every},
      {zhong + every, zhongGbk + every},
      {every + zhong, every + zhongGbk},
      {"中文", "\xD6\xD0\xCE\xC4"},
  };
  for (const std::size_t at : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 40u}) {
    const std::string before(at, 'a');
    cases.push_back({before + zhong + "z" + zhong, before + zhongGbk + "z" + zhongGbk});
  }
  const std::string file = path("t.sql");
  for (const Case& c : cases) {
    Ados_Write(c.text, file, "gb2312");
    EXPECT_EQ(read(file), c.expected) << c.text;
  }
  try {
    Ados_Write("ok\xE4\xB8xyz", file, "gb2312");
    FAIL() << "a character cut short is no UTF-8";
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.unwritable(), (std::vector<std::string>{"\xE4", "\xB8"}));
    EXPECT_NE(std::string(e.what()).find("无效字节 0xE4、无效字节 0xB8。"), std::string::npos)
        << e.what();
  }
}

TEST_F(SaveTextTest, WritesUtf8WithAByteOrderMark) {
  const std::string file = path("nwind.mdb.Sql");
  Ados_Write("[Umsätze]\r\n", file, "utf-8");
  EXPECT_EQ(read(file), "\xEF\xBB\xBF[Umsätze]\r\n");
}

TEST_F(SaveTextTest, RefusesCharactersGb2312CannotHoldAndKeepsTheOldFile) {
  const std::string file = path("nwind.mdb.Sql");
  Ados_Write("old", file, "gb2312");
  try {
    Ados_Write("[Umsätze] Zoë ä € 中 ß 😀 ñ", file, "gb2312");
    FAIL() << "GB2312 cannot hold ä";
  } catch (const EncodingError& e) {
    // € is in code page 936 (0x80), what "gb2312" means when saving; ñ is sixth.
    EXPECT_EQ(e.unwritable(), (std::vector<std::string>{"ä", "ë", "ß", "😀", "ñ"}));
    const std::string message = e.what();
    EXPECT_NE(message.find("“ä”(U+00E4)"), std::string::npos) << message;
    EXPECT_NE(message.find("“😀”(U+1F600)"), std::string::npos) << message;
    EXPECT_NE(message.find("“ñ”"), std::string::npos) << message;
    EXPECT_NE(message.find("--encoding utf-8"), std::string::npos) << message;
  }
  EXPECT_EQ(read(file), "old");
}

TEST_F(SaveTextTest, ReplacesAnExistingFileAndWritesEmptyText) {
  const std::string file = path("a.Txt");
  Ados_Write("a much longer first text", file, "gb2312");
  Ados_Write("short", file, "gb2312");
  EXPECT_EQ(read(file), "short");
  Ados_Write("", file, "gb2312");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(read(file), "");
}

// An existing file is written over in place: whatever its length was, it ends up holding the new
// text exactly, across page boundaries both ways.
TEST_F(SaveTextTest, WritingOverAnOldFileLeavesExactlyTheNewText) {
  const std::size_t sizes[] = {0, 1, 4095, 4096, 4097, 300000};
  for (std::size_t before : sizes) {
    for (std::size_t after : sizes) {
      SCOPED_TRACE(std::to_string(before) + " -> " + std::to_string(after));
      const std::string file = path("over.Sql");
      Ados_Write(std::string(before, 'o'), file, "gb2312");
      const std::string text = std::string(after, 'n');
      Ados_Write(text, file, "utf-8");
      EXPECT_EQ(read(file), "\xEF\xBB\xBF" + text);
    }
  }
}

// A device takes the text without being cut to length; a full one is an error naming the file.
TEST_F(SaveTextTest, DevicesTakeTheTextOrSayWhyNot) {
  EXPECT_NO_THROW(Ados_Write("to nowhere", "/dev/null", "utf-8"));
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here";
  }
  try {
    Ados_Write("x", "/dev/full", "utf-8");
    FAIL() << "/dev/full takes nothing";
  } catch (const SaveError& e) {
    EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
  }
}

TEST_F(SaveTextTest, AFileThatCannotBeWrittenIsAnErrorNamingIt) {
  const std::string file = path("missing-folder/x.Sql");
  try {
    Ados_Write("x", file, "gb2312");
    FAIL() << "the folder does not exist";
  } catch (const SaveError& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
}

TEST_F(SaveTextTest, RejectsUnknownCharacterSetsAndInvalidText) {
  EXPECT_THROW(Ados_Write("x", path("x"), "klingon"), LumbrelError);
  EXPECT_FALSE(fs::exists(path("x")));
  EXPECT_THROW(encodeText("a\xFF", "utf-8"), EncodingError);
  EXPECT_THROW(encodeText("a\xE4", "gb2312"), EncodingError);
}

// ASCII is checked thirty-two and then eight bytes at a time: a bad byte is found wherever it
// falls in a block or a word, and a character that straddles two words is still one character.
TEST_F(SaveTextTest, Utf8IsCheckedWhereverABadByteFalls) {
  const std::string ascii = "INSERT INTO [dbo].[t] ";
  const std::string han = "\xE4\xB8\xAD";  // 中
  struct Case {
    std::string text;
    bool valid;
  };
  std::vector<Case> cases = {
      {ascii + han + ascii, true},
      {"1234567" + han + "x", true},    // starts at the last byte of a word
      {"123456" + han + "xyzw", true},  // straddles two words
      {ascii + "\xFF", false},          // after whole words
      {"12345678\xFF" + ascii, false},  // first byte of a word
      {"1234567\xE4\xB8", false},       // cut short at the very end
      {"1234567\xE4\xB8" + ascii, false},
  };
  // A bad byte at the first and the last byte of each of the four words of a 32-byte block.
  const std::string block = "CREATE TABLE [dbo].[Orders] (\r\n " + ascii;
  for (const std::size_t at : {0u, 7u, 8u, 15u, 16u, 23u, 24u, 31u}) {
    std::string bad = block;
    bad[at] = '\xFF';
    cases.push_back({bad, false});
  }
  // A character in the last word of a block.
  cases.push_back({block.substr(0, 28) + han + block.substr(31), true});
  for (const Case& c : cases) {
    const std::string file = path("t.sql");
    fs::remove(file);
    if (c.valid) {
      Ados_Write(c.text, file, "utf-8");
      EXPECT_EQ(read(file), "\xEF\xBB\xBF" + c.text);
    } else {
      EXPECT_THROW(Ados_Write(c.text, file, "UTF-8"), EncodingError) << c.text;
      EXPECT_FALSE(fs::exists(file)) << c.text;
    }
  }
}

// What is in the folder besides the files a test made itself: a streamed save leaves no file of
// its own behind, finished or not.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A text written in pieces ends up in the file exactly as Ados_Write writes it whole, in either
// character set, and only once finished.
TEST_F(SaveTextTest, StreamedPiecesMakeTheFileAdosWriteMakes) {
  const std::vector<std::string> pieces = {"Create Database [王堃库]\r\n", "", " go\r\n",
                                           std::string(300000, 'x'), "镕 體 €\r\n"};
  std::string whole;
  for (const std::string& piece : pieces) {
    whole += piece;
  }
  for (const char* charset : {"gb2312", "UTF-8"}) {
    SCOPED_TRACE(charset);
    const std::string expected = path("expected.sql");
    Ados_Write(whole, expected, charset);
    const std::string file = path("streamed.sql");
    {
      StreamedSave save(file, charset);
      for (const std::string& piece : pieces) {
        save.write(piece);
      }
      EXPECT_FALSE(fs::exists(file)) << "the file appears only once the text is whole";
      save.finish();
    }
    EXPECT_EQ(read(file), read(expected));
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"expected.sql", "streamed.sql"}));
    fs::remove(file);
    fs::remove(expected);
  }
}

// A refusal, a failed run (the save never finished) or an unknown character set: the old file is
// as it was and nothing else is left in its folder. A refusal names the characters of every
// piece, as Ados_Write names them in the whole text.
TEST_F(SaveTextTest, AnUnfinishedOrRefusedStreamedSaveKeepsTheOldFile) {
  const std::string file = path("nwind.mdb.Sql");
  Ados_Write("old", file, "gb2312");
  try {
    StreamedSave save(file, "gb2312");
    save.write("[Umsätze]\r\n");
    save.write("中 ß\r\n");
    save.finish();
    FAIL() << "GB2312 cannot hold ä";
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.unwritable(), (std::vector<std::string>{"ä", "ß"}));
    EXPECT_EQ(std::string(e.what()),
              "文本中有 GB2312 无法表示的字符：“ä”(U+00E4)、“ß”(U+00DF)。文件没有写入。"
              "请改用 UTF-8 保存（lumbrel-cli 使用 --encoding utf-8）。");
  }
  try {
    StreamedSave save(file, "utf-8");
    save.write("fine\r\n");
    save.write("a\xFF");
    save.finish();
    FAIL() << "0xFF is no UTF-8";
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.unwritable(), (std::vector<std::string>{"\xFF"}));
  }
  {
    StreamedSave save(file, "utf-8");
    save.write("a run that fails before its end");
  }
  EXPECT_THROW(StreamedSave(file, "klingon"), LumbrelError);
  EXPECT_EQ(read(file), "old");
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"nwind.mdb.Sql"}));
}

// The file replaced keeps its permissions; a new one gets a new file's, as Ados_Write gives them.
TEST_F(SaveTextTest, AStreamedSaveKeepsTheReplacedFilesPermissions) {
  const std::string file = path("kept.Sql");
  Ados_Write("old", file, "utf-8");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    StreamedSave save(file, "utf-8");
    save.write("new");
    save.finish();
  }
  EXPECT_EQ(read(file), "\xEF\xBB\xBFnew");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string fresh = path("fresh.Sql");
  const std::string reference = path("reference.Sql");
  Ados_Write("x", reference, "utf-8");
  {
    StreamedSave save(fresh, "utf-8");
    save.finish();
  }
  EXPECT_EQ(fs::status(fresh).permissions(), fs::status(reference).permissions());
}

// A file that may not be written is not replaced by the finished text either: the error names it
// and the file stays as it was. (Root may write any file, so there the case cannot arise.)
TEST_F(SaveTextTest, AStreamedSaveLeavesAFileThatMayNotBeWritten) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root may write any file";
  }
  const std::string file = path("locked.Sql");
  Ados_Write("old", file, "utf-8");
  fs::permissions(file, fs::perms::owner_read);
  try {
    StreamedSave save(file, "utf-8");
    FAIL() << "the file may not be written";
  } catch (const SaveError& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
  EXPECT_EQ(read(file), "\xEF\xBB\xBFold");
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"locked.Sql"}));
}

// A file is written by pieces where it can be replaced by another: not where it is a device, a
// pipe, a folder or a link, which Ados_Write writes through. No folder for it: an error naming it.
TEST_F(SaveTextTest, OnlyPlainFilesAreStreamed) {
  Ados_Write("x", path("plain.Sql"), "utf-8");
  fs::create_symlink(path("plain.Sql"), path("link.Sql"));
  const struct {
    std::string file;
    bool suits;
  } cases[] = {{path("plain.Sql"), true},
               {path("new.Sql"), true},
               {"/dev/null", false},
               {path("link.Sql"), false},
               {dir_.string(), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(StreamedSave::suits(c.file), c.suits) << c.file;
  }
  const std::string missing = path("missing-folder/x.Sql");
  try {
    StreamedSave save(missing, "utf-8");
    FAIL() << "the folder does not exist";
  } catch (const SaveError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace lumbrel
