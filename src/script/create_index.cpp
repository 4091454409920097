#include <string>

#include "script/generator_text.h"
#include "script/generators.h"
#include "script/sql_text.h"
#include "source/schema_questions.h"

namespace lumbrel {
namespace {

const Index* findIndex(const Table& table, const std::string& IndexName) {
  for (const Index& index : table.indexes) {
    if (index.name == IndexName) {
      return &index;
    }
  }
  return nullptr;
}

}  // namespace

std::string CreatIndexSql(RunContext& ctx, const std::string& tablename, ExecMode exec) {
  const Table* table = lookupTable(ctx.catalogue, tablename);
  if (table == nullptr) {
    return "";
  }
  const std::string CRLF(kCrLf);
  std::string result;
  for (const std::string& N : getInxArr(ctx.catalogue, tablename)) {
    // The index behind a relationship comes with its foreign key.
    if (isForeignIndex(ctx.catalogue, tablename, N)) {
      continue;
    }
    const Index* index = findIndex(*table, N);
    if (index == nullptr || index->columns.empty()) {
      reportProblem(ctx, "表 [dbo].[" + tablename + "] 的索引 [" + N + "] 没有列,已跳过");
      continue;
    }
    // Appended piece by piece: a large file has thousands of indexes.
    std::string L;
    bool first = true;
    for (const IndexColumn& column : index->columns) {
      if (!first) {
        L += ',';
      }
      first = false;
      L += bracket(column.name);
      L += ' ';
      L += GetInxDesc(ctx.catalogue, tablename, N, column.name);
    }

    std::string statement;
    const std::string table = bracket(tablename);
    if (isPrimaryKey(ctx.catalogue, tablename, N)) {
      // Named after the table, whatever the source calls its key.
      statement += " Alter TABLE [dbo].";
      statement += table;
      statement += " WITH NOCHECK ADD CONSTRAINT ";
      statement += bracket("PK_" + tablename);
      statement += " Primary Key Clustered (";
      statement += L;
      statement += ")  ON [Primary] ";
    } else {
      statement += "CREATE ";
      if (isUnique(ctx.catalogue, tablename, N)) {
        statement += "Unique ";
      }
      statement += "INDEX ";
      statement += bracket(N);
      statement += " on [dbo].";
      statement += table;
      statement += '(';
      statement += L;
      statement += ") ON [Primary]";
    }

    const std::string shown = "创建索引 [dbo].[" + N + "]";
    switch (exec) {
      case ExecMode::Script:
        ctx.view.setStatus(shown + "的Sql脚本");
        statement += CRLF;
        statement += " go";
        break;
      case ExecMode::Asp:
        ctx.view.setStatus(shown + "的Asp脚本");
        statement = aspCall(literal(exec, statement));
        break;
      case ExecMode::Direct:
        ctx.view.setStatus(shown + " ");
        directTarget(ctx).execute(statement);
        ctx.view.appendLog(shown + " " + " 完成" + CRLF);
        break;
    }
    result += CRLF;
    result += statement;
  }
  return result;
}

}  // namespace lumbrel
