#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"
#include "script/copied_columns.h"
#include "script/copy_prompts.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "script/value_literals.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

constexpr std::size_t kBatchRows = 5000;
constexpr int kSettledTimeout = 30;

// One table's rows into the server: the load, a commit per batch with the rows done in the status
// line, the server's count compared with the rows read, and what a failed try leaves emptied.
class TableCopy {
 public:
  TableCopy(RunContext& ctx, BulkTarget& bulk, const Table& table, bool identity)
      : ctx_(ctx),
        bulk_(bulk),
        table_(table),
        read_(readTable(ctx, table)),
        places_(columnPlaces(table, read_)),
        identity_(identity) {
    sameColumns_ = places_.size() == read_.columns.size();
    for (std::size_t i = 0; i < places_.size(); ++i) {
      sameColumns_ = sameColumns_ && places_[i] == i;
    }
  }

  // One try of the whole table. Throws TargetError or SourceError.
  void run() {
    sent_ = 0;
    rowNumber_ = 0;
    std::unique_ptr<TableLoad> load = bulk_.beginLoad(table_, identity_);
    started_ = true;
    const std::size_t read =
        ctx_.rows->readRows(read_, kBatchRows, [&](const std::vector<Row>& batch) {
          for (const Row& row : batch) {
            ++rowNumber_;
            sendRow(*load, row);
          }
          load->commit();
          showRowsDone(ctx_, "正在导入表[" + table_.name + "]的数据", read_, sent_);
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
    reportedNulls_ = true;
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
  // Sends a row with a value for each of the table's columns; a value the server cannot hold
  // (a date before 1753, a damaged date, a float that is not finite) goes as NULL, reported.
  void sendRow(TableLoad& load, const Row& row) {
    if (row.size() != read_.columns.size()) {
      throw SourceError("表 " + visibleText(bracket(table_.name)) + " 的第 " +
                        std::to_string(rowNumber_) + " 行读到 " + std::to_string(row.size()) +
                        " 个值,该表有 " + std::to_string(read_.columns.size()) + " 列");
    }
    bool fits = true;
    for (std::size_t place : places_) {
      fits = fits && serverFit(row[place]) == ValueFit::Fits;
    }
    if (fits && sameColumns_) {
      load.addRow(row);
    } else {
      sent_row_.clear();
      for (std::size_t place : places_) {
        sent_row_.push_back(row[place]);
      }
      for (std::size_t at = 0; at < sent_row_.size(); ++at) {
        const ValueFit fit = serverFit(sent_row_[at]);
        if (fit != ValueFit::Fits) {
          report(row, at, fit);
          sent_row_[at] = Value{};
        }
      }
      load.addRow(sent_row_);
    }
    ++sent_;
  }

  void report(const Row& row, std::size_t at, ValueFit fit) {
    if (reportedNulls_) {
      return;  // said at the first try already
    }
    const std::string key = rowKeyText(table_, sent_row_, static_cast<std::size_t>(rowNumber_));
    reportProblem(ctx_, nulledValueReport(table_, table_.columns[at], key, row[places_[at]], fit));
  }

  RunContext& ctx_;
  BulkTarget& bulk_;
  const Table& table_;
  const Table& read_;
  std::vector<std::size_t> places_;
  bool sameColumns_ = true;
  bool identity_;
  Row sent_row_;
  std::int64_t sent_ = 0;
  std::int64_t rowNumber_ = 0;
  std::int64_t copied_ = 0;
  bool started_ = false;
  bool reportedNulls_ = false;
};

}  // namespace

std::string copyRowsDirect(RunContext& ctx) {
  TargetConnection& target = directTarget(ctx);
  BulkTarget* bulk = target.bulk();
  ctx.view.setProgressWidth(0);
  std::string text;
  long copies = 0;
  for (const Table& table : ctx.catalogue.tables) {
    const std::string& t = table.name;
    const Table& named = findTable(ctx.catalogue, t);
    if (GetColumnStr(named).empty()) {
      continue;
    }
    if (bulk == nullptr || ctx.rows == nullptr) {
      throw LumbrelError("这个连接不能成批导入数据行,数据没有导入");
    }
    const Column* identityColumn = autoIncrementColumn(named);
    const bool identity = identityColumn != nullptr && !identityColumn->name.empty();

    startTableCopy(ctx, t, copies);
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
