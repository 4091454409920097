#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/generators.h"
#include "script/run_control.h"
#include "source/table_rows.h"
#include "support/recording_connection.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

using testing::RecordingConnection;
using testing::RecordingView;

Value integer(std::int64_t n) {
  Value v;
  v.kind = Value::Kind::Integer;
  v.whole = n;
  return v;
}

Value date(double jetDay) {
  Value v;
  v.kind = Value::Kind::Date;
  v.real = jetDay;
  return v;
}

// A scripted failure of a table's load: at the `atRow`-th row it sends (counting from 1), or at
// its `atCommit`-th commit; `times` tries fail.
struct LoadFailure {
  std::string table;
  std::size_t atRow = 0;
  std::size_t atCommit = 0;
  std::string description = "bulk load refused";
  bool timeout = false;
  int times = 1;
};

// A target whose tables take rows in bulk: what each table holds (committed rows only), the
// loads begun, and scripted failures. DELETE FROM empties a table, as on the server.
class BulkConnection : public RecordingConnection, public BulkTarget {
 public:
  class Load : public TableLoad {
   public:
    Load(BulkConnection& owner, const Table& table) : owner_(owner), table_(table) {}
    void addRow(const Row& row) override {
      ++sent_;
      owner_.maybeFail(table_.name, sent_, 0);
      pending_.push_back(row);
    }
    std::int64_t commit() override {
      ++commits_;
      owner_.maybeFail(table_.name, 0, commits_);
      auto& held = owner_.tables[table_.name];
      held.insert(held.end(), pending_.begin(), pending_.end());
      const auto n = static_cast<std::int64_t>(pending_.size());
      pending_.clear();
      return n;
    }
    std::int64_t finish() override { return commit(); }

   private:
    BulkConnection& owner_;
    const Table& table_;
    std::vector<Row> pending_;
    std::size_t sent_ = 0;
    std::size_t commits_ = 0;
  };

  BulkTarget* bulk() override { return this; }
  std::unique_ptr<TableLoad> beginLoad(const Table& table, bool keepIdentity) override {
    events.push_back("load " + table.name + (keepIdentity ? " keeping identity" : ""));
    timeoutsAtLoad.push_back(timeout);
    return std::make_unique<Load>(*this, table);
  }
  std::int64_t countRows(const std::string& tablename) override {
    events.push_back("count " + tablename);
    return static_cast<std::int64_t>(tables[tablename].size()) + countOffset[tablename];
  }
  void execute(const std::string& sql) override {
    RecordingConnection::execute(sql);
    const std::string prefix = "DELETE FROM [dbo].[";
    if (sql.rfind(prefix, 0) == 0) {
      tables[sql.substr(prefix.size(), sql.size() - prefix.size() - 1)].clear();
    }
  }

  void maybeFail(const std::string& table, std::size_t row, std::size_t commit) {
    for (LoadFailure& f : loadFailures) {
      const bool here = (row != 0 && f.atRow == row) || (commit != 0 && f.atCommit == commit);
      if (f.table == table && here && f.times != 0) {
        --f.times;
        throw TargetError(f.description, f.timeout);
      }
    }
  }

  std::map<std::string, std::vector<Row>> tables;
  std::map<std::string, std::int64_t> countOffset;  // a server that miscounts
  std::vector<LoadFailure> loadFailures;
  std::vector<int> timeoutsAtLoad;
};

// Rows per table, handed over in batches; a table may break after some rows as a damaged file
// does.
class FakeRows : public RowSource {
 public:
  std::size_t readRows(const Table& table, std::size_t batch_rows, const RowSink& sink) override {
    const std::vector<Row>& all = rows[table.name];
    std::vector<Row> batch;
    std::size_t handed = 0;
    for (const Row& row : all) {
      if (breakAfter.count(table.name) && handed == breakAfter[table.name]) {
        throw SourceError("文件 \"a.mdb\" 已损坏,无法读取表 [" + table.name + "] 的行");
      }
      batch.push_back(row);
      ++handed;
      if (batch.size() == batch_rows) {
        sink(batch);
        batch.clear();
      }
    }
    if (!batch.empty()) {
      sink(batch);
    }
    return handed;
  }
  std::map<std::string, std::vector<Row>> rows;
  std::map<std::string, std::size_t> breakAfter;
};

Table table(const std::string& name, bool identity) {
  Table t;
  t.name = name;
  t.columns = {
      {.name = "ID", .ordinal = 1, .data_type = oledb::kInteger, .auto_increment = identity},
      {.name = "When", .ordinal = 2, .data_type = oledb::kDate}};
  Index pk;
  pk.name = "PrimaryKey";
  pk.primary_key = true;
  pk.columns = {{"ID", false}};
  t.indexes = {pk};
  return t;
}

std::vector<Row> numberedRows(std::size_t n) {
  std::vector<Row> rows;
  for (std::size_t i = 1; i <= n; ++i) {
    rows.push_back({integer(static_cast<std::int64_t>(i)), date(40000.5)});
  }
  return rows;
}

struct World {
  Catalogue cat;
  RunSettings settings;
  RecordingView view;
  BulkConnection conn;
  FakeRows rows;
  RunContext ctx{cat, settings, view, &conn, &rows};

  explicit World(const std::vector<std::pair<std::string, std::size_t>>& tables) {
    for (const auto& [name, count] : tables) {
      cat.tables.push_back(table(name, name == "A"));
      rows.rows[name] = numberedRows(count);
    }
    ctx.progress = {.LastTableIndex = static_cast<long>(tables.size()) - 1, .ProgressStep = 2125};
  }

  bool logHas(const std::string& line) const {
    return view.logText.find(line) != std::string::npos;
  }
};

TEST(CopyRowsDirect, CopiesEveryTableWithItsStatusProgressAndRowCount) {
  World w({{"A", 3}, {"Big", 12'000}, {"C", 0}});
  w.cat.tables[1].recorded_rows = 12'000;
  const std::string text = copyRowsDirect(w.ctx);

  EXPECT_EQ(w.conn.tables["A"].size(), 3U);
  EXPECT_EQ(w.conn.tables["Big"].size(), 12'000U);
  EXPECT_EQ(w.conn.tables["Big"][11'999][0].whole, 12'000);
  EXPECT_EQ(w.view.logText,
            "导入表[A]的数据完成!(3 行)\r\n导入表[Big]的数据完成!(12000 行)\r\n"
            "导入表[C]的数据完成!(0 行)\r\n");
  EXPECT_EQ(text, w.view.logText);
  // Loads keep the identity of the table that has one, which is switched off again after it.
  const auto& ev = w.conn.events;
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "load A keeping identity"), 1);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "load Big"), 1);
  EXPECT_EQ(w.conn.statements, (std::vector<std::string>{"SET IDENTITY_INSERT [dbo].[A] Off"}));
  // Rows done after each batch of the big table, then its outcome.
  const auto& st = w.view.statuses;
  const auto started = std::find(st.begin(), st.end(), "正在导入表[Big]的数据......");
  ASSERT_NE(started, st.end());
  EXPECT_EQ(std::vector<std::string>(started, started + 5),
            (std::vector<std::string>{
                "正在导入表[Big]的数据......", "正在导入表[Big]的数据...... 5000/12000",
                "正在导入表[Big]的数据...... 10000/12000",
                "正在导入表[Big]的数据...... 12000/12000", "导入表[Big]的数据完成!"}));
  // The bar grows by the step for every table but the last, and fills at the end.
  EXPECT_EQ(w.view.progressWidths, (std::vector<int>{0, 2125, 4250, 6375}));
}

// A table whose definition records no count shows the rows done alone; one whose count is out of
// date (fewer than the rows) likewise, past it.
TEST(CopyRowsDirect, RowsDoneAloneWhenTheCountIsNotKnown) {
  struct Case {
    std::int64_t recorded;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {0, {"正在导入表[Big]的数据...... 5000", "正在导入表[Big]的数据...... 7000"}},
      {6000, {"正在导入表[Big]的数据...... 5000/6000", "正在导入表[Big]的数据...... 7000"}},
  };
  for (const Case& c : cases) {
    World w({{"Big", 7000}});
    w.cat.tables[0].recorded_rows = c.recorded;
    copyRowsDirect(w.ctx);
    std::vector<std::string> rowLines;
    for (const std::string& status : w.view.statuses) {
      if (status.starts_with("正在导入表[Big]的数据...... ")) {
        rowLines.push_back(status);
      }
    }
    EXPECT_EQ(rowLines, c.lines) << c.recorded;
    EXPECT_EQ(w.conn.tables["Big"].size(), 7000U);
  }
}

TEST(CopyRowsDirect, ValuesTheServerCannotHoldGoAsNullAndEachIsReported) {
  World w({{"A", 3}});
  // Jet day -418,000 is 0755-07-21, long before 1753; a double that is not finite.
  w.rows.rows["A"][1][1] = date(-418'000);
  w.rows.rows["A"][2][1].real = std::numeric_limits<double>::infinity();
  copyRowsDirect(w.ctx);
  ASSERT_EQ(w.conn.tables["A"].size(), 3U);
  EXPECT_EQ(w.conn.tables["A"][0][1].kind, Value::Kind::Date);
  EXPECT_TRUE(w.conn.tables["A"][1][1].isNull());
  EXPECT_TRUE(w.conn.tables["A"][2][1].isNull());
  // Each value is reported in the log and the status line: the table, the row's key, the column
  // and the value as the file holds it.
  std::vector<std::string> reports;
  for (const std::string& status : w.view.statuses) {
    if (status.find("NULL") != std::string::npos) {
      reports.push_back(status);
      EXPECT_TRUE(w.logHas(status + "\r\n")) << status;
    }
  }
  ASSERT_EQ(reports.size(), 2U);
  for (const char* part : {"[dbo].[A]", "[ID]=2", "[When]", "0755-07-21", "1753"}) {
    EXPECT_NE(reports[0].find(part), std::string::npos) << part << " in " << reports[0];
  }
  EXPECT_NE(reports[1].find("[ID]=3"), std::string::npos) << reports[1];
}

// What the user answers to a table's failure, and what the copy then does.
struct AnswerCase {
  const char* name;
  bool timeout;
  Answer answer;
  const char* question;     // the kind of question asked
  const char* logOfFailed;  // the log line of the failing table
  bool nextTableCopied;     // the table after it
  bool failedTableHasRows;  // the failing table in the end
};

TEST(CopyRowsDirect, AnswersToAFailedTable) {
  const AnswerCase cases[] = {
      {"time-out, retry", true, Answer::Yes, "yesnocancel", "导入表[B]的数据完成!(7000 行)", true,
       true},
      {"time-out, leave the table", true, Answer::No, "yesnocancel", "导入表[B]的数据失败!", true,
       false},
      {"time-out, cancel the rest", true, Answer::Cancel, "yesnocancel", "导入表[B]的数据失败!",
       false, false},
      {"failure, continue", false, Answer::Ok, "okcancel", "导入表[B]的数据失败!", true, false},
      {"failure, cancel the rest", false, Answer::Cancel, "okcancel", "导入表[B]的数据失败!", false,
       false},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    World w({{"A", 1}, {"B", 7000}, {"C", 2}});
    // The second batch of B fails: its first 5,000 rows are already on the server.
    w.conn.loadFailures.push_back(
        {.table = "B", .atCommit = 2, .description = "超时了", .timeout = c.timeout});
    w.view.answers = {c.answer};
    const std::string text = copyRowsDirect(w.ctx);

    ASSERT_EQ(w.view.questions.size(), 1U);
    EXPECT_EQ(w.view.questions[0].kind, c.question);
    const std::string expectedQuestion =
        c.timeout ? "导入表的数据失败,执行导入表[B]执行超30秒\r\n要重试一次吗?"
                  : "导入表的数据失败,错误为:\r\n超时了\r\n要继续吗?";
    EXPECT_EQ(w.view.questions[0].text, expectedQuestion);
    EXPECT_TRUE(w.logHas(std::string(c.logOfFailed) + "\r\n")) << w.view.logText;
    // The part of B that got in was deleted again before the question, and the log says so.
    EXPECT_TRUE(w.logHas("表[B]的数据导入中途失败,已导入的行已删除(DELETE),该表现在是空的"))
        << w.view.logText;
    EXPECT_EQ(w.conn.tables["B"].size(), c.failedTableHasRows ? 7000U : 0U);
    EXPECT_EQ(w.conn.tables["C"].size(), c.nextTableCopied ? 2U : 0U);
    EXPECT_EQ(text.empty(), c.answer == Answer::Cancel);
    if (c.answer == Answer::Yes) {
      // The retry ran without a limit; the next table starts with 30 seconds again.
      EXPECT_EQ(w.conn.timeoutsAtLoad, (std::vector<int>{30, 30, 0, 30}));
    }
  }
}

TEST(CopyRowsDirect, FailureAtTheFirstRowStillEmptiesTheTable) {
  World w({{"B", 3}});
  w.conn.loadFailures.push_back({.table = "B", .atRow = 1, .description = "refused"});
  copyRowsDirect(w.ctx);
  // A failed try is settled by emptying the table, whether rows got in or not.
  EXPECT_EQ(w.conn.statements, (std::vector<std::string>{"DELETE FROM [dbo].[B]"}));
  EXPECT_TRUE(w.logHas("导入表[B]的数据失败!\r\n"));
}

TEST(CopyRowsDirect, ServerCountThatDiffersIsAFailureNamingBothCounts) {
  World w({{"B", 4}});
  w.conn.countOffset["B"] = -1;
  w.view.answers = {Answer::Ok};
  copyRowsDirect(w.ctx);
  ASSERT_EQ(w.view.questions.size(), 1U);
  EXPECT_NE(
      w.view.questions[0].text.find("SQL服务器上的表[B]有 3 行,而 Access 文件中的该表有 4 行"),
      std::string::npos)
      << w.view.questions[0].text;
  EXPECT_TRUE(w.logHas("导入表[B]的数据失败!\r\n"));
  EXPECT_TRUE(w.conn.tables["B"].empty());
}

TEST(CopyRowsDirect, DamagedRowsEndTheTableWithTheReadersMessage) {
  World w({{"B", 6000}, {"C", 1}});
  w.rows.breakAfter["B"] = 5500;
  w.view.answers = {Answer::Ok};
  copyRowsDirect(w.ctx);
  ASSERT_EQ(w.view.questions.size(), 1U);
  EXPECT_NE(w.view.questions[0].text.find("已损坏,无法读取表 [B] 的行"), std::string::npos);
  EXPECT_TRUE(w.conn.tables["B"].empty());
  EXPECT_TRUE(w.logHas("表[B]的数据导入中途失败,已导入的行已删除"));
  EXPECT_EQ(w.conn.tables["C"].size(), 1U);
}

TEST(CopyRowsDirect, ConnectionWithoutBulkSideIsRefused) {
  struct NoBulk : RecordingConnection {
    BulkTarget* bulk() override { return nullptr; }
  };
  Catalogue cat;
  cat.tables.push_back(table("A", false));
  RunSettings settings;
  RecordingView view;
  NoBulk conn;
  FakeRows rows;
  RunContext ctx{cat, settings, view, &conn, &rows};
  EXPECT_THROW(copyRowsDirect(ctx), LumbrelError);
}

// Who copies the data when the request does not say: Lumbrel itself in direct mode (a server
// without the Jet provider cannot open the file), the server's OPENDATASOURCE in the script and
// the page; a request that says keeps its choice.
TEST(PrepareRunDataCopy, DirectModeCopiesRowsUnlessAskedOtherwise) {
  struct Case {
    ExecMode mode;
    std::optional<DataCopy> asked;
    DataCopy expected;
  };
  const Case cases[] = {
      {ExecMode::Direct, std::nullopt, DataCopy::Rows},
      {ExecMode::Script, std::nullopt, DataCopy::Server},
      {ExecMode::Asp, std::nullopt, DataCopy::Server},
      {ExecMode::Direct, DataCopy::Server, DataCopy::Server},
      {ExecMode::Script, DataCopy::Rows, DataCopy::Rows},
  };
  for (const Case& c : cases) {
    RunRequest req;
    req.mode = c.mode;
    req.sourcePath = "/data/shop.mdb";
    req.databaseName = "shop";
    req.loginName = "shop_login";
    req.loginPassword = "secret";
    req.saPassword = "sa";
    req.dataCopy = c.asked;
    RunSettings settings;
    RecordingView view;
    ASSERT_EQ(prepareRun(req, settings, view), PrepareResult::Ready);
    EXPECT_EQ(settings.data_copy, c.expected) << static_cast<int>(c.mode);
  }
}

}  // namespace
}  // namespace lumbrel
