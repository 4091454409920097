/*
 * Tests CreatIndexSql, which writes a table's indexes as CREATE INDEX statements, or as an ALTER
 * TABLE ... PRIMARY KEY constraint for the primary key. Each test builds a Harness holding a table
 * and, where needed, foreign-key rows. It then checks the returned text, the statuses, and in
 * Direct mode the statements sent and the log. An index is left out when a foreign-key row for the
 * same table carries its name. An index without columns is logged and skipped. An unknown table
 * gives empty output.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/generator_harness.h"
#include "script/generators.h"

namespace lumbrel {
namespace {

using testing::Harness;

// Orders with CustIdx (unique, Customer asc, Created desc), CustomersOrders (behind the foreign
// key of that name) and PrimaryKey (OrderID).
void ordersWithIndexes(Harness& h) {
  Table t;
  t.name = "Orders";
  t.columns = {{.name = "OrderID", .ordinal = 1, .data_type = oledb::kInteger},
               {.name = "Customer", .ordinal = 2, .data_type = oledb::kInteger},
               {.name = "Created", .ordinal = 3, .data_type = oledb::kDate}};
  t.indexes = {
      {.name = "CustIdx", .unique = true, .columns = {{"Customer", false}, {"Created", true}}},
      {.name = "CustomersOrders", .foreign_key = true, .columns = {{"Customer", false}}},
      {.name = "PrimaryKey", .unique = true, .primary_key = true, .columns = {{"OrderID", false}}},
  };
  h.cat.tables = {t};
  h.cat.foreign_keys = {{.fk_table = "Orders",
                         .fk_name = "CustomersOrders",
                         .fk_column = "Customer",
                         .pk_table = "Customers",
                         .pk_column = "ID",
                         .pk_name = "PrimaryKey"}};
}

// Unique indexes get the word Unique. Each column is written as "[name] ", with Desc added when it
// is descending, and the columns are joined by commas. That gives "[Customer] ,[Created] Desc".
const std::string kUnique =
    "CREATE Unique INDEX [CustIdx] on [dbo].[Orders]([Customer] ,[Created] Desc) ON [Primary]";
// The constraint is named PK_ plus the table name, not after the index (PrimaryKey).
const std::string kPrimary =
    " Alter TABLE [dbo].[Orders] WITH NOCHECK ADD CONSTRAINT [PK_Orders] Primary Key Clustered "
    "([OrderID] )  ON [Primary] ";

TEST(CreatIndexSql, WorkedExampleScript) {
  Harness h;
  ordersWithIndexes(h);
  // CustomersOrders is absent because the foreign key of that name on Orders covers it. In Script
  // mode each statement becomes "\r\n" + statement + "\r\n go".
  EXPECT_EQ(CreatIndexSql(h.ctx, "Orders", ExecMode::Script),
            "\r\n" + kUnique + "\r\n go\r\n" + kPrimary + "\r\n go");
  // Statuses name the index as stored (PrimaryKey) and end with the mode's word, here Sql脚本 and in
  // Asp mode Asp脚本.
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建索引 [dbo].[CustIdx]的Sql脚本",
                                                       "创建索引 [dbo].[PrimaryKey]的Sql脚本"}));
}

TEST(CreatIndexSql, WorkedExampleAsp) {
  Harness h;
  ordersWithIndexes(h);
  EXPECT_EQ(CreatIndexSql(h.ctx, "Orders", ExecMode::Asp),
            "\r\nCONN.execute(\"" + kUnique + "\")\r\nCONN.execute(\"" + kPrimary + "\")");
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建索引 [dbo].[CustIdx]的Asp脚本",
                                                       "创建索引 [dbo].[PrimaryKey]的Asp脚本"}));
}

TEST(CreatIndexSql, WorkedExampleDirect) {
  Harness h;
  ordersWithIndexes(h);
  EXPECT_EQ(CreatIndexSql(h.ctx, "Orders", ExecMode::Direct), "\r\n" + kUnique + "\r\n" + kPrimary);
  EXPECT_EQ(h.conn.statements, (std::vector<std::string>{kUnique, kPrimary}));
  // In Direct mode the status ends in a space, and the log line adds " 完成" after it, leaving two
  // spaces.
  EXPECT_EQ(h.view.statuses, (std::vector<std::string>{"创建索引 [dbo].[CustIdx] ",
                                                       "创建索引 [dbo].[PrimaryKey] "}));
  EXPECT_EQ(h.view.log(),
            "创建索引 [dbo].[CustIdx]  完成\r\n"
            "创建索引 [dbo].[PrimaryKey]  完成\r\n");
}

TEST(CreatIndexSql, RejectedIndexStopsTheTable) {
  Harness h;
  ordersWithIndexes(h);
  h.conn.failOn("CustIdx", {.description = "duplicate key"});
  EXPECT_THROW(CreatIndexSql(h.ctx, "Orders", ExecMode::Direct), TargetError);
  // The rejected statement was sent but never logged, and the primary key after it was never sent.
  EXPECT_EQ(h.conn.statements, (std::vector<std::string>{kUnique}));
  EXPECT_EQ(h.view.log(), "");
}

struct IndexCase {
  const char* label;
  std::vector<Index> indexes;
  std::vector<ForeignKeyRow> foreign_keys;
  const char* expected;
};

TEST(CreatIndexSql, Cases) {
  // Skipping is decided by the foreign-key rows' table and name, not by the index's own
  // foreign_key flag. The second case has no flag set and is still skipped. The fourth case's row
  // names another table, so that index is written.
  const IndexCase cases[] = {
      {"no_index", {}, {}, ""},
      {"only_foreign_index",
       {{.name = "fk", .columns = {{"a"}}}},
       {{.fk_table = "t", .fk_name = "fk", .pk_name = "pk"}},
       ""},
      {"foreign_test_comes_first",
       {{.name = "fk", .unique = true, .primary_key = true, .columns = {{"a"}}}},
       {{.fk_table = "t", .fk_name = "fk", .pk_name = "pk"}},
       ""},
      {"foreign_key_of_another_table_does_not_count",
       {{.name = "fk", .columns = {{"a"}}}},
       {{.fk_table = "other", .fk_name = "fk", .pk_name = "pk"}},
       "\r\nCREATE INDEX [fk] on [dbo].[t]([a] ) ON [Primary]\r\n go"},
      {"plain_index",
       {{.name = "ix", .columns = {{"x"}}}},
       {},
       "\r\nCREATE INDEX [ix] on [dbo].[t]([x] ) ON [Primary]\r\n go"},
      {"unique_primary_key_only_once",
       {{.name = "Key", .unique = true, .primary_key = true, .columns = {{"a"}, {"b"}}}},
       {},
       "\r\n Alter TABLE [dbo].[t] WITH NOCHECK ADD CONSTRAINT [PK_t] Primary Key Clustered ([a] "
       ",[b] )  ON [Primary] \r\n go"},
      {"primary_key_not_moved_forward",
       {{.name = "A", .primary_key = true, .columns = {{"a"}}},
        {.name = "B", .columns = {{"b", true}}}},
       {},
       "\r\n Alter TABLE [dbo].[t] WITH NOCHECK ADD CONSTRAINT [PK_t] Primary Key Clustered ([a] "
       ")  ON [Primary] \r\n go\r\nCREATE INDEX [B] on [dbo].[t]([b] Desc) ON [Primary]\r\n go"},
      {"comma_in_name_kept_whole",
       {{.name = "a,b", .columns = {{"x"}}}},
       {},
       "\r\nCREATE INDEX [a,b] on [dbo].[t]([x] ) ON [Primary]\r\n go"},
      {"bracket_in_names_doubled",
       {{.name = "i]x", .columns = {{"c]d"}}}},
       {},
       "\r\nCREATE INDEX [i]]x] on [dbo].[t]([c]]d] ) ON [Primary]\r\n go"},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    Table t;
    t.name = "t";
    t.indexes = c.indexes;
    h.cat.tables = {t};
    h.cat.foreign_keys = c.foreign_keys;
    EXPECT_EQ(CreatIndexSql(h.ctx, "t", ExecMode::Script), c.expected);
  }
}

TEST(CreatIndexSql, NamesInThePageAndTheBracketOfTheKey) {
  Harness h;
  Table t;
  t.name = "x]\"y";
  // In Asp mode both ] and " are doubled, including inside the PK_ constraint name: x]"y becomes
  // [PK_x]]""y].
  t.indexes = {{.name = "k", .primary_key = true, .columns = {{"a\"b"}}}};
  h.cat.tables = {t};
  EXPECT_EQ(CreatIndexSql(h.ctx, t.name, ExecMode::Asp),
            "\r\nCONN.execute(\" Alter TABLE [dbo].[x]]\"\"y] WITH NOCHECK ADD CONSTRAINT "
            "[PK_x]]\"\"y] Primary Key Clustered ([a\"\"b] )  ON [Primary] \")");
}

TEST(CreatIndexSql, IndexWithoutColumnsIsReportedAndSkipped) {
  Harness h;
  Table t;
  t.name = "t";
  // The index with no columns produces no statement. It only adds a log note, and the next index
  // is still written and sent.
  t.indexes = {{.name = "hollow"}, {.name = "ix", .columns = {{"x"}}}};
  h.cat.tables = {t};
  EXPECT_EQ(CreatIndexSql(h.ctx, "t", ExecMode::Direct),
            "\r\nCREATE INDEX [ix] on [dbo].[t]([x] ) ON [Primary]");
  EXPECT_EQ(h.conn.statements.size(), 1u);
  EXPECT_NE(h.view.log().find("[hollow] 没有列"), std::string::npos);
}

TEST(CreatIndexSql, UnknownTableGivesNothing) {
  Harness h;
  // No table of that name means no statements and no statuses.
  EXPECT_EQ(CreatIndexSql(h.ctx, "Nope", ExecMode::Script), "");
  EXPECT_TRUE(h.view.statuses.empty());
}

}  // namespace
}  // namespace lumbrel
