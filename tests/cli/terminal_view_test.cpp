#include "cli/terminal_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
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

// The bar's line: the run's share alone, or a table's rows done of its total (the count alone
// when the total is not known) with the run's share after them; names shown safe and cut short.
TEST(TerminalBar, LineOfTheRunAndOfATablesRows) {
  struct Case {
    std::optional<int> twips;
    std::optional<RowProgress> rows;
    std::string line;
  };
  const std::vector<Case> cases = {
      {0, {}, "[........................................] 0%"},
      {1594, {}, "[##########..............................] 25%"},
      {kProgressFull, {}, "[########################################] 100%"},
      {9000, {}, "[########################################] 100%"},
      {{}, RowProgress{"Big", 120000, 300000}, "[Big] [#########...............] 120000/300000"},
      {{}, RowProgress{"Big", 300000, 300000}, "[Big] [########################] 300000/300000"},
      {1594, RowProgress{"Big", 0, 300000},
       "[Big] [........................] 0/300000  总进度 25%"},
      {{}, RowProgress{"Big", 120000, 0}, "[Big] 120000"},
      {{}, RowProgress{"Big", 5, 3}, "[Big] [########################] 5/3"},
      {{}, RowProgress{"a\x1b[2J\nb", 1, 0}, "[a\\x1b[2J\\x0ab] 1"},
      {{},
       RowProgress{"一二三四五六七八九十一二三四五六七八", 1, 0},
       "[一二三四五六七八九十一二三四五六…] 1"},
      {{},
       RowProgress{"一二三四五六七八九十一二三四五六", 1, 0},
       "[一二三四五六七八九十一二三四五六] 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressLine(c.twips, c.rows ? &*c.rows : nullptr), c.line) << c.line;
  }
}

// On a terminal the rows of a table redraw the bar in place, below the status lines, with the
// run's share; the next status line ends it and the run's bar comes back.
TEST(TerminalBar, RowsRedrawTheBarOnATerminal) {
  File err(std::tmpfile());
  File out(std::tmpfile());
  std::size_t seen = 0;
  // What the view wrote since the last look.
  auto fresh = [&] {
    const std::string all = contents(err.get());
    const std::string part = all.substr(seen);
    seen = all.size();
    return part;
  };
  const std::string run25 = "\r[##########..............................] 25%\033[K";
  const std::string clear = "\r\033[K";
  {
    TerminalView view(TerminalAnswers{}, false, err.get(), out.get(), /*tty=*/true);
    view.setProgressVisible(true);
    view.setProgressWidth(1594);
    EXPECT_EQ(fresh(), "\r[........................................] 0%\033[K" + run25);
    view.setStatus("正在导入表[Big]的数据......");
    EXPECT_EQ(fresh(), clear + "正在导入表[Big]的数据......\n" + run25);
    view.setRowStatus("正在导入表[Big]的数据...... 120000/300000", {"Big", 120000, 300000});
    EXPECT_EQ(fresh(), "\r[Big] [#########...............] 120000/300000  总进度 25%\033[K");
    view.setRowStatus("正在导入表[Big]的数据...... 240000/300000", {"Big", 240000, 300000});
    EXPECT_EQ(fresh(), "\r[Big] [###################.....] 240000/300000  总进度 25%\033[K");
    view.setStatus("导入表[Big]的数据完成!");
    EXPECT_EQ(fresh(), clear + "导入表[Big]的数据完成!\n" + run25);
    // A status line like the one before the rows still ends their bar.
    view.setRowStatus("x...... 1", {"x", 1, 0});
    EXPECT_EQ(fresh(), "\r[x] 1  总进度 25%\033[K");
    view.setStatus("x...... 1");
    EXPECT_EQ(fresh(), run25);
  }
  EXPECT_EQ(fresh(), clear);
}

// Without a terminal the rows' status lines are lines like any other: nothing is drawn.
TEST(TerminalBar, NoBarWithoutATerminal) {
  File err(std::tmpfile());
  File out(std::tmpfile());
  {
    TerminalView view(TerminalAnswers{}, false, err.get(), out.get(), /*tty=*/false);
    view.setProgressVisible(true);
    view.setProgressWidth(1594);
    view.setStatus("正在导入表[Big]的数据......");
    view.setRowStatus("正在导入表[Big]的数据...... 120000/300000", {"Big", 120000, 300000});
    view.setRowStatus("正在导入表[Big]的数据...... 240000", {"Big", 240000, 0});
    view.setStatus("导入表[Big]的数据完成!");
  }
  EXPECT_EQ(contents(err.get()),
            "正在导入表[Big]的数据......\n正在导入表[Big]的数据...... 120000/300000\n"
            "正在导入表[Big]的数据...... 240000\n导入表[Big]的数据完成!\n");
}

}  // namespace
}  // namespace lumbrel::cli
