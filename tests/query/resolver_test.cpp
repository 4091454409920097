/*
 * Tests the resolver, which takes a Statement from parseJetSql and binds each name in place to a
 * catalogue table, a stored query, an output alias, a column or a parameter. It also infers
 * ValueTypes and fills the statement's parameters, uses and problems. shop() builds a small
 * in-memory catalogue, and resolved() parses and resolves free SQL against it. resolveQuery and
 * queryResultColumns are driven from catalogue Query entries. The cases cover case-insensitive
 * binding, how parameters are found and typed, expression type rules, result column naming,
 * cycles, the nesting depth limit and action statements.
 */
#include "query/resolver.h"

#include <gtest/gtest.h>

#include "query/jet_parser.h"

namespace lumbrel::query {
namespace {

Column column(const std::string& name, std::uint16_t type, std::int64_t length = 0) {
  Column c;
  c.name = name;
  c.data_type = type;
  c.max_length = length;
  return c;
}

// Kind defaults to Select; only the pass-through check below passes another kind.
Query query(const std::string& name, const std::string& sql, QueryKind kind = QueryKind::Select) {
  Query q;
  q.name = name;
  q.kind = kind;
  q.sql = sql;
  return q;
}

// A small file: orders with their details and customers, and queries over them.
Catalogue shop() {
  // Each table is its name, its columns and an empty third member.
  Catalogue c;
  c.tables.push_back({"Customers",
                      {column("CustomerID", oledb::kWChar, 5),
                       column("CompanyName", oledb::kWChar, 40), column("Notes", oledb::kWChar)},
                      {}});
  c.tables.push_back({"Order Details",
                      {column("OrderID", oledb::kInteger), column("UnitPrice", oledb::kCurrency),
                       column("Quantity", oledb::kSmallInt), column("Discount", oledb::kSingle)},
                      {}});
  c.tables.push_back({"Orders",
                      {column("OrderID", oledb::kInteger), column("CustomerID", oledb::kWChar, 5),
                       column("OrderDate", oledb::kDate), column("Freight", oledb::kCurrency),
                       column("Shipped", oledb::kBoolean)},
                      {}});
  // Index 0, read by the first test. It spells the table "orders" and the query "[order totals]"
  // in lower case, uses the aliases o and t, and names [Minimum], which nothing defines, so
  // [Minimum] becomes a parameter.
  c.queries.push_back(query("Big Orders",
                            "SELECT o.OrderID, t.Total, o.orderdate\r\n"
                            "FROM orders AS o INNER JOIN [order totals] AS t ON o.OrderID = "
                            "t.OrderID\r\nWHERE t.Total > [Minimum];\r\n"));
  // Loop A and Loop B read each other, forming a cycle. Loop A is index 1, resolved directly in
  // ProblemsAreSaid.
  c.queries.push_back(query("Loop A", "SELECT * FROM [Loop B];"));
  c.queries.push_back(query("Loop B", "SELECT * FROM [Loop A];"));
  // Total is Sum over CCur, so resolving Big Orders must type t.Total as Currency through this
  // query.
  c.queries.push_back(query("Order Totals",
                            "SELECT [Order Details].OrderID, Sum(CCur([UnitPrice]*[Quantity]*(1-"
                            "[Discount]))) AS Total\r\nFROM [Order Details]\r\nGROUP BY [Order "
                            "Details].OrderID;\r\n"));
  // Reads Loop is outside the cycle itself but reads into it.
  c.queries.push_back(query("Reads Loop", "SELECT * FROM [Loop A];"));
  return c;
}

// Both std::get calls throw std::bad_variant_access if the statement is not a plain SELECT, which
// fails the test rather than reading a wrong node.
const SelectQuery& selectOf(const Statement& s) {
  return std::get<SelectQuery>(std::get<QueryExpr>(s.body).node);
}

const NameRef& nameOf(const Expr& e) {
  return std::get<NameRef>(e.node);
}

// The default argument builds a fresh shop() on each call. The statement is parsed, then resolved
// in place.
Statement resolved(const std::string& sql, const Catalogue& catalogue = shop()) {
  Statement s = parseJetSql(sql);
  resolveStatement(s, catalogue);
  return s;
}

TEST(Resolver, BindsSourcesAndColumnsWhateverTheirCase) {
  const Catalogue cat = shop();
  // queries[0] is Big Orders, so the lower-case names in its text must bind to the catalogue's
  // spellings "Orders" and "Order Totals".
  const Statement s = resolveQuery(cat, cat.queries[0]);
  const SelectQuery& q = selectOf(s);
  const Join& join = std::get<Join>(q.from.at(0)->node);
  EXPECT_EQ(join.left->source_kind, SourceKind::Table);
  EXPECT_EQ(join.left->source, "Orders");
  EXPECT_EQ(join.right->source_kind, SourceKind::Query);
  EXPECT_EQ(join.right->source, "Order Totals");

  // Column 2 is o.orderdate. The binding carries the catalogue spelling OrderDate, the range name
  // o and the column's OLE DB type.
  const Binding& date = nameOf(*q.columns.at(2).expr).binding;
  EXPECT_EQ(date.kind, BindingKind::Column);
  EXPECT_EQ(date.source, "Orders");
  EXPECT_EQ(date.range, "o");
  EXPECT_EQ(date.column, "OrderDate");
  EXPECT_EQ(date.data_type, oledb::kDate);

  const Binding& total = nameOf(*q.columns.at(1).expr).binding;
  EXPECT_EQ(total.kind, BindingKind::Column);
  EXPECT_EQ(total.source_kind, SourceKind::Query);
  EXPECT_EQ(total.source, "Order Totals");
  EXPECT_EQ(q.columns.at(1).type, ValueType::Currency);  // Sum of CCur, typed through the query

  // Only the stored query appears in uses; the table Orders does not.
  EXPECT_EQ(s.uses, std::vector<std::string>{"Order Totals"});
  ASSERT_EQ(s.parameters.size(), 1u);
  EXPECT_EQ(s.parameters[0].name, "Minimum");
  EXPECT_EQ(s.parameters[0].type, ValueType::Currency);  // compared with t.Total
  EXPECT_TRUE(s.problems.empty());
}

// Undeclared names become parameters, typed from what they are compared with. [Ending Date] gets
// Date from Between with OrderDate, and Like makes [Pattern] Text. Form references come out as
// Forms!X!Y whatever their brackets or case, and a later reference merges into its declaration. A
// qualified name that binds to no column, like Orders.Nothing or Customers.CompanyName with
// Customers absent from FROM, becomes an Unknown parameter. Repeats differing only in case give
// one parameter, keeping the first spelling: x, and Later typed Long from OrderID.
TEST(Resolver, ParametersAreWhatNothingDefines) {
  struct Expected {
    std::string name;
    ValueType type;
    bool declared;
    bool form_reference;
  };
  const struct {
    const char* sql;
    std::vector<Expected> parameters;
  } cases[] = {
      {"PARAMETERS [Beginning Date] DateTime;\r\nSELECT OrderID FROM Orders WHERE OrderDate "
       "Between [Beginning Date] And [Ending Date];",
       {{"Beginning Date", ValueType::Date, true, false},
        {"Ending Date", ValueType::Date, false, false}}},
      {"SELECT * FROM Orders WHERE OrderID = [Forms]![Orders]![OrderID];",
       {{"Forms!Orders!OrderID", ValueType::Long, false, true}}},
      {"PARAMETERS [Forms!Dlg!From] DateTime;\r\nSELECT OrderID FROM Orders WHERE OrderDate > "
       "Forms!Dlg![From] Or OrderDate < [Forms]![Dlg]![To];",
       {{"Forms!Dlg!From", ValueType::Date, true, true},
        {"Forms!Dlg!To", ValueType::Date, false, true}}},
      {"PARAMETERS [Forms]![Dlg]![Who] Text ( 40 );\r\nSELECT * FROM Customers WHERE CompanyName "
       "= [FORMS]![dlg]![who];",
       {{"Forms!Dlg!Who", ValueType::Text, true, true}}},
      {"SELECT Orders.Nothing, Customers.CompanyName FROM Orders;",
       {{"Orders.Nothing", ValueType::Unknown, false, false},
        {"Customers.CompanyName", ValueType::Unknown, false, false}}},
      {"SELECT OrderID FROM Orders WHERE CustomerID Like [Pattern] And Freight In ([a], 2);",
       {{"Pattern", ValueType::Text, false, false}, {"a", ValueType::Currency, false, false}}},
      {"SELECT [x] + 1, [X] FROM Orders;", {{"x", ValueType::Unknown, false, false}}},
      {"SELECT OrderID FROM Orders WHERE [Later] > OrderID And [later] = 1;",
       {{"Later", ValueType::Long, false, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const Statement s = resolved(c.sql);
    // A fatal assert, so the loop below never indexes past either list.
    ASSERT_EQ(s.parameters.size(), c.parameters.size());
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
      EXPECT_EQ(s.parameters[i].name, c.parameters[i].name);
      EXPECT_EQ(s.parameters[i].type, c.parameters[i].type) << c.parameters[i].name;
      // declared is an optional, set only for names listed in PARAMETERS.
      EXPECT_EQ(s.parameters[i].declared.has_value(), c.parameters[i].declared);
      EXPECT_EQ(s.parameters[i].form_reference, c.parameters[i].form_reference);
    }
  }
}

TEST(Resolver, ParameterReferencesAreBoundToTheirParameter) {
  const Statement s = resolved(
      "PARAMETERS [Forms]![Dlg]![D] DateTime;\r\nSELECT OrderID FROM Orders WHERE OrderDate > "
      "[Forms]![Dlg]![D];");
  // The WHERE is OrderDate > reference, so the parameter reference is the right operand.
  const Binary& gt = std::get<Binary>(selectOf(s).where->node);
  EXPECT_EQ(nameOf(*gt.right).binding.kind, BindingKind::Parameter);
  // The binding uses the normalised name, while as_written keeps the bracketed spelling.
  EXPECT_EQ(nameOf(*gt.right).binding.parameter, "Forms!Dlg!D");
  EXPECT_EQ(gt.right->type, ValueType::Date);
  EXPECT_EQ(s.parameters.at(0).as_written, "[Forms]![Dlg]![D]");
}

TEST(Resolver, ADeclaredParameterDoesNotHideAColumnOfItsName) {
  const Statement s =
      resolved("PARAMETERS [Freight] Currency;\r\nSELECT OrderID FROM Orders WHERE Freight > 1;");
  // The left operand is Freight, which binds to the column even though PARAMETERS declares the
  // same name.
  const Binary& gt = std::get<Binary>(selectOf(s).where->node);
  EXPECT_EQ(nameOf(*gt.left).binding.kind, BindingKind::Column);
  ASSERT_EQ(s.parameters.size(), 1u);  // still declared: the function takes it
  EXPECT_EQ(s.parameters[0].name, "Freight");
}

TEST(Resolver, ExpressionTypes) {
  const struct {
    const char* expr;
    ValueType type;
  } cases[] = {
      {"Freight * 2", ValueType::Currency},
      {"Freight * d.Discount", ValueType::Double},  // Currency with a Single
      {"d.Quantity * 1.5", ValueType::Double},
      {"d.Quantity + d.Quantity", ValueType::Integer},
      {"d.Quantity / 2", ValueType::Double},
      {"d.Quantity / d.Quantity", ValueType::Single},
      {"d.Quantity \\ 2", ValueType::Long},
      {"d.Quantity \\ d.Quantity", ValueType::Integer},
      {"Orders.OrderID Mod 7", ValueType::Long},
      {"2 ^ 2", ValueType::Double},
      {"Freight & \"\"", ValueType::Text},
      {"\"a\" + \"b\"", ValueType::Text},
      {"OrderDate + 1", ValueType::Date},
      {"OrderDate - OrderDate", ValueType::Double},
      {"Shipped = Yes", ValueType::Boolean},
      {"Not Shipped", ValueType::Boolean},
      {"-Shipped", ValueType::Integer},
      {"Shipped And Orders.OrderID > 1", ValueType::Boolean},
      {"Orders.OrderID And 7", ValueType::Long},
      {"Nz(Freight, 0)", ValueType::Currency},
      {"IIf(Shipped, \"y\", \"n\")", ValueType::Text},
      {"IIf(Shipped, 1, 2.5)", ValueType::Double},
      {"IIf(Shipped, \"n/a\", 0)", ValueType::Unknown},
      {"IIf(Shipped, Null, OrderDate)", ValueType::Date},
      {"CCur(d.UnitPrice * 2)", ValueType::Currency},
      {"CLng(d.Discount)", ValueType::Long},
      {"Count(*)", ValueType::Long},
      {"Sum(d.Quantity)", ValueType::Long},
      {"Sum(d.Discount)", ValueType::Double},
      {"Avg(Freight)", ValueType::Currency},
      {"Max(OrderDate)", ValueType::Date},
      {"Format(OrderDate, \"yyyy\")", ValueType::Text},
      {"Mid$(c.CompanyName, 2)", ValueType::Text},
      {"Year(OrderDate)", ValueType::Integer},
      {"DateDiff(\"d\", OrderDate, Now())", ValueType::Long},
      {"(SELECT Max(Freight) FROM Orders)", ValueType::Currency},
      {"c.Notes", ValueType::Memo},
      {"c.CompanyName", ValueType::Text},
      {"#1/1/95#", ValueType::Date},
      {"MyVbaFunction(1)", ValueType::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    const Statement s = resolved(std::string("SELECT ") + c.expr +
                                 " AS v FROM Orders, [Order Details] AS d, Customers AS c;");
    EXPECT_EQ(selectOf(s).columns.at(0).type, c.type);
    // Both the result column and the expression node must carry the type.
    EXPECT_EQ(selectOf(s).columns.at(0).expr->type, c.type);
  }
}

// Unaliased expressions are numbered Expr1000, Expr1001 across the list, skipping aliased ones. A
// star expands a table's columns or a stored query's result names as written, hence lower-case
// orderdate from o.orderdate in Big Orders. A UNION whose branches differ in type (Text against
// Date) keeps the first name with Unknown type. A crosstab with a PIVOT In list gets one column
// per listed value, typed by the TRANSFORM aggregate.
TEST(Resolver, ResultColumnsAreNamedAsJetNamesThem) {
  const struct {
    const char* sql;
    std::vector<std::pair<std::string, ValueType>> columns;
  } cases[] = {
      {"SELECT Orders.CustomerID, Customers.CustomerID, Orders.OrderID+1, Freight*2 AS F, "
       "Freight/2\r\nFROM Orders INNER JOIN Customers ON Orders.CustomerID = Customers.CustomerID;",
       {{"Orders.CustomerID", ValueType::Text},
        {"Customers.CustomerID", ValueType::Text},
        {"Expr1000", ValueType::Long},
        {"F", ValueType::Currency},
        {"Expr1001", ValueType::Double}}},
      {"SELECT c.*, OrderDate FROM Customers AS c, Orders;",
       {{"CustomerID", ValueType::Text},
        {"CompanyName", ValueType::Text},
        {"Notes", ValueType::Memo},
        {"OrderDate", ValueType::Date}}},
      {"SELECT * FROM [Big Orders];",
       {{"OrderID", ValueType::Long},
        {"Total", ValueType::Currency},
        {"orderdate", ValueType::Date}}},
      {"SELECT CustomerID FROM Customers UNION SELECT OrderDate FROM Orders;",
       {{"CustomerID", ValueType::Unknown}}},
      {"TRANSFORM Sum(Freight) AS S SELECT CustomerID FROM Orders GROUP BY CustomerID PIVOT "
       "Year(OrderDate) In (1995, 1996);",
       {{"CustomerID", ValueType::Text},
        {"1995", ValueType::Currency},
        {"1996", ValueType::Currency}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // The query is never added to the catalogue; queryResultColumns takes it alongside.
    Catalogue cat = shop();
    const Query q = query("Q", c.sql);
    const std::vector<ResultColumn> columns = queryResultColumns(cat, q);
    ASSERT_EQ(columns.size(), c.columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(columns[i].name, c.columns[i].first);
      EXPECT_EQ(columns[i].type, c.columns[i].second) << columns[i].name;
    }
  }
}

// When any column cannot be known, the result is an empty list, not a partial one. The cases are a
// PIVOT without an In list, a source in another file, an unknown source Nowhere, a syntax error
// and a pass-through query.
TEST(Resolver, ColumnsThatCannotBeKnownAreEmpty) {
  const Catalogue cat = shop();
  for (const char* sql :
       {"TRANSFORM Sum(Freight) SELECT CustomerID FROM Orders GROUP BY "
        "CustomerID PIVOT Year(OrderDate);",
        "SELECT *, OrderID FROM Orders IN 'c:\\other.mdb';",
        "SELECT OrderDate, x.* FROM Orders, Nowhere AS x;", "SELECT Broken FROM (Orders;"}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(queryResultColumns(cat, query("Q", sql)).empty());
  }
  EXPECT_TRUE(queryResultColumns(cat, query("P", "select 1", QueryKind::PassThrough)).empty());
}

// f+1 binds f to output 0 and takes its Currency type from Freight*2. In WHERE the alias is not
// visible, so f becomes the statement's only parameter.
TEST(Resolver, OutputAliasesMayBeReusedInTheSelectListButNotInWhere) {
  const Statement s = resolved("SELECT Freight*2 AS f, f+1 AS g FROM Orders WHERE f > 1;");
  const SelectQuery& q = selectOf(s);
  const Binary& plus = std::get<Binary>(q.columns.at(1).expr->node);
  EXPECT_EQ(nameOf(*plus.left).binding.kind, BindingKind::OutputAlias);
  EXPECT_EQ(nameOf(*plus.left).binding.output_index, 0);
  EXPECT_EQ(q.columns.at(1).type, ValueType::Currency);
  const Binary& where = std::get<Binary>(q.where->node);
  EXPECT_EQ(nameOf(*where.left).binding.kind, BindingKind::Parameter);
  ASSERT_EQ(s.parameters.size(), 1u);
  EXPECT_EQ(s.parameters[0].name, "f");
}

// o.CustomerID binds to the outer source, and the unqualified Freight inside the subquery raises
// no ambiguity with the outer Orders, so no parameters or problems result.
TEST(Resolver, CorrelatedSubqueriesSeeTheOuterSources) {
  const Statement s = resolved(
      "SELECT OrderID FROM Orders AS o WHERE Freight > (SELECT Avg(Freight) FROM Orders AS i "
      "WHERE i.CustomerID = o.CustomerID);");
  EXPECT_TRUE(s.parameters.empty());
  EXPECT_TRUE(s.problems.empty());
}

// A query named in a subquery or a UNION branch counts. Big Orders, written twice in different
// case, appears once in its catalogue spelling.
TEST(Resolver, UsesAreTheStoredQueriesReadDirectly) {
  const Catalogue cat = shop();
  const Statement s = resolved(
      "SELECT * FROM [big orders] WHERE OrderID In (SELECT OrderID FROM [Order Totals]) UNION "
      "SELECT * FROM [Big Orders];",
      cat);
  EXPECT_EQ(s.uses, (std::vector<std::string>{"Big Orders", "Order Totals"}));
}

// Each statement must yield exactly one problem, compared as a whole string.
TEST(Resolver, ProblemsAreSaid) {
  const Catalogue cat = shop();
  const struct {
    const char* sql;
    const char* problem;
  } cases[] = {
      {"SELECT x FROM Nowhere;", "[Nowhere] 既不是本文件的表,也不是本文件的查询"},
      {"SELECT CustomerID FROM Orders, Customers;",
       "名称 CustomerID 既可指 [Orders] 的列,也可指 [Customers] 的列"},
      {"SELECT * FROM [Reads Loop];", "查询 [Loop A] 经由它读取的查询又读取了它自己"},
      {"SELECT Nope.* FROM Orders;", "Nope.* 不是 FROM 子句中的表或查询"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(resolved(c.sql, cat).problems, std::vector<std::string>{c.problem});
  }
  // Resolving Loop A itself reports the same cycle, and its uses list only Loop B, the query it
  // names.
  const Statement loop = resolveQuery(cat, cat.queries[1]);  // Loop A
  EXPECT_EQ(loop.problems,
            std::vector<std::string>{"查询 [Loop A] 经由它读取的查询又读取了它自己"});
  EXPECT_EQ(loop.uses, std::vector<std::string>{"Loop B"});
}

// Builds Q0 → Q1 → … → Q59 → Orders, appended after shop()'s queries.
TEST(Resolver, QueriesOverQueriesAreReadToJetsDepth) {
  Catalogue cat = shop();
  constexpr int kChain = 60;
  for (int i = 0; i < kChain; ++i) {
    const std::string next = i + 1 < kChain ? "[Q" + std::to_string(i + 1) + "]" : "Orders";
    cat.queries.push_back(query("Q" + std::to_string(i), "SELECT OrderID FROM " + next + ";"));
  }
  // Q0 is at size − 60. From Q0, Q50 is 50 levels down, and the limit yields one problem naming
  // it, not one per level beyond.
  const Statement deep = resolveQuery(cat, cat.queries[cat.queries.size() - kChain]);  // Q0
  ASSERT_EQ(deep.problems.size(), 1u);
  EXPECT_EQ(deep.problems[0], "查询 [Q50] 处的查询一层读一层,超过了 50 层");
  // size − 45 is Q15, whose chain Q15 … Q59 stays within the limit.
  const Statement shallow = resolveQuery(cat, cat.queries[cat.queries.size() - 45]);  // Q15
  EXPECT_TRUE(shallow.problems.empty());
}

TEST(Resolver, ActionQueries) {
  // The target "orders" and the column "freight" bind to the catalogue spellings, and the column
  // binding carries Freight's Currency type.
  const Statement ins = resolved(
      "INSERT INTO orders ( OrderID, freight ) SELECT OrderID, UnitPrice FROM [Order Details];");
  const InsertStatement& i = std::get<InsertStatement>(ins.body);
  EXPECT_EQ(i.target.binding.source, "Orders");
  EXPECT_EQ(i.columns.at(1).binding.column, "Freight");
  EXPECT_EQ(i.columns.at(1).binding.data_type, oledb::kCurrency);

  // In a joined UPDATE, the unqualified target Freight binds to Orders. [Who] is typed Text from
  // its comparison with CompanyName.
  const Statement up = resolved(
      "UPDATE Orders INNER JOIN Customers ON Orders.CustomerID = Customers.CustomerID SET "
      "Freight = [New Freight] WHERE CompanyName = [Who];");
  const UpdateStatement& u = std::get<UpdateStatement>(up.body);
  EXPECT_EQ(u.assignments.at(0).target.binding.source, "Orders");
  ASSERT_EQ(up.parameters.size(), 2u);
  EXPECT_EQ(up.parameters[0].name, "New Freight");
  EXPECT_EQ(up.parameters[1].type, ValueType::Text);

  // The star's source binds to Orders, and [Before] is typed Date from its comparison with
  // OrderDate.
  const Statement del = resolved("DELETE Orders.* FROM Orders WHERE OrderDate < [Before];");
  EXPECT_EQ(std::get<DeleteStatement>(del.body).targets.at(0).star_source->binding.source,
            "Orders");
  EXPECT_EQ(del.parameters.at(0).type, ValueType::Date);
}

}  // namespace
}  // namespace lumbrel::query
