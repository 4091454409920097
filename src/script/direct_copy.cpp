#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"
#include "script/copy_prompts.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

constexpr std::size_t kBatchRows = 5000;
constexpr int kSettledTimeout = 30;

// A moment as the report shows it: yyyy-mm-dd hh:mm:ss, and the milliseconds when there are any.
std::string momentText(const DateTimeParts& m) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", m.year, m.month, m.day, m.hour,
                m.minute, m.second);
  std::string out = text;
  if (m.millisecond != 0) {
    std::snprintf(text, sizeof text, ".%03d", m.millisecond);
    out += text;
  }
  return out;
}

// A key value as the report names the row: numbers as they are, texts in single quotes.
std::string keyValueText(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null:
      return "NULL";
    case Value::Kind::Boolean:
    case Value::Kind::Integer:
      return std::to_string(value.whole);
    case Value::Kind::Date:
      return momentText(jetDateParts(value.real));
    case Value::Kind::Single:
    case Value::Kind::Double: {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", value.real);
      return text;
    }
    case Value::Kind::Binary:
      return "(二进制)";
    default:
      return "'" + value.text + "'";
  }
}

// The columns of the table's primary key, by position; empty when it has none.
std::vector<std::size_t> keyColumns(const Table& table) {
  std::vector<std::size_t> found;
  for (const Index& index : table.indexes) {
    if (!index.primary_key) {
      continue;
    }
    for (const IndexColumn& keyColumn : index.columns) {
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].name == keyColumn.name) {
          found.push_back(i);
        }
      }
    }
    break;
  }
  return found;
}

// One table's rows into the server: the load, a commit per batch with the rows done in the status
// line, the server's count compared with the rows read, and what a failed try leaves emptied.
class TableCopy {
 public:
  TableCopy(RunContext& ctx, BulkTarget& bulk, const Table& table, bool identity)
      : ctx_(ctx), bulk_(bulk), table_(table), identity_(identity), keys_(keyColumns(table)) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (table.columns[i].data_type == oledb::kDate) {
        dates_.push_back(i);
      }
    }
  }

  // One try of the whole table. Throws TargetError or SourceError.
  void run() {
    sent_ = 0;
    rowNumber_ = 0;
    std::unique_ptr<TableLoad> load = bulk_.beginLoad(table_, identity_);
    started_ = true;
    const std::size_t read =
        ctx_.rows->readRows(table_, kBatchRows, [&](const std::vector<Row>& batch) {
          for (const Row& row : batch) {
            ++rowNumber_;
            sendRow(*load, row);
          }
          load->commit();
          ctx_.view.setStatus("正在导入表[" + table_.name + "]的数据...... " +
                              std::to_string(sent_));
          return true;
        });
    load->finish();
    load.reset();
    const std::int64_t onServer = bulk_.countRows(table_.name);
    if (onServer != static_cast<std::int64_t>(read)) {
      throw TargetError("SQL服务器上的表[" + table_.name + "]有 " + std::to_string(onServer) +
                        " 行,而 Access 文件中的该表有 " + std::to_string(read) + " 行");
    }
    copied_ = onServer;
    reportedEarlyDates_ = true;
  }

  // After a failed try: a table that may hold part of its rows is emptied again, and the log
  // says so (or says that it could not be).
  void settle() {
    if (!started_) {
      return;
    }
    const std::string t = "[" + table_.name + "]";
    try {
      directTarget(ctx_).execute("DELETE FROM [dbo]." + bracket(table_.name));
      ctx_.view.appendLog("表" + t + "的数据导入中途失败,已导入的行已删除(DELETE),该表现在是空的" +
                          kCrLf);
    } catch (const TargetError& e) {
      ctx_.view.appendLog("表" + t + "的数据导入中途失败,删除已导入的行也失败了:" + e.what() +
                          ",该表可能只有部分数据" + kCrLf);
    }
    started_ = false;
  }

  std::int64_t copied() const { return copied_; }

 private:
  void sendRow(TableLoad& load, const Row& row) {
    // SQL Server's datetime starts on 1753-01-01: an earlier date goes as NULL, reported.
    const Row* sent = &row;
    Row changed;
    for (std::size_t i : dates_) {
      const Value& value = row[i];
      if (value.kind != Value::Kind::Date) {
        continue;
      }
      const DateTimeParts moment = jetDateParts(value.real);
      if (!before1753(moment)) {
        continue;
      }
      if (sent == &row) {
        changed = row;
        sent = &changed;
      }
      changed[i] = Value{};
      reportEarlyDate(row, i, moment);
    }
    load.addRow(*sent);
    ++sent_;
  }

  void reportEarlyDate(const Row& row, std::size_t column, const DateTimeParts& moment) {
    if (reportedEarlyDates_) {
      return;  // said at the first try already
    }
    std::string key;
    for (std::size_t k : keys_) {
      key +=
          (key.empty() ? "" : ", ") + bracket(table_.columns[k].name) + "=" + keyValueText(row[k]);
    }
    if (key.empty()) {
      key = "第 " + std::to_string(rowNumber_) + " 行";
    }
    reportProblem(ctx_, "表 [dbo]." + commentText(bracket(table_.name)) + " 的列 " +
                            commentText(bracket(table_.columns[column].name)) + " 在行 " +
                            commentText(key) + " 的日期 " + momentText(moment) +
                            " 早于 1753 年,SQL Server 的 datetime 不能保存,已导入为 NULL");
  }

  RunContext& ctx_;
  BulkTarget& bulk_;
  const Table& table_;
  bool identity_;
  std::vector<std::size_t> keys_;
  std::vector<std::size_t> dates_;
  std::int64_t sent_ = 0;
  std::int64_t rowNumber_ = 0;
  std::int64_t copied_ = 0;
  bool started_ = false;
  bool reportedEarlyDates_ = false;
};

std::string identitySwitch(const std::string& tablename, const char* state) {
  return "SET IDENTITY_INSERT [dbo]." + bracket(tablename) + state;
}

}  // namespace

std::string copyRowsDirect(RunContext& ctx) {
  TargetConnection& target = directTarget(ctx);
  BulkTarget* bulk = target.bulk();
  if (bulk == nullptr || ctx.rows == nullptr) {
    throw LumbrelError("这个连接不能成批导入数据行,数据没有导入");
  }
  ctx.view.setProgressWidth(0);
  std::string text;
  long copies = 0;
  for (const Table& table : ctx.catalogue.tables) {
    const std::string& t = table.name;
    const Table& named = findTable(ctx.catalogue, t);
    if (GetColumnStr(named).empty()) {
      continue;
    }
    const Column* identityColumn = autoIncrementColumn(named);
    const bool identity = identityColumn != nullptr && !identityColumn->name.empty();

    ctx.view.setStatus("正在导入表[" + t + "]的数据......");
    if (copies < ctx.progress.LastTableIndex) {
      ctx.view.setProgressWidth(
          static_cast<int>(ctx.view.progressWidth() + ctx.progress.ProgressStep));
    }
    ++copies;
    TableCopy copy(ctx, *bulk, named, identity);
    const CopyOutcome outcome = runTableCopy(
        ctx, t, [&] { copy.run(); }, [&] { copy.settle(); });
    if (outcome == CopyOutcome::Cancelled) {
      ctx.view.appendLog("导入表[" + t + "]的数据失败!" + kCrLf);
      return "";
    }
    const std::string line =
        outcome == CopyOutcome::Done
            ? "导入表[" + t + "]的数据完成!(" + std::to_string(copy.copied()) + " 行)"
            : "导入表[" + t + "]的数据失败!";
    ctx.view.appendLog(line + kCrLf);
    text += line + kCrLf;
    target.setCommandTimeout(kSettledTimeout);
    if (identity) {
      // The load switched identity insert on for this table; the server allows it for one
      // table at a time.
      const std::string shown = "关闭表[" + t + "]的标识列插入";
      ctx.view.setStatus(shown);
      try {
        target.execute(identitySwitch(t, " Off"));
      } catch (const TargetError& e) {
        ctx.view.appendLog(shown + "失败:" + e.what() + kCrLf);
      }
    }
  }
  ctx.view.setProgressWidth(kProgressFull);
  return text;
}

}  // namespace lumbrel
