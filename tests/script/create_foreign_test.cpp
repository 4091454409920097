/*
 * Tests CreatForeignSql, which turns the catalogue's foreign-key rows into ALTER TABLE ... ADD
 * CONSTRAINT statements. Each test builds a fresh Harness, fills h.cat.foreign_keys, and checks
 * the returned text for one of three modes. In Script mode each statement is preceded by "\r\n
 * go\r\n". In Asp mode each statement is wrapped in CONN.execute. In Direct mode each statement is
 * preceded by "\r\n", sent on h.conn and logged on h.view. Rows that share a table and constraint
 * name become one statement, and rows without a referenced key are dropped. A statement the server
 * rejects throws only after the earlier ones have been logged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/generator_harness.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

using testing::Harness;

// Base row: Orders.CustomerID references Customers.ID, updates cascade and deletes do not. The
// other tests copy this row and change single fields.
ForeignKeyRow customersOrders() {
  return {.fk_table = "Orders",
          .fk_name = "CustomersOrders",
          .fk_column = "CustomerID",
          .pk_table = "Customers",
          .pk_column = "ID",
          .update_rule = "CASCADE",
          .delete_rule = "NO ACTION",
          .pk_name = "PrimaryKey"};
}

// Only ON UPDATE CASCADE appears, because the delete rule is NO ACTION. Each clause ends in a
// single space, so the statement does too.
const std::string kStatement =
    "ALTER TABLE [Orders] Add CONSTRAINT [CustomersOrders] FOREIGN KEY ([CustomerID]) REFERENCES "
    "[Customers] ([ID]) ON UPDATE CASCADE ";

TEST(CreatForeignSql, WorkedExampleEachMode) {
  {
    Harness h;
    h.cat.foreign_keys = {customersOrders()};
    EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Script), "\r\n go\r\n" + kStatement);
    // Script mode only writes text; nothing reaches the connection.
    EXPECT_TRUE(h.conn.events.empty());
  }
  {
    Harness h;
    h.cat.foreign_keys = {customersOrders()};
    EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Asp), "\r\nCONN.execute(\"" + kStatement + "\")");
  }
  {
    Harness h;
    h.cat.foreign_keys = {customersOrders()};
    EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Direct), "\r\n" + kStatement);
    // The returned text carries the "\r\n" prefix, but the statement sent to the server is the
    // bare statement.
    EXPECT_EQ(h.conn.statements, (std::vector<std::string>{kStatement}));
    EXPECT_EQ(h.view.log(), "创建外键 [dbo].[Orders] 上的外键 [CustomersOrders] 完成\r\n");
    // No status updates are made for foreign keys, even in Direct mode.
    EXPECT_TRUE(h.view.statuses.empty());
  }
}

TEST(CreatForeignSql, RelationshipOverSeveralColumnsIsOneStatement) {
  Harness h;
  ForeignKeyRow first = {.fk_table = "Lines",
                         .fk_name = "OrderLines",
                         .fk_column = "OrderNo",
                         .pk_table = "Orders",
                         .pk_column = "No",
                         .update_rule = "NO ACTION",
                         .delete_rule = "CASCADE",
                         .pk_name = "PrimaryKey"};
  // A second row of the same relationship adds one column pair. Columns are listed in row order on
  // both sides: ([OrderNo],[Year]) and ([No],[OrderYear]).
  ForeignKeyRow second = first;
  second.fk_column = "Year";
  second.pk_column = "OrderYear";
  ForeignKeyRow other = customersOrders();
  h.cat.foreign_keys = {first, second, other};
  const std::string lines =
      "ALTER TABLE [Lines] Add CONSTRAINT [OrderLines] FOREIGN KEY ([OrderNo],[Year]) REFERENCES "
      "[Orders] ([No],[OrderYear]) ON DELETE CASCADE ";
  EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Script),
            "\r\n go\r\n" + lines + "\r\n go\r\n" + kStatement);
  EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Direct), "\r\n" + lines + "\r\n" + kStatement);
  // The earlier Script call sent nothing, so these two statements are exactly what the Direct call
  // sent.
  EXPECT_EQ(h.conn.statements, (std::vector<std::string>{lines, kStatement}));
  EXPECT_EQ(h.view.log(),
            "创建外键 [dbo].[Lines] 上的外键 [OrderLines] 完成\r\n"
            "创建外键 [dbo].[Orders] 上的外键 [CustomersOrders] 完成\r\n");
}

// A relationship's rows make one statement wherever they stand among the others' rows; rows of
// the same name on another table are another relationship. Statements come in the order of each
// relationship's first row.
TEST(CreatForeignSql, RowsAreGatheredByTableAndName) {
  // The same column name is used on both sides, and both rules are NO ACTION. Each expected
  // statement therefore ends with the column list and one space.
  const auto row = [](const char* table, const char* name, const char* column) {
    ForeignKeyRow r = customersOrders();
    r.fk_table = table;
    r.fk_name = name;
    r.fk_column = column;
    r.pk_column = column;
    r.update_rule = "NO ACTION";
    return r;
  };
  const auto statement = [](const char* table, const char* name, const char* columns) {
    return std::string("\r\n go\r\nALTER TABLE [") + table + "] Add CONSTRAINT [" + name +
           "] FOREIGN KEY (" + columns + ") REFERENCES [Customers] (" + columns + ") ";
  };
  struct Case {
    const char* label;
    std::vector<ForeignKeyRow> rows;
    std::string script;
  };
  // Worked example for the fourth case: U/a rows x and z merge into [x],[z]. T/a follows because
  // its first row comes after U/a's first row.
  const std::vector<Case> cases = {
      {"one after the other",
       {row("T", "a", "x"), row("T", "a", "y")},
       statement("T", "a", "[x],[y]")},
      {"another relationship between them",
       {row("T", "a", "x"), row("T", "b", "z"), row("T", "a", "y")},
       statement("T", "a", "[x],[y]") + statement("T", "b", "[z]")},
      {"the same name on two tables, side by side",
       {row("T", "a", "x"), row("U", "a", "y")},
       statement("T", "a", "[x]") + statement("U", "a", "[y]")},
      {"out of order from the second relationship on",
       {row("U", "a", "x"), row("T", "a", "y"), row("U", "a", "z")},
       statement("U", "a", "[x],[z]") + statement("T", "a", "[y]")},
      {"the same name on two tables, interleaved",
       {row("T", "a", "x"), row("U", "a", "y"), row("T", "a", "z"), row("U", "a", "w")},
       statement("T", "a", "[x],[z]") + statement("U", "a", "[y],[w]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    h.cat.foreign_keys = c.rows;
    EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Script), c.script);
  }
}

struct RuleCase {
  const char* label;
  const char* update_rule;
  const char* delete_rule;
  const char* ending;
};

TEST(CreatForeignSql, CascadeRules) {
  // Only the exact uppercase word CASCADE produces a clause. SET NULL and lowercase or mixed-case
  // "cascade" produce nothing after the column list.
  const RuleCase cases[] = {
      {"both", "CASCADE", "CASCADE", "([ID]) ON UPDATE CASCADE ON DELETE CASCADE "},
      {"delete_only", "NO ACTION", "CASCADE", "([ID]) ON DELETE CASCADE "},
      {"neither", "NO ACTION", "SET NULL", "([ID]) "},
      {"other_letter_case", "cascade", "Cascade", "([ID]) "},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    ForeignKeyRow row = customersOrders();
    row.update_rule = c.update_rule;
    row.delete_rule = c.delete_rule;
    h.cat.foreign_keys = {row};
    const std::string out = CreatForeignSql(h.ctx, ExecMode::Script);
    const std::string ending = c.ending;
    // Stops this case before substr could be called on a shorter string.
    ASSERT_GE(out.size(), ending.size());
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
  }
}

TEST(CreatForeignSql, RowsWithoutReferencedKeyGiveNothing) {
  Harness h;
  ForeignKeyRow row = customersOrders();
  // Without a referenced key name, the row yields no statement, no send and no log line.
  row.pk_name.reset();
  h.cat.foreign_keys = {row};
  EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Direct), "");
  EXPECT_TRUE(h.conn.events.empty());
  EXPECT_EQ(h.view.log(), "");
}

TEST(CreatForeignSql, NamesAreEscapedForSqlAndPage) {
  Harness h;
  // Neither rule is set here, and the expected text shows no ON clause. A ] inside a name is
  // doubled for SQL, so c] becomes [c]]]. In Asp mode a double quote is doubled as well, so k"1
  // becomes [k""1].
  h.cat.foreign_keys = {{.fk_table = "a]b",
                         .fk_name = "k\"1",
                         .fk_column = "c]",
                         .pk_table = "p",
                         .pk_column = "d",
                         .pk_name = "pk"}};
  EXPECT_EQ(CreatForeignSql(h.ctx, ExecMode::Asp),
            "\r\nCONN.execute(\"ALTER TABLE [a]]b] Add CONSTRAINT [k\"\"1] FOREIGN KEY ([c]]]) "
            "REFERENCES [p] ([d]) \")");
}

TEST(CreatForeignSql, RejectedStatementKeepsEarlierOnes) {
  Harness h;
  ForeignKeyRow second = customersOrders();
  second.fk_table = "Invoices";
  h.cat.foreign_keys = {customersOrders(), second};
  // Only the second statement contains [Invoices], so the first succeeds and is logged before the
  // throw.
  h.conn.failOn("[Invoices]", {.description = "conflict"});
  EXPECT_THROW(CreatForeignSql(h.ctx, ExecMode::Direct), TargetError);
  EXPECT_EQ(h.view.log(), "创建外键 [dbo].[Orders] 上的外键 [CustomersOrders] 完成\r\n");
}

}  // namespace
}  // namespace lumbrel
