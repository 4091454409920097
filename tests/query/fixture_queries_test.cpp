/*
 * Tests that the stored queries of the Access fixture databases parse and resolve against the
 * files' own tables. catalogueOf reads a fixture through readCatalogue, and northwind() completes
 * the query list when the reader gives only views. Each test then resolves queries with
 * resolveQuery or parseJetSql plus resolveStatement. It checks that every name binds, what each
 * query uses and asks for, result columns against the reader's, chosen types, that truncated texts
 * fail only with ParseError, and the printed tree of each query kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "query/jet_parser.h"
#include "query/resolver.h"
#include "query/tree_print.h"
#include "source/catalogue_reader.h"
#include "source/file_checks.h"
#include "support/fixture_path.h"

// The stored queries of the test databases, parsed and resolved against the files' own tables.
namespace lumbrel::query {
namespace {

// Sets only name, kind and text, leaving every other member of Query at its default, which is all
// the resolver is given here.
Query query(const std::string& name, QueryKind kind, const std::string& sql) {
  Query q;
  q.name = name;
  q.kind = kind;
  q.sql = sql;
  return q;
}

// The fixture helper turns the relative name into a full path, and the same path goes both to
// checkSourceFile and to readCatalogue, which takes that check's result.
Catalogue catalogueOf(const std::string& relative) {
  const std::string path = lumbrel::testing::fixture(relative);
  return readCatalogue(path, checkSourceFile(path));
}

// nwind.mdb's tables and its 22 stored queries. A reader that lists every stored query gives
// them all; one that lists the plain select queries only (as views) gets the union, crosstab and
// two parameter queries here, in the text Access writes for them.
Catalogue northwind() {
  Catalogue cat = catalogueOf("real/nwind.mdb");
  if (!cat.queries.empty()) {
    return cat;
  }
  // Each view becomes a Select query whose text is the view's definition. With the four queries
  // added below, the 22 that NorthwindQueriesResolveWholly asserts means the reader must give 18
  // views here.
  for (const View& v : cat.views) {
    cat.queries.push_back(query(v.name, QueryKind::Select, v.definition));
  }
  // The texts keep the CRLF breaks and trailing semicolon, so the parser sees exactly what would
  // be stored.
  cat.queries.push_back(
      query("Customers and Suppliers by City", QueryKind::Union,
            "SELECT City, CompanyName, ContactName, \"Customers\" AS [Relationship] \r\nFROM "
            "Customers\r\nUNION SELECT City, CompanyName, ContactName, \"Suppliers\"\r\nFROM "
            "Suppliers\r\nORDER BY City, CompanyName;\r\n"));
  // Kept as Select even though the text opens with a PARAMETERS clause; its two parameters come
  // from that clause, as NorthwindParametersAndUses expects.
  cat.queries.push_back(query(
      "Employee Sales by Country", QueryKind::Select,
      "PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime;\r\nSELECT DISTINCTROW "
      "Employees.Country, Employees.LastName, Employees.FirstName, Orders.ShippedDate, "
      "Orders.OrderID, [Order Subtotals].Subtotal AS SaleAmount\r\nFROM Employees INNER JOIN "
      "(Orders INNER JOIN [Order Subtotals] ON Orders.OrderID = [Order Subtotals].OrderID) ON "
      "Employees.EmployeeID = Orders.EmployeeID\r\nWHERE (((Orders.ShippedDate) Between "
      "[Beginning Date] And [Ending Date]));\r\n"));
  cat.queries.push_back(query(
      "Quarterly Orders by Product", QueryKind::Crosstab,
      "TRANSFORM Sum(CCur([Order Details].[UnitPrice]*[Quantity]*(1-[Discount])/100)*100) AS "
      "ProductAmount\r\nSELECT DISTINCTROW Products.ProductName, Orders.CustomerID, "
      "Year([OrderDate]) AS OrderYear\r\nFROM Products INNER JOIN (Orders INNER JOIN [Order "
      "Details] ON Orders.OrderID = [Order Details].OrderID) ON Products.ProductID = [Order "
      "Details].ProductID\r\nWHERE (((Orders.OrderDate) Between #1/1/95# And #12/31/95#))\r\n"
      "GROUP BY Products.ProductName, Orders.CustomerID, Year([OrderDate])\r\nPIVOT \"Qtr \" & "
      "DatePart(\"q\",[OrderDate],1,0) In (\"Qtr 1\",\"Qtr 2\",\"Qtr 3\",\"Qtr 4\");\r\n"));
  cat.queries.push_back(query(
      "Sales by Year", QueryKind::Select,
      "PARAMETERS [Forms]![Sales by Year Dialog]![BeginningDate] DateTime, [Forms]![Sales by "
      "Year Dialog]![EndingDate] DateTime;\r\nSELECT DISTINCTROW Orders.ShippedDate, "
      "Orders.OrderID, [Order Subtotals].Subtotal, Format([ShippedDate],\"yyyy\") AS Year\r\n"
      "FROM Orders INNER JOIN [Order Subtotals] ON Orders.OrderID = [Order Subtotals].OrderID\r\n"
      "WHERE (((Orders.ShippedDate) Is Not Null And (Orders.ShippedDate) Between [Forms]![Sales "
      "by Year Dialog]![BeginningDate] And [Forms]![Sales by Year Dialog]![EndingDate]));\r\n"));
  return cat;
}

// Linear search by exact, case-sensitive name. A missing name throws runtime_error, which fails
// the calling test. The reference points into cat.queries, so it is valid only while that
// catalogue lives unchanged.
const Query& named(const Catalogue& cat, const std::string& name) {
  const auto it = std::find_if(cat.queries.begin(), cat.queries.end(),
                               [&](const Query& q) { return q.name == name; });
  if (it == cat.queries.end()) {
    throw std::runtime_error("no query " + name);
  }
  return *it;
}

TEST(FixtureQueries, NorthwindQueriesResolveWholly) {
  const Catalogue cat = northwind();
  // ASSERT rather than EXPECT: with another count the per-query checks below would not match the
  // expected list, so the test stops here.
  ASSERT_EQ(cat.queries.size(), 22u);
  for (const Query& q : cat.queries) {
    SCOPED_TRACE(q.name);
    try {
      const Statement s = resolveQuery(cat, q);
      // The streamed message is evaluated only when the expectation fails, so front() is reached
      // only when problems is non-empty.
      EXPECT_TRUE(s.problems.empty()) << s.problems.front();
      // Every name reference must be bound to something, and a column binding must also carry a
      // known value type.
      for (const NameRef* n : testing::namesOf(s)) {
        // The trace shows the name's own text, cut from the statement by its half-open span
        // [begin, end).
        SCOPED_TRACE(s.text.substr(n->span.begin, n->span.end - n->span.begin));
        EXPECT_NE(n->binding.kind, BindingKind::Unresolved);
        if (n->binding.kind == BindingKind::Column) {
          EXPECT_NE(n->binding.type, ValueType::Unknown);
        }
      }
    } catch (const ParseError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(FixtureQueries, NorthwindParametersAndUses) {
  const Catalogue cat = northwind();
  struct Expected {
    std::vector<std::string> uses;
    std::vector<std::string> parameters;
  };
  // What each query reads and asks for, by reading its SQL; the rest read tables only and ask
  // for nothing.
  const std::map<std::string, Expected> expected = {
      {"Category Sales for 1995", {{"Product Sales for 1995"}, {}}},
      {"Employee Sales by Country", {{"Order Subtotals"}, {"Beginning Date", "Ending Date"}}},
      {"Invoices Filter", {{"Invoices"}, {"Forms!Orders!OrderID"}}},
      {"Sales by Category", {{"Order Details Extended"}, {}}},
      {"Sales by Year",
       {{"Order Subtotals"},
        {"Forms!Sales by Year Dialog!BeginningDate", "Forms!Sales by Year Dialog!EndingDate"}}},
      {"Sales Totals by Amount", {{"Order Subtotals"}, {}}},
      {"Summary of Sales by Quarter", {{"Order Subtotals"}, {}}},
      {"Summary of Sales by Year", {{"Order Subtotals"}, {}}},
  };
  for (const Query& q : cat.queries) {
    SCOPED_TRACE(q.name);
    const Statement s = resolveQuery(cat, q);
    const auto it = expected.find(q.name);
    // A query missing from the map expects empty uses and no parameters. Both vectors are compared
    // in order. For example, "[Forms]![Sales by Year Dialog]![BeginningDate]" is expected with its
    // brackets dropped, as "Forms!Sales by Year Dialog!BeginningDate".
    const Expected want = it == expected.end() ? Expected{} : it->second;
    EXPECT_EQ(s.uses, want.uses);
    std::vector<std::string> parameters;
    for (const ResolvedParameter& p : s.parameters) {
      parameters.push_back(p.name);
    }
    EXPECT_EQ(parameters, want.parameters);
  }
  const Statement filter = resolveQuery(cat, named(cat, "Invoices Filter"));
  // Invoices Filter has no PARAMETERS clause, so its one parameter is only a form reference. Its
  // type must come from what it is compared with.
  EXPECT_TRUE(filter.parameters.at(0).form_reference);
  EXPECT_EQ(filter.parameters.at(0).type, ValueType::Long);  // compared with Orders.OrderID
  const Statement by_year = resolveQuery(cat, named(cat, "Sales by Year"));
  EXPECT_TRUE(by_year.parameters.at(0).form_reference);
  // Here the type is the declared one from the PARAMETERS clause, DateTime, rather than one
  // inferred from use.
  EXPECT_EQ(by_year.parameters.at(0).declared, JetType::DateTime);
}

// The reader names the result columns of each plain select query from MSysQueries' rows; the
// resolver names them from the parsed text: both must agree.
TEST(FixtureQueries, NorthwindResultColumnsAgreeWithTheReader) {
  const Catalogue cat = northwind();
  // Only reader views are compared, so the union, crosstab and parameter queries added in
  // northwind() are not checked here. The names must match in order.
  for (const View& v : cat.views) {
    SCOPED_TRACE(v.name);
    std::vector<std::string> names;
    for (const ResultColumn& c : queryResultColumns(cat, named(cat, v.name))) {
      names.push_back(c.name);
      EXPECT_NE(c.type, ValueType::Unknown) << c.name;
    }
    EXPECT_EQ(names, v.columns);
  }
}

TEST(FixtureQueries, NorthwindTypesTheWriterNeeds) {
  const Catalogue cat = northwind();
  const Statement invoices = resolveQuery(cat, named(cat, "Invoices"));
  // std::get throws bad_variant_access unless the body is a QueryExpr whose node is a SelectQuery.
  // A plain select text is therefore expected.
  const auto& columns = std::get<SelectQuery>(std::get<QueryExpr>(invoices.body).node).columns;
  const auto column = [&](const std::string& name) -> const OutputColumn& {
    return *std::find_if(columns.begin(), columns.end(),
                         [&](const OutputColumn& c) { return c.result_name == name; });
  };
  // Columns are found by exact result_name. The qualified names "Customers.CompanyName" and
  // "Shippers.CompanyName" tell apart the two CompanyName columns of the same query.
  EXPECT_EQ(column("Salesperson").type, ValueType::Text);
  EXPECT_EQ(column("ExtendedPrice").type, ValueType::Currency);
  EXPECT_EQ(column("Customers.CompanyName").type, ValueType::Text);
  EXPECT_EQ(column("Shippers.CompanyName").type, ValueType::Text);

  const Statement list = resolveQuery(cat, named(cat, "Alphabetical List of Products"));
  // The where clause must be a Binary node. Its left side is the Discontinued column, typed
  // Boolean from the table.
  const Binary& where =
      std::get<Binary>(std::get<SelectQuery>(std::get<QueryExpr>(list.body).node).where->node);
  EXPECT_EQ(where.left->type, ValueType::Boolean);  // Products.Discontinued = No

  const std::vector<ResultColumn> crosstab =
      queryResultColumns(cat, named(cat, "Quarterly Orders by Product"));
  std::vector<std::string> names;
  names.reserve(crosstab.size());
  for (const ResultColumn& c : crosstab) {
    names.push_back(c.name);
  }
  // The crosstab yields its three SELECT columns, then one column per value of the PIVOT In list
  // in listed order: "Qtr 1" to "Qtr 4". The last column's type comes from the CCur inside
  // TRANSFORM.
  ASSERT_EQ(names, (std::vector<std::string>{"ProductName", "CustomerID", "OrderYear", "Qtr 1",
                                             "Qtr 2", "Qtr 3", "Qtr 4"}));
  EXPECT_EQ(crosstab.back().type, ValueType::Currency);
}

// Every cut of every query's text either parses or is refused with a ParseError, and what
// parses resolves: a broken text never ends in a crash or another exception.
TEST(FixtureQueries, CutTextsParseOrAreRefused) {
  const Catalogue cat = northwind();
  for (const Query& q : cat.queries) {
    SCOPED_TRACE(q.name);
    // The length runs from 0 up to size-1, so the empty text is tried and the full text is not. A
    // text of n characters gives n parse attempts.
    for (std::size_t length = 0; length < q.sql.size(); ++length) {
      const std::string cut = q.sql.substr(0, length);
      try {
        // resolveStatement fills the parsed statement in place, so a text that parses must also
        // resolve without throwing.
        Statement s = parseJetSql(cut);
        resolveStatement(s, cat);
      } catch (const ParseError&) {
        // refused with what and where
      } catch (const std::exception& e) {
        ADD_FAILURE() << "cut at " << length << ": " << e.what();
      }
    }
  }
}

// queryTestV2000.mdb holds one query of each kind, in the text Access writes for it.
TEST(FixtureQueries, QueryTestKindsParse) {
  // Only the tables of this file are used. The queries are built here from their texts rather than
  // read from the catalogue.
  const Catalogue tables = catalogueOf("real/queryTestV2000.mdb");
  const struct {
    Query query;
    // Matched as a prefix of the printed tree, so only the start of each tree is fixed and later
    // nodes may change freely.
    const char* shape;  // the start of the printed tree
  } cases[] = {
      {query("SelectQuery", QueryKind::Select,
             "SELECT DISTINCT Table1.*, Table2.col1, Table2.col2, Table3.col3\r\nFROM (Table1 LEFT "
             "JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON (Table3.col1 = "
             "Table2.col2) AND (Table3.col1 = Table2.col1)\r\nWHERE (((Table2.col2)=\"foo\" Or "
             "(Table2.col2) In (\"buzz\",\"bazz\")))\r\nORDER BY Table2.col1;\r\n"),
       "(select distinct (cols Table1.* Table2.col1"},
      {query("UpdateQuery", QueryKind::Update,
             "PARAMETERS [User Name] Text ( 255 );\r\nUPDATE Table1 SET Table1.col1 = \"foo\", "
             "Table1.col2 = [Table2].[col3], [Table2].[col1] = [User Name]\r\nWHERE "
             "((([Table2].[col1]) Is Not Null));\r\n"),
       "(parameters ([User Name] Text ( 255 ))) (update Table1 (set"},
      {query("AppendQuery", QueryKind::Append,
             "INSERT INTO Table3 ( col2, col2, col3 )\r\nSELECT [Table1].[col2], [Table2].[col2], "
             "[Table2].[col3]\r\nFROM Table3, Table1 INNER JOIN Table2 ON "
             "[Table1].[col1]=[Table2].[col1];\r\n"),
       "(insert Table3 (cols col2 col2 col3) (select"},
      {query("DeleteQuery", QueryKind::Delete,
             "DELETE Table1.col1, Table1.col2, Table1.col3\r\nFROM Table1\r\nWHERE "
             "(((Table1.col1)>\"blah\"));\r\n"),
       "(delete Table1.col1 Table1.col2 Table1.col3 (from Table1)"},
      {query("MakeTableQuery", QueryKind::MakeTable,
             "SELECT Max(Table2.col1) AS MaxOfcol1, Table2.col2, Table3.col2 INTO Table4\r\nFROM "
             "(Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col2) RIGHT JOIN Table3 ON "
             "Table1.col2 = Table3.col3\r\nGROUP BY Table2.col2, Table3.col2\r\nHAVING "
             "(((Max(Table2.col1))=\"buzz\") AND ((Table2.col2)<>\"blah\"));\r\n"),
       "(select (cols (call Max Table2.col1) as MaxOfcol1 Table2.col2 Table3.col2) (into Table4)"},
      {query("CrosstabQuery", QueryKind::Crosstab,
             "TRANSFORM Count([Table2].[col2]) AS CountOfcol2\r\nSELECT Table2_1.col1, "
             "[Table2].[col3], Avg(Table2_1.col2) AS AvgOfcol2\r\nFROM (Table1 INNER JOIN Table2 "
             "ON [Table1].[col1]=[Table2].[col1]) INNER JOIN Table2 AS Table2_1 ON "
             "[Table2].[col1]=Table2_1.col3\r\nWHERE ((([Table1].[col1])>\"10\") And "
             "((Table2_1.col1) Is Not Null) And ((Avg(Table2_1.col2))>\"10\"))\r\nGROUP BY "
             "Table2_1.col1, [Table2].[col3]\r\nORDER BY [Table2].[col3]\r\nPIVOT "
             "[Table1].[col1];\r\n"),
       "(transform (call Count [Table2].[col2]) as CountOfcol2 (select"},
      {query("UnionQuery", QueryKind::Union,
             "Select Table1.col1, Table1.col2\r\nwhere Table1.col1 = \"foo\"\r\nUNION\r\nSelect "
             "Table2.col1, Table2.col2\r\nUNION ALL Select Table3.col1, Table3.col2\r\nwhere "
             "Table3.col3 > \"blah\";\r\n"),
       "(union (select (cols Table1.col1 Table1.col2) (where"},
      {query("PassthroughQuery", QueryKind::PassThrough, "ALTER TABLE Table4 DROP COLUMN col5;"),
       "(not-jet-sql 传递查询"},
      {query("DataDefinitionQuery", QueryKind::DataDefinition,
             "CREATE TABLE Table5 (col1 CHAR, col2 CHAR);"),
       "(not-jet-sql 数据定义查询"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.name);
    try {
      const Statement s = resolveQuery(tables, c.query);
      // rfind(shape, 0) looks only for a match starting at position 0, so it returns 0 exactly
      // when the printed tree begins with the shape. On failure the whole tree is printed.
      EXPECT_EQ(testing::printed(s).rfind(c.shape, 0), 0u) << testing::printed(s);
      // The pass-through and data-definition queries also pass this check: their trees are marked
      // not-jet-sql, and their text is not parsed as Jet SQL.
      EXPECT_TRUE(s.problems.empty()) << s.problems.front();
    } catch (const ParseError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
}  // namespace lumbrel::query
