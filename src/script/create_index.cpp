#include <string>
#include <string_view>

#include "common/quoting.h"
#include "common/text.h"
#include "common/text_writer.h"
#include "script/generator_text.h"
#include "script/generators.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

using namespace std::string_view_literals;

// The key columns: "[a] ,[b] Desc".
void writeKeyColumns(TextWriter& w, const Index& index) {
  bool first = true;
  for (const IndexColumn& column : index.columns) {
    if (!first) {
      w += ',';
    }
    first = false;
    w.bracketed(column.name);
    w += ' ';
    if (isDescending(index, column.name).value_or(false)) {
      w += "Desc"sv;
    }
  }
}

// The primary key is a constraint named after the table, whatever the source calls it; any
// other index is created under its own name.
void writeIndexStatement(TextWriter& w, const Table& table, const Index& index) {
  if (index.primary_key) {
    w += " Alter TABLE [dbo]."sv;
    w.bracketed(table.name);
    w += " WITH NOCHECK ADD CONSTRAINT "sv;
    w.bracketed("PK_" + table.name);
    w += " Primary Key Clustered ("sv;
    writeKeyColumns(w, index);
    w += ")  ON [Primary] "sv;
  } else {
    w += "CREATE "sv;
    if (index.unique) {
      w += "Unique "sv;
    }
    w += "INDEX "sv;
    w.bracketed(index.name);
    w += " on [dbo]."sv;
    w.bracketed(table.name);
    w += '(';
    writeKeyColumns(w, index);
    w += ") ON [Primary]"sv;
  }
}

}  // namespace

std::string CreatIndexSql(RunContext& ctx, const std::string& tablename, ExecMode exec) {
  const Table* table = tryFindTable(ctx.catalogue, tablename);
  if (table == nullptr) {
    return "";
  }
  TextWriter result;
  // Room for the usual statements at once: each names the table and an index and lists keys.
  constexpr std::size_t kIndexBytes = 96;
  result.reserve(table->indexes.size() * (kIndexBytes + 2 * maxBracketedSize(table->name)));
  TextWriter statement;  // one index's, its room kept for the next
  std::string shown;
  // Each index name once, standing for the first index of that name.
  for (const Index* index : distinctIndexes(*table)) {
    // The index behind a relationship comes with its foreign key.
    if (isForeignIndex(ctx.catalogue, tablename, index->name)) {
      continue;
    }
    if (index->columns.empty()) {
      reportProblem(ctx, "表 [dbo].[" + tablename + "] 的索引 [" + index->name + "] 没有列,已跳过");
      continue;
    }
    shown.assign("创建索引 [dbo].[");
    shown += index->name;
    shown += ']';
    result += kCrLf;
    if (exec == ExecMode::Script) {
      // Written where it stands in the script.
      addMakingSuffix(shown, exec);
      ctx.view.setStatus(shown);
      writeIndexStatement(result, *table, *index);
      result += kGoLine;
      continue;
    }
    statement.clear();
    writeIndexStatement(statement, *table, *index);
    if (exec == ExecMode::Asp) {
      ctx.view.setStatus(makingStatus(exec, shown));
      result += aspCall(statement.view());
    } else {
      ctx.view.setStatus(shown + " ");
      executeLogged(ctx, std::string(statement.view()), shown + "  完成");
      result += statement.view();
    }
  }
  return result.take();
}

}  // namespace lumbrel
