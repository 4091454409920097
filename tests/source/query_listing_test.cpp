// The catalogue's list of every stored query: kind, Jet SQL as Access writes it, declared
// parameters, result columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "source/catalogue_json.h"
#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "source/jet_query.h"
#include "support/fixture_path.h"

namespace lumbrel {
namespace {

using namespace query_attr;

// checkSourceFile gives the format that readCatalogue is given; either may throw, which fails the
// test.
Catalogue readFixture(const std::string& relative) {
  const std::string path = testing::fixture(relative);
  return readCatalogue(path, checkSourceFile(path));
}

// A linear search by exact name that returns the first match. It throws rather than returning an
// end iterator, so a missing query fails the test with its name.
const Query& queryNamed(const Catalogue& cat, const std::string& name) {
  const auto found = std::find_if(cat.queries.begin(), cat.queries.end(),
                                  [&](const Query& q) { return q.name == name; });
  if (found == cat.queries.end()) {
    throw std::runtime_error("no query " + name);
  }
  return *found;
}

// queryTestV2000.mdb holds one query of every kind; the texts are those Access shows in the SQL
// view of each.
TEST(QueryListing, EveryKindOfQueryInTheTextAccessWrites) {
  const Catalogue cat = readFixture("real/queryTestV2000.mdb");
  struct Case {
    const char* name;
    QueryKind kind;
    const char* sql;
  };
  const Case cases[] = {
      {"AppendQuery", QueryKind::Append,
       "INSERT INTO Table3 ( col2, col2, col3 )\r\n"
       "SELECT [Table1].[col2], [Table2].[col2], [Table2].[col3]\r\n"
       "FROM Table3, Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1];\r\n"},
      {"CrosstabQuery", QueryKind::Crosstab,
       "TRANSFORM Count([Table2].[col2]) AS CountOfcol2\r\n"
       "SELECT Table2_1.col1, [Table2].[col3], Avg(Table2_1.col2) AS AvgOfcol2\r\n"
       "FROM (Table1 INNER JOIN Table2 ON [Table1].[col1]=[Table2].[col1]) INNER JOIN Table2 AS "
       "Table2_1 ON [Table2].[col1]=Table2_1.col3\r\n"
       "WHERE ((([Table1].[col1])>\"10\") And ((Table2_1.col1) Is Not Null) And "
       "((Avg(Table2_1.col2))>\"10\"))\r\n"
       "GROUP BY Table2_1.col1, [Table2].[col3]\r\n"
       "ORDER BY [Table2].[col3]\r\n"
       "PIVOT [Table1].[col1];\r\n"},
      {"DataDefinitionQuery", QueryKind::DataDefinition,
       "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);"},
      {"DeleteQuery", QueryKind::Delete,
       "DELETE Table1.col1, Table1.col2, Table1.col3\r\n"
       "FROM Table1\r\n"
       "WHERE (((Table1.col1)>\"blah\"));\r\n"},
      {"MakeTableQuery", QueryKind::MakeTable,
       "SELECT Max(Table2.col1) AS MaxOfcol1, Table2.col2, Table3.col2 INTO Table4\r\n"
       "FROM (Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col2) RIGHT JOIN Table3 ON "
       "Table1.col2 = Table3.col3\r\n"
       "GROUP BY Table2.col2, Table3.col2\r\n"
       "HAVING (((Max(Table2.col1))=\"buzz\") AND ((Table2.col2)<>\"blah\"));\r\n"},
      {"PassthroughQuery", QueryKind::PassThrough, "ALTER TABLE Table4 DROP COLUMN col5;"},
      {"SelectQuery", QueryKind::Select,
       "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\n"
       "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON "
       "(Table3.col1 = Table2.col2) AND (Table3.col1 = Table2.col1)\r\n"
       "WHERE (((Table2.col2)=\"foo\" Or (Table2.col2) In (\"buzz\",\"bazz\")))\r\n"
       "ORDER BY Table2.col1;\r\n"},
      // The first part holds the union typed before the last; the options say the last is ALL.
      {"UnionQuery", QueryKind::Union,
       "Select Table1.col1, Table1.col2\r\n"
       "where Table1.col1 = \"foo\"\r\n"
       "UNION\r\n"
       "Select Table2.col1, Table2.col2\r\n"
       "UNION ALL Select Table3.col1, Table3.col2\r\n"
       "where Table3.col3 > \"blah\";\r\n"},
      {"UpdateQuery", QueryKind::Update,
       "PARAMETERS [User Name] Text ( 255 );\r\n"
       "UPDATE Table1 SET Table1.col1 = \"foo\", Table1.col2 = [Table2].[col3], [Table2].[col1] = "
       "[User Name]\r\n"
       "WHERE ((([Table2].[col1]) Is Not Null));\r\n"},
  };
  // The count is asserted first so that indexing cases and queries below stays in bounds; the
  // cases are listed in the order the catalogue gives the queries, by name.
  ASSERT_EQ(cat.queries.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Query& q = cat.queries[i];
    EXPECT_EQ(q.name, cases[i].name) << "name order";
    EXPECT_EQ(q.kind, cases[i].kind) << q.name;
    EXPECT_EQ(q.sql, cases[i].sql) << q.name;
  }
  // The PARAMETERS line's [User Name] Text ( 255 ) gives one parameter, whose name is given
  // without brackets and whose type is given without the size.
  const Query& update = queryNamed(cat, "UpdateQuery");
  ASSERT_EQ(update.parameters.size(), 1u);
  EXPECT_EQ(update.parameters[0].name, "User Name");
  EXPECT_EQ(update.parameters[0].type, "Text");
  // The union's columns are those of its first SELECT.
  EXPECT_EQ(queryNamed(cat, "UnionQuery").columns, (std::vector<std::string>{"col1", "col2"}));
  // The crosstab has no IN list: its columns beyond the row headings come from the data.
  EXPECT_EQ(queryNamed(cat, "CrosstabQuery").columns,
            (std::vector<std::string>{"col1", "col3", "AvgOfcol2"}));
  // A delete query gives no result columns.
  EXPECT_TRUE(queryNamed(cat, "DeleteQuery").columns.empty());
  // The listing carries them, each kind by its name.
  const nlohmann::ordered_json listed = catalogueToJson(cat);
  ASSERT_EQ(listed.at("queries").size(), cat.queries.size());
  EXPECT_EQ(listed["queries"][0]["kind"], "append");
  EXPECT_EQ(listed["queries"][4]["kind"], "make_table");
  EXPECT_EQ(listed["queries"][8]["parameters"][0]["type"], "Text");
  // Reading the listing back turns the kind's name into the same kind.
  EXPECT_EQ(catalogueFromJson(listed).queries.at(5).kind, QueryKind::PassThrough);
  // The view list keeps the select query alone.
  ASSERT_EQ(cat.views.size(), 1u);
  // Of the nine queries, only the select query is also a view, with the same text.
  EXPECT_EQ(cat.views[0].definition, queryNamed(cat, "SelectQuery").sql);
}

// Northwind's 22 queries: the 18 views read as they always were, and the union, crosstab and
// the two parameter queries in the text of the Access sample.
TEST(QueryListing, NorthwindQueriesBesideItsViews) {
  const Catalogue cat = readFixture("real/nwind.mdb");
  // The four queries beyond the views are the union, the crosstab and the two parameter queries.
  ASSERT_EQ(cat.queries.size(), 22u);
  ASSERT_EQ(cat.views.size(), 18u);
  for (const View& view : cat.views) {
    const Query& q = queryNamed(cat, view.name);
    EXPECT_EQ(q.kind, QueryKind::Select) << view.name;
    EXPECT_EQ(q.sql, view.definition) << view.name;
    EXPECT_EQ(q.columns, view.columns) << view.name;
    EXPECT_TRUE(q.parameters.empty()) << view.name;
  }
  // In name order, as the views are.
  std::vector<std::string> viewOrder;
  // Select queries without parameters, in catalogue order; equal to the views in order, they show
  // the views are exactly these and sorted the same way.
  for (const Query& q : cat.queries) {
    if (q.kind == QueryKind::Select && q.parameters.empty()) {
      viewOrder.push_back(q.name);
    }
  }
  std::vector<std::string> views;
  for (const View& v : cat.views) {
    views.push_back(v.name);
  }
  EXPECT_EQ(viewOrder, views);
  // The first and last names fix both ends of the name order.
  EXPECT_EQ(cat.queries.front().name, "Alphabetical List of Products");
  EXPECT_EQ(cat.queries.back().name, "Ten Most Expensive Products");

  const Query& byCity = queryNamed(cat, "Customers and Suppliers by City");
  EXPECT_EQ(byCity.kind, QueryKind::Union);
  // The space before the first line break is part of the stored text.
  EXPECT_EQ(byCity.sql,
            "SELECT City, CompanyName, ContactName, \"Customers\" AS [Relationship] \r\n"
            "FROM Customers\r\n"
            "UNION SELECT City, CompanyName, ContactName, \"Suppliers\"\r\n"
            "FROM Suppliers\r\n"
            "ORDER BY City, CompanyName;\r\n");
  EXPECT_EQ(byCity.columns,
            (std::vector<std::string>{"City", "CompanyName", "ContactName", "Relationship"}));

  const Query& quarterly = queryNamed(cat, "Quarterly Orders by Product");
  EXPECT_EQ(quarterly.kind, QueryKind::Crosstab);
  EXPECT_EQ(quarterly.sql,
            "TRANSFORM Sum(CCur([Order Details].[UnitPrice]*[Quantity]*(1-[Discount])/100)*100) "
            "AS ProductAmount\r\n"
            "SELECT DISTINCTROW Products.ProductName, Orders.CustomerID, Year([OrderDate]) AS "
            "OrderYear\r\n"
            "FROM Products INNER JOIN (Orders INNER JOIN [Order Details] ON Orders.OrderID = "
            "[Order Details].OrderID) ON Products.ProductID = [Order Details].ProductID\r\n"
            "WHERE (((Orders.OrderDate) Between #1/1/95# And #12/31/95#))\r\n"
            "GROUP BY Products.ProductName, Orders.CustomerID, Year([OrderDate])\r\n"
            "PIVOT \"Qtr \" & DatePart(\"q\",[OrderDate],1,0) In (\"Qtr 1\",\"Qtr 2\",\"Qtr "
            "3\",\"Qtr 4\");\r\n");
  // The row headings, then the values of the PIVOT's IN list, in their order.
  EXPECT_EQ(quarterly.columns, (std::vector<std::string>{"ProductName", "CustomerID", "OrderYear",
                                                         "Qtr 1", "Qtr 2", "Qtr 3", "Qtr 4"}));

  const Query& bySales = queryNamed(cat, "Sales by Year");
  EXPECT_EQ(bySales.kind, QueryKind::Select);
  // Only the first line, up to its first CRLF, is compared.
  EXPECT_EQ(bySales.sql.substr(0, bySales.sql.find("\r\n")),
            "PARAMETERS [Forms]![Sales by Year Dialog]![BeginningDate] DateTime, "
            "[Forms]![Sales by Year Dialog]![EndingDate] DateTime;");
  ASSERT_EQ(bySales.parameters.size(), 2u);
  // The brackets are dropped: [Forms]![Sales by Year Dialog]![BeginningDate] gives Forms!Sales by
  // Year Dialog!BeginningDate.
  EXPECT_EQ(bySales.parameters[0].name, "Forms!Sales by Year Dialog!BeginningDate");
  EXPECT_EQ(bySales.parameters[1].type, "DateTime");

  const Query& byCountry = queryNamed(cat, "Employee Sales by Country");
  EXPECT_EQ(byCountry.sql,
            "PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime;\r\n"
            "SELECT DISTINCTROW Employees.Country, Employees.LastName, Employees.FirstName, "
            "Orders.ShippedDate, Orders.OrderID, [Order Subtotals].Subtotal AS SaleAmount\r\n"
            "FROM Employees INNER JOIN (Orders INNER JOIN [Order Subtotals] ON Orders.OrderID = "
            "[Order Subtotals].OrderID) ON Employees.EmployeeID = Orders.EmployeeID\r\n"
            "WHERE (((Orders.ShippedDate) Between [Beginning Date] And [Ending Date]));\r\n");
}

// Flags 8 and 0 both give Select, 144 and 0xF0 give no kind, and every kind found must come back
// from its own name.
TEST(QueryListing, KindsFromTheObjectFlags) {
  struct Case {
    long flags;
    std::optional<QueryKind> kind;
  };
  const Case cases[] = {
      {0, QueryKind::Select},        {8, QueryKind::Select},
      {16, QueryKind::Crosstab},     {32, QueryKind::Delete},
      {48, QueryKind::Update},       {64, QueryKind::Append},
      {80, QueryKind::MakeTable},    {96, QueryKind::DataDefinition},
      {112, QueryKind::PassThrough}, {128, QueryKind::Union},
      {144, std::nullopt},           {0xF0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queryKindOf(c.flags), c.kind) << c.flags;
    if (c.kind) {
      EXPECT_EQ(queryKindNamed(queryKindName(*c.kind)), c.kind) << c.flags;
    }
  }
  // "view" is not the name of any kind.
  EXPECT_EQ(queryKindNamed("view"), std::nullopt);
}

TEST(QueryListing, ParameterTypesByTheirJetNames) {
  // Codes absent from the table, here 0 and 99, give "Value".
  const std::pair<long, const char*> cases[] = {
      {1, "Bit"},      {2, "Byte"},       {3, "Short"},       {4, "Long"},
      {5, "Currency"}, {6, "IEEESingle"}, {7, "IEEEDouble"},  {8, "DateTime"},
      {9, "Binary"},   {10, "Text"},      {11, "LongBinary"}, {12, "Memo"},
      {15, "Guid"},    {20, "Decimal"},   {0, "Value"},       {99, "Value"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(jetParameterType(code), name) << code;
  }
}

// The fields go in order: attribute, first name, second name, expression and flag, with the flag 0
// unless given.
QueryRow row(int attribute, std::optional<std::string> name1, std::optional<std::string> name2,
             std::optional<std::string> expression, long flag = 0) {
  return {attribute, std::move(name1), std::move(name2), std::move(expression), flag};
}

// Statements the fixtures do not hold: a union of all rows with a descending order, a Jet 3
// Text parameter, an append of values, a make-table into another file, an update over a join.
TEST(QueryListing, StatementsOfEachKindFromTheirRows) {
  struct Case {
    const char* label;
    QueryKind kind;
    bool jet4;
    std::vector<QueryRow> rows;
    const char* sql;
  };
  // In the union, an options flag of 0 gives UNION ALL between the two inputs, and an order row
  // named "D" adds DESC. With jet4 false, a Text parameter is declared without a size. In the
  // append, names with a space are bracketed and the column rows' expressions become VALUES. A
  // make-table's second name becomes an IN clause and, with no column rows, the query selects *. A
  // join row with flag 2 gives a LEFT JOIN.
  const Case cases[] = {
      {"union without DISTINCT is UNION ALL",
       QueryKind::Union,
       true,
       {row(kKind, {}, {}, {}, 9), row(kOptions, {}, {}, {}, 0),
        row(kInput, {}, "X7YZ_____1", "SELECT a FROM t\r\n"),
        row(kInput, {}, "X7YZ_____2", "SELECT b FROM u"), row(kOrderBy, "D", {}, "a")},
       "SELECT a FROM t\r\nUNION ALL SELECT b FROM u\r\nORDER BY a DESC;\r\n"},
      {"Jet 3 declares Text without a size",
       QueryKind::Delete,
       false,
       {row(kKind, {}, {}, {}, 5), row(kParameter, "Who", {}, {}, 10), row(kInput, "t", {}, {}),
        row(kColumn, {}, {}, "t.*"), row(kWhere, {}, {}, "t.n=[Who]")},
       "PARAMETERS [Who] Text;\r\nDELETE t.*\r\nFROM t\r\nWHERE t.n=[Who];\r\n"},
      {"append of values",
       QueryKind::Append,
       true,
       {row(kKind, "Order Log", {}, {}, 3), row(kColumn, {}, "When", "Now()"),
        row(kColumn, {}, "Who Did", "\"me\"")},
       "INSERT INTO [Order Log] ( When, [Who Did] )\r\nVALUES (Now(), \"me\");\r\n"},
      {"make-table into another file",
       QueryKind::MakeTable,
       true,
       {row(kKind, "Copy", "C:\\x.mdb", {}, 2), row(kOptions, {}, {}, {}, 1),
        row(kInput, "t", {}, {})},
       "SELECT * INTO Copy IN 'C:\\x.mdb'\r\nFROM t;\r\n"},
      {"update over a join",
       QueryKind::Update,
       true,
       {row(kKind, {}, {}, {}, 4), row(kInput, "a", {}, {}), row(kInput, "b", {}, {}),
        row(kJoin, "a", "b", "a.id = b.id", 2), row(kColumn, {}, "a.n", "b.n")},
       "UPDATE a LEFT JOIN b ON a.id = b.id SET a.n = b.n;\r\n"},
  };
  // The text depends only on the rows, the kind and the Jet 4 choice, with no file read.
  for (const Case& c : cases) {
    EXPECT_EQ(jetQuerySql(c.rows, c.kind, c.jet4), c.sql) << c.label;
  }
}

}  // namespace
}  // namespace lumbrel
