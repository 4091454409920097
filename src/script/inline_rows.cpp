#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"
#include "common/text_writer.h"
#include "script/copied_columns.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "script/value_literals.h"
#include "source/schema_questions.h"

// The data copy written into the script or page: each row of each table as an INSERT statement
// of literals, for a server that cannot open the Access file itself.
namespace lumbrel {
namespace {

using namespace std::string_view_literals;

// Rows per batch of the script (between two " go" lines), and asked of the row source at once:
// SQL Server 2000 has no INSERT of several rows, so a batch is that many statements; it stays
// small enough for the server to parse without strain. (One INSERT ... SELECT ... UNION ALL
// SELECT ... per batch would make the text about a third smaller, but a row the server refuses
// would take its whole batch with it, and the union's column types are settled across all its
// rows rather than by each value.)
constexpr std::size_t kRowsPerBatch = 200;
// A big table's status line says how many of its rows are written, each time this many more are.
constexpr std::size_t kRowsPerStatus = 10000;
// When the run hands its text on as it is made (RunContext::spill), the text written is handed
// on at the end of a batch once it holds this much: memory stays flat whatever the row count.
constexpr std::size_t kSpillBytes = std::size_t{1} << 20;

// Writes one table's rows, a statement per row, a batch of kRowsPerBatch rows at a time. A value
// the server cannot hold goes in as NULL, reported in the status line, the log and a comment line
// before its row's statement.
class TableWriter {
 public:
  TableWriter(RunContext& ctx, ExecMode exec, const Table& table, std::string status,
              TextWriter& out)
      : ctx_(ctx),
        status_(std::move(status)),
        exec_(exec),
        table_(table),
        read_(readTable(ctx, table)),
        places_(columnPlaces(table, read_)),
        out_(out) {
    TextWriter prefix;
    prefix += "INSERT INTO [dbo]."sv;
    prefix.bracketed(table.name);
    prefix += " ("sv;
    prefix += GetColumnStr(table);
    prefix += ") VALUES ("sv;
    prefix_ = prefix.take();
  }

  // The table's rows, the last batch ended.
  void writeRows() {
    ctx_.rows->readRows(read_, kRowsPerBatch, [this](const std::vector<Row>& batch) {
      for (const Row& row : batch) {
        writeRow(row);
      }
      return true;
    });
    if (inBatch_ != 0) {
      endBatch();
    }
  }

 private:
  void writeRow(const Row& row) {
    ++rowNumber_;
    if (row.size() != read_.columns.size()) {
      throw SourceError("表 " + visibleText(bracket(table_.name)) + " 的第 " +
                        std::to_string(rowNumber_) + " 行读到 " + std::to_string(row.size()) +
                        " 个值,该表有 " + std::to_string(read_.columns.size()) + " 列");
    }
    statement_.clear();
    nulled_.clear();
    statement_ += prefix_;
    for (std::size_t at = 0; at < places_.size(); ++at) {
      if (at != 0) {
        statement_ += ',';
      }
      const Value& value = row[places_[at]];
      if (const ValueFit fit = writeSqlLiteral(statement_, value); fit != ValueFit::Fits) {
        nulled_.push_back({&table_.columns[at], &value, fit});
      }
    }
    statement_ += ')';
    for (const Nulled& n : nulled_) {
      reportNulled(row, *n.column, *n.value, n.fit);
    }
    if (exec_ == ExecMode::Script) {
      out_ += statement_.view();
    } else {
      out_ += aspCall(statement_.view());
    }
    out_ += kCrLf;
    if (++inBatch_ == kRowsPerBatch) {
      endBatch();
    }
    if (rowNumber_ % kRowsPerStatus == 0) {
      showRowsDone(ctx_, status_, read_, static_cast<std::int64_t>(rowNumber_));
    }
  }

  void reportNulled(const Row& row, const Column& column, const Value& value, ValueFit fit) {
    // The key is looked up in the table as read, whose columns the row's values follow.
    const std::string report =
        nulledValueReport(table_, column, rowKeyText(read_, row, rowNumber_), value, fit);
    out_ += commentPrefix(exec_);
    out_ += report;
    out_ += kCrLf;
    reportProblem(ctx_, report);
  }

  void endBatch() {
    if (exec_ == ExecMode::Script) {
      out_ += std::string_view(kGoLine).substr(2);
      out_ += " "sv;
      out_ += kCrLf;
    }
    out_ += kCrLf;
    inBatch_ = 0;
    if (ctx_.spill && out_.size() >= kSpillBytes) {
      ctx_.spill(out_.view());
      out_.clear();
    }
  }

  RunContext& ctx_;
  // The table's status line, to which the rows written of the table's rows are added.
  std::string status_;
  ExecMode exec_;
  const Table& table_;
  const Table& read_;
  std::vector<std::size_t> places_;
  // The values of the row at hand that go in as NULL, reported before its statement.
  struct Nulled {
    const Column* column;
    const Value* value;
    ValueFit fit;
  };
  std::vector<Nulled> nulled_;
  TextWriter& out_;
  std::string prefix_;
  TextWriter statement_;
  std::size_t rowNumber_ = 0;
  std::size_t inBatch_ = 0;
};

}  // namespace

std::string writeRowsInline(RunContext& ctx, ExecMode exec) {
  if (exec == ExecMode::Direct) {
    throw LumbrelError("直接导入不写导入数据的语句");
  }
  if (ctx.rows == nullptr) {
    throw LumbrelError("没有可读取数据的 Access 文件,不能写出导入数据的语句");
  }
  ctx.view.setProgressWidth(0);
  TextWriter out;
  long tablesDone = 0;
  for (const Table& table : ctx.catalogue.tables) {
    const std::string& t = table.name;
    if (table.columns.empty()) {
      continue;
    }
    out += tableHeading(exec, t);
    std::string status = makingStatus(exec, "创建导入表 [dbo].[" + t + "]");
    ctx.view.setStatus(status);
    // The bar widens per table as in the server's copy of a direct run.
    if (tablesDone < ctx.progress.LastTableIndex) {
      ctx.view.setProgressWidth(
          static_cast<int>(ctx.view.progressWidth() + ctx.progress.ProgressStep));
    }
    ++tablesDone;
    const Column* identityColumn = autoIncrementColumn(table);
    const bool identity = identityColumn != nullptr && !identityColumn->name.empty();
    if (identity) {
      appendCopyStatement(out, exec, identitySwitch(t, " ON"), false);
    }
    TableWriter rows(ctx, exec, table, std::move(status), out);
    rows.writeRows();
    if (identity) {
      appendCopyStatement(out, exec, identitySwitch(t, " Off"), true);
    } else {
      // A table's text ends with an empty line more, as after its last statement.
      out += kCrLf;
    }
  }
  ctx.view.setProgressWidth(kProgressFull);
  return out.take();
}

}  // namespace lumbrel
