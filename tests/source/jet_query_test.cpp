/*
 * Checks that the Jet query helpers turn a query's attribute rows into Access-style SELECT text,
 * decide whether a query is a plain select, name its result columns and bracket identifiers. The
 * helpers below build each row from an attribute, two optional name fields, an optional expression
 * and a number.
 */
#include "source/jet_query.h"

#include <gtest/gtest.h>

#include <map>

namespace lumbrel {
namespace {

using namespace query_attr;

// The input's name fills the first name field and its alias the second; the expression is left
// empty.
QueryRow input(const std::string& name, std::optional<std::string> alias = std::nullopt) {
  return {kInput, name, alias, std::nullopt, 0};
}
// A column puts its alias in the first name field and its expression in the expression field.
QueryRow column(const std::string& expr, std::optional<std::string> alias = std::nullopt) {
  return {kColumn, alias, std::nullopt, expr, 0};
}
// The left and right tables fill the name fields and the condition fills the expression; these
// tests show 1 giving INNER, 2 giving LEFT and 3 giving RIGHT.
QueryRow join(const std::string& left, const std::string& right, const std::string& on,
              long type = 1) {
  return {kJoin, left, right, on, type};
}
QueryRow kind() {
  return {kKind, std::nullopt, std::nullopt, std::nullopt, kSelectQueryKind};
}
QueryRow options(long flags, std::optional<std::string> top = std::nullopt) {
  return {kOptions, top, std::nullopt, std::nullopt, flags};
}

TEST(JetQuery, JoinsNestInTheOrderOfTheirRows) {
  const std::vector<QueryRow> rows = {
      kind(),
      input("Customers"),
      input("Orders"),
      input("Employees"),
      column("Orders.OrderID"),
      join("Customers", "Orders", "Customers.ID = Orders.CustomerID"),
      join("Employees", "Orders", "Employees.ID = Orders.EmployeeID"),
  };
  // Each join row wraps what came before it: the Customers–Orders join, listed first, ends up in
  // parentheses as the right side of the Employees join.
  EXPECT_EQ(jetSelectSql(rows),
            "SELECT Orders.OrderID\r\n"
            "FROM Employees INNER JOIN (Customers INNER JOIN Orders ON Customers.ID = "
            "Orders.CustomerID) ON Employees.ID = Orders.EmployeeID;\r\n");
}

TEST(JetQuery, ClausesAndOptions) {
  struct Case {
    const char* label;
    std::vector<QueryRow> rows;
    const char* sql;
  };
  // Flags 0x10|0x20 with a top of "25" give TOP 25 PERCENT, and 0x01|0x02 give DISTINCT with *. An
  // alias containing a space is bracketed, and an order row whose first name field is "D" sorts
  // descending.
  const Case cases[] = {
      {"top percent with an alias in brackets",
       {kind(), options(0x10 | 0x20, "25"), input("Order Details", "od"),
        column("od.Qty", "Big Qty")},
       "SELECT TOP 25 PERCENT od.Qty AS [Big Qty]\r\nFROM [Order Details] AS od;\r\n"},
      {"distinct, all fields, unjoined inputs",
       {kind(), options(0x01 | 0x02), input("A"), input("B")},
       "SELECT DISTINCT *\r\nFROM A, B;\r\n"},
      {"group, having, order",
       {kind(),
        input("T"),
        column("T.k"),
        column("Sum(T.v)", "s"),
        {kWhere, std::nullopt, std::nullopt, "T.v>0", 0},
        {kGroupBy, std::nullopt, std::nullopt, "T.k", 0},
        {kHaving, std::nullopt, std::nullopt, "Sum(T.v)>10", 0},
        {kOrderBy, "D", std::nullopt, "T.k", 0},
        {kOrderBy, std::nullopt, std::nullopt, "Sum(T.v)", 0}},
       "SELECT T.k, Sum(T.v) AS s\r\nFROM T\r\nWHERE T.v>0\r\nGROUP BY T.k\r\nHAVING "
       "Sum(T.v)>10\r\nORDER BY T.k DESC, Sum(T.v);\r\n"},
      // Access writes the conditions of one join in the reverse of their stored order.
      {"left and right joins, a second and third condition on one join",
       {kind(), input("A"), input("B"), input("C"), column("A.x"), join("A", "B", "A.x = B.x", 2),
        join("C", "B", "C.y = B.y", 3), join("C", "B", "C.z = B.z", 3),
        join("C", "B", "C.w = B.w", 3)},
       "SELECT A.x\r\nFROM C RIGHT JOIN (A LEFT JOIN B ON A.x = B.x) ON (C.w = B.w) AND (C.z = "
       "B.z) AND (C.y = B.y);\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(jetSelectSql(c.rows), c.sql);
  }
}

// Only a select kind row with no parameter row makes a plain select; a kind of 3, or no kind row
// at all, is refused.
TEST(JetQuery, OnlySelectQueriesWithoutParametersAreViews) {
  EXPECT_TRUE(isPlainSelect({kind(), input("T")}));
  EXPECT_FALSE(isPlainSelect({kind(), {kParameter, "When", std::nullopt, std::nullopt, 8}}));
  EXPECT_FALSE(isPlainSelect({{kKind, std::nullopt, std::nullopt, std::nullopt, 3}}));
  EXPECT_FALSE(isPlainSelect({input("T")}));
}

// Unnamed expressions are numbered from Expr1000 in column order, so "1+1" and "Len(o.Name)"
// become Expr1000 and Expr1001.
TEST(JetQuery, ResultColumns) {
  const std::map<std::string, std::vector<std::string>> tables = {{"Orders", {"ID", "Name"}},
                                                                  {"Customers", {"ID", "City"}}};
  // An unknown input yields no columns rather than failing.
  const ColumnLookup lookup = [&](const std::string& name) {
    auto it = tables.find(name);
    return it == tables.end() ? std::vector<std::string>{} : it->second;
  };
  // "*" over two inputs that share ID: the shared name is qualified on both sides.
  EXPECT_EQ(jetResultColumns({kind(), input("Orders"), input("Customers"), column("*")}, lookup),
            (std::vector<std::string>{"Orders.ID", "Name", "Customers.ID", "City"}));
  // Aliases, unnamed expressions and an aliased input.
  EXPECT_EQ(jetResultColumns({kind(), input("Orders", "o"), column("o.*"), column("1+1"),
                              column("Len(o.Name)"), column("o.ID", "Key")},
                             lookup),
            (std::vector<std::string>{"ID", "Name", "Expr1000", "Expr1001", "Key"}));
  // A plain column reference takes the column's name, bracketed or not.
  EXPECT_EQ(jetResultColumns({kind(), input("Customers"), column("[Customers].[City]")}, lookup),
            (std::vector<std::string>{"City"}));
}

// Plain ASCII names and letters such as ä stay bare, while a space, a leading digit or a hyphen
// calls for brackets.
TEST(JetQuery, NamesAreBracketedWhenTheyNeedIt) {
  EXPECT_EQ(jetName("Orders"), "Orders");
  EXPECT_EQ(jetName("Umsätze"), "Umsätze");
  EXPECT_EQ(jetName("Order Details"), "[Order Details]");
  EXPECT_EQ(jetName("1st"), "[1st]");
  EXPECT_EQ(jetName("a-b"), "[a-b]");
}

}  // namespace
}  // namespace lumbrel
