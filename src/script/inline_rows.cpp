#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/quoting.h"
#include "common/text.h"
#include "common/text_writer.h"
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
// small enough for the server to parse without strain.
constexpr std::size_t kRowsPerBatch = 200;

// A statement other than a row's, with the line breaks after it, as the server copy writes it:
// with the script's separator and a blank after it, or as the page's call; an empty line after
// it, and one more after a table's last.
void appendStatement(TextWriter& out, ExecMode exec, std::string_view sql, bool lastOfTable) {
  if (exec == ExecMode::Script) {
    out += sql;
    out += kGoLine;
    out += " "sv;
  } else {
    out += aspCall(sql);
  }
  out += kCrLf;
  if (lastOfTable) {
    out += kCrLf;
  }
  out += kCrLf;
}

std::string identitySwitch(const std::string& tablename, std::string_view state) {
  TextWriter w;
  w += "SET IDENTITY_INSERT [dbo]."sv;
  w.bracketed(tablename);
  w += state;
  return w.take();
}

// The table as the row source reads it: in the catalogue the rows are read by, when the run's is
// a copy with columns left out.
const Table& readTable(const RunContext& ctx, const Table& table) {
  if (ctx.rows_catalogue != nullptr) {
    for (const Table& source : ctx.rows_catalogue->tables) {
      if (source.name == table.name) {
        return source;
      }
    }
  }
  return table;
}

// Where each of the table's columns stands among the columns of the table as it is read.
std::vector<std::size_t> columnPlaces(const Table& table, const Table& read) {
  std::vector<std::size_t> places;
  places.reserve(table.columns.size());
  for (const Column& column : table.columns) {
    const auto found = std::find_if(read.columns.begin(), read.columns.end(),
                                    [&column](const Column& c) { return c.name == column.name; });
    if (found == read.columns.end()) {
      throw LumbrelError("表 " + visibleText(bracket(table.name)) + " 的列 " +
                         visibleText(bracket(column.name)) + " 不在读取的行中");
    }
    places.push_back(static_cast<std::size_t>(found - read.columns.begin()));
  }
  return places;
}

// Writes one table's rows, a statement per row, a batch of kRowsPerBatch rows at a time. A value
// the server cannot hold goes in as NULL, reported in the status line, the log and a comment line
// before its row's statement.
class TableWriter {
 public:
  TableWriter(RunContext& ctx, ExecMode exec, const Table& table, TextWriter& out)
      : ctx_(ctx),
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
    statement_ += prefix_;
    for (std::size_t at = 0; at < places_.size(); ++at) {
      if (at != 0) {
        statement_ += ',';
      }
      const Value& value = row[places_[at]];
      const ValueFit fit = literalFit(value);
      if (fit != ValueFit::Fits) {
        reportNulled(row, table_.columns[at], value, fit);
      }
      writeSqlLiteral(statement_, value);
    }
    statement_ += ')';
    if (exec_ == ExecMode::Script) {
      out_ += statement_.view();
    } else {
      out_ += aspCall(statement_.view());
    }
    out_ += kCrLf;
    if (++inBatch_ == kRowsPerBatch) {
      endBatch();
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
  }

  RunContext& ctx_;
  ExecMode exec_;
  const Table& table_;
  const Table& read_;
  std::vector<std::size_t> places_;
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
  for (const Table& table : ctx.catalogue.tables) {
    const std::string& t = table.name;
    if (table.columns.empty()) {
      continue;
    }
    out += tableHeading(exec, t);
    ctx.view.setStatus(makingStatus(exec, "创建导入表 [dbo].[" + t + "]"));
    const Column* identityColumn = autoIncrementColumn(table);
    const bool identity = identityColumn != nullptr && !identityColumn->name.empty();
    if (identity) {
      appendStatement(out, exec, identitySwitch(t, " ON"), false);
    }
    TableWriter rows(ctx, exec, table, out);
    rows.writeRows();
    if (identity) {
      appendStatement(out, exec, identitySwitch(t, " Off"), true);
    } else {
      // A table's text ends with an empty line more, as after its last statement.
      out += kCrLf;
    }
  }
  ctx.view.setProgressWidth(kProgressFull);
  return out.take();
}

}  // namespace lumbrel
