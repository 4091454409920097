#include "cli/terminal_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace lumbrel::cli {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Everything written to the file so far.
std::string contents(std::FILE* f) {
  std::fflush(f);
  std::string text;
  std::rewind(f);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    text.append(buffer, n);
  }
  std::fseek(f, 0, SEEK_END);
  return text;
}

TEST(TerminalViewLines, WrittenAtOnceUnlessHeld) {
  File err(std::tmpfile());
  File out(std::tmpfile());
  TerminalView view(TerminalAnswers{}, false, err.get(), out.get());
  view.setStatus("创建表 [dbo].[t]的Sql脚本\r\n");
  EXPECT_EQ(contents(err.get()), "创建表 [dbo].[t]的Sql脚本\n");
}

// Text from a file or a server never drives the terminal: a control character is shown as an
// escape; a message's own line breaks start indented lines, so no name starts a line of its own.
TEST(TerminalViewLines, ControlCharactersAreShownNeverSent) {
  struct Case {
    std::string text;
    bool status;  // a status line, else a message
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"创建表 [dbo].[a\x1b[2J\x1b]0;t\x07"
       "b]",
       true, "创建表 [dbo].[a\\x1b[2J\\x1b]0;t\\x07b]\n"},
      {"创建表 [dbo].[x\r\n导入表[fake]的数据完成!]", true,
       "创建表 [dbo].[x\\x0d\\x0a导入表[fake]的数据完成!]\n"},
      {"导入表的数据失败,错误为:\r\nbad\rname\x7f\r\n要继续吗?", false,
       "lumbrel-cli: 导入表的数据失败,错误为:\n  bad\\x0dname\\x7f\n  要继续吗?\n"},
  };
  // Written at once, and held to be written in blocks (a script run's status lines).
  for (const bool held : {false, true}) {
    for (const Case& c : cases) {
      File err(std::tmpfile());
      File out(std::tmpfile());
      {
        TerminalView view(TerminalAnswers{}, false, err.get(), out.get());
        if (held) {
          view.holdLines();
        }
        if (c.status) {
          view.setStatus(c.text);
        } else {
          view.showMessage(c.text, MessageIcon::Exclamation);
        }
      }
      EXPECT_EQ(contents(err.get()), c.shown) << (held ? "held" : "written at once");
    }
  }
}

TEST(TerminalViewLines, HeldLinesComeInOrderWhenTheViewGoes) {
  File err(std::tmpfile());
  File out(std::tmpfile());
  std::string expected;
  {
    TerminalView view(TerminalAnswers{.confirm = true}, false, err.get(), out.get());
    view.holdLines();
    view.setStatus("创建表 [dbo].[a]的Sql脚本");
    view.setStatus("创建表 [dbo].[a]的Sql脚本");  // a repeated status is shown once
    EXPECT_TRUE(view.confirm("没有找到表", "Orvane"));
    view.say("编写结果成功保存为 a.sql");
    EXPECT_EQ(contents(err.get()), "");
    expected =
        "创建表 [dbo].[a]的Sql脚本\nOrvane: 没有找到表 -> 确定 (--yes)\n编写结果成功保存为 a.sql\n";
  }
  EXPECT_EQ(contents(err.get()), expected);
}

TEST(TerminalViewLines, ALongRunIsWrittenInBlocksAsItGoes) {
  File err(std::tmpfile());
  File out(std::tmpfile());
  std::string expected;
  {
    TerminalView view(TerminalAnswers{}, false, err.get(), out.get());
    view.holdLines();
    for (int i = 0; i < 5000; ++i) {
      const std::string line = "创建索引 [dbo].[ix" + std::to_string(i) + "]的Sql脚本";
      view.setStatus(line);
      expected += line + "\n";
    }
    const std::string early = contents(err.get());
    EXPECT_FALSE(early.empty());
    EXPECT_LT(early.size(), expected.size());
    EXPECT_EQ(expected.compare(0, early.size(), early), 0) << "a block ends between lines";
    EXPECT_EQ(early.back(), '\n');
  }
  EXPECT_EQ(contents(err.get()), expected);
}

}  // namespace
}  // namespace lumbrel::cli
