/*
 * Tests for the Jet SQL parser. Most tests are tables of cases: each one runs a statement through
 * parseJetSql and compares the printed tree, a parenthesised prefix form, with an expected string.
 * Other tests look at the Statement directly: how many parentheses each node keeps, source spans
 * and parameter declarations. The rest check that ParseError messages give a 1-based line and
 * column, that deep nesting ends in an error rather than deep recursion, and that parseStoredQuery
 * sets pass-through and data-definition queries aside as NotJetSql without parsing them.
 */
#include "query/jet_parser.h"

#include <gtest/gtest.h>

#include "query/tree_print.h"

namespace lumbrel::query {
namespace {

using testing::printed;

// One case in a table: label names the case in failure traces, sql is the input, and tree is the
// exact printed form expected.
struct Case {
  const char* label;
  const char* sql;
  const char* tree;
};

// Runs every case even after one fails. SCOPED_TRACE tags each failure with the case's label.
void expectTrees(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      // The comparison is exact string equality, so any change in spacing, keyword case or node
      // naming in the printer fails these tables.
      EXPECT_EQ(printed(parseJetSql(c.sql)), c.tree);
    } catch (const ParseError& e) {
      // A ParseError becomes a failure of this case alone instead of ending the whole test.
      ADD_FAILURE() << e.what();
    }
  }
}

// Keywords match in any case, CR LF is plain whitespace, and the final ";" is optional. ALL prints
// nothing because it is the default. WITH OWNERACCESS OPTION prints after the select's closing
// parenthesis as a statement-level flag, not as a clause.
TEST(JetParser, SelectClauses) {
  expectTrees({
      {"plain", "SELECT a FROM t;", "(select (cols a) (from t))"},
      {"keywords in any case, CR LF between clauses, no final ;",
       "select DISTINCT a, t.b\r\nFrom t\r\nwHeRe a = 1",
       "(select distinct (cols a t.b) (from t) (where (= a 1)))"},
      {"distinctrow and top", "SELECT DISTINCTROW TOP 10 a FROM t;",
       "(select distinctrow top 10 (cols a) (from t))"},
      {"top percent", "SELECT TOP 25 PERCENT a FROM t ORDER BY a DESC, b ASC, c;",
       "(select top 25 percent (cols a) (from t) (order a desc b asc c))"},
      {"all is the default", "SELECT ALL a FROM t;", "(select (cols a) (from t))"},
      {"stars and aliases", "SELECT *, t.*, [Order Details].*, a AS x, b AS [Product List] FROM t;",
       "(select (cols * t.* [Order Details].* a as x b as [Product List]) (from t))"},
      {"group by and having",
       "SELECT a, Sum(b) AS s FROM t GROUP BY a, c HAVING Sum(b)>10 ORDER BY a;",
       "(select (cols a (call Sum b) as s) (from t) (group a c) (having (> (call Sum b) 10)) "
       "(order a))"},
      {"no FROM", "SELECT 1+2 AS three;", "(select (cols (+ 1 2) as three))"},
      {"owner access", "SELECT a FROM t WITH OWNERACCESS OPTION;",
       "(select (cols a) (from t)) owneraccess"},
      {"make table", "SELECT a, b INTO [New Table] FROM t;",
       "(select (cols a b) (into [New Table]) (from t))"},
      {"make table in another file", "SELECT a INTO t2 IN 'c:\\x.mdb' FROM t;",
       "(select (cols a) (into t2 in 'c:\\x.mdb') (from t))"},
  });
}

// An alias with or without AS prints as "as". RIGHT OUTER JOIN prints as right-join, and each join
// prints as (kind left right condition), so the tree mirrors Access's nested parentheses. A
// bracketed ";DATABASE=" prefix on a table name also yields an "in ''" part carrying that prefix.
TEST(JetParser, FromClauses) {
  expectTrees({
      {"comma list with aliases", "SELECT a FROM t1 AS x, [t 2] y, t3;",
       "(select (cols a) (from t1 as x [t 2] as y t3))"},
      {"nested joins as Access writes them",
       "SELECT a\r\nFROM Employees INNER JOIN (Customers LEFT JOIN Orders ON Customers.ID = "
       "Orders.CustomerID) ON Employees.ID = Orders.EmployeeID;\r\n",
       "(select (cols a) (from (inner-join Employees (left-join Customers Orders (= Customers.ID "
       "Orders.CustomerID)) (= Employees.ID Orders.EmployeeID))))"},
      {"joins nested on the left, outer written",
       "SELECT a FROM ((a INNER JOIN b ON a.k=b.k) RIGHT OUTER JOIN c ON b.k=c.k AND b.j=c.j) "
       "LEFT JOIN d ON c.k=d.k;",
       "(select (cols a) (from (left-join (right-join (inner-join a b (= a.k b.k)) c (and (= b.k "
       "c.k) (= b.j c.j))) d (= c.k d.k))))"},
      {"subquery in FROM", "SELECT q.a FROM (SELECT a FROM t) AS q;",
       "(select (cols q.a) (from (derived (select (cols a) (from t)) as q)))"},
      {"parenthesised subquery union in FROM",
       "SELECT x FROM ((SELECT a FROM t) UNION (SELECT b FROM u)) q;",
       "(select (cols x) (from (derived (union (select (cols a) (from t)) (select (cols b) "
       "(from u))) as q)))"},
      {"another file", "SELECT a FROM Orders IN 'c:\\data\\other.mdb';",
       "(select (cols a) (from Orders in 'c:\\data\\other.mdb'))"},
      {"another file with a connect string", "SELECT a FROM t IN '' [dBASE IV; DATABASE=c:\\d];",
       "(select (cols a) (from t in '' [dBASE IV; DATABASE=c:\\d]))"},
      {"connect prefix in the name", "SELECT a FROM [;DATABASE=c:\\o.mdb].Orders;",
       "(select (cols a) (from [;DATABASE=c:\\o.mdb].Orders in '' [;DATABASE=c:\\o.mdb]))"},
  });
}

// A chain of UNIONs flattens into one union node, with "all" printed before the arm it joins. An
// ORDER BY after the last unparenthesised SELECT belongs to the whole union, while one inside
// parentheses stays with its SELECT. CREATE TABLE does not throw: it becomes a not-jet-sql node
// carrying a reason.
TEST(JetParser, OtherStatements) {
  expectTrees({
      {"union chain, the last ORDER BY orders the union",
       "SELECT City, \"Customers\" AS [Relationship] FROM Customers\r\nUNION SELECT City, "
       "'Suppliers' FROM Suppliers\r\nUNION ALL TABLE Extra\r\nORDER BY City;\r\n",
       "(union (select (cols City \"Customers\" as [Relationship]) (from Customers)) (select "
       "(cols City 'Suppliers') (from Suppliers)) all (table Extra) (order City))"},
      {"the ORDER BY after the last SELECT", "SELECT a FROM t UNION SELECT b FROM u ORDER BY a;",
       "(union (select (cols a) (from t)) (select (cols b) (from u)) (order a))"},
      {"union of parenthesised selects", "(SELECT a FROM t) UNION (SELECT a FROM u ORDER BY a);",
       "(union (select (cols a) (from t)) (select (cols a) (from u) (order a)))"},
      {"table", "TABLE [Order Details];", "(table [Order Details])"},
      {"crosstab",
       "TRANSFORM Sum(x) AS S\r\nSELECT p FROM t GROUP BY p\r\nPIVOT \"Qtr \" & "
       "DatePart(\"q\",d,1,0) In (\"Qtr 1\",\"Qtr 2\");\r\n",
       "(transform (call Sum x) as S (select (cols p) (from t) (group p)) (pivot (& \"Qtr \" "
       "(call DatePart \"q\" d 1 0)) (in \"Qtr 1\" \"Qtr 2\")))"},
      {"crosstab without IN; In inside parentheses compares",
       "TRANSFORM Count(*) SELECT p FROM t GROUP BY p PIVOT IIf(q In (1,2),1,0);",
       "(transform (call Count *) (select (cols p) (from t) (group p)) (pivot (call IIf (in q "
       "(1 2)) 1 0)))"},
      {"parameters",
       "PARAMETERS [Beginning Date] DateTime, [Forms]![Dlg]![Name] Text ( 255 ), n Short;\r\n"
       "SELECT a FROM t WHERE d Between [Beginning Date] And [Forms]![Dlg]![Name];",
       "(parameters ([Beginning Date] DateTime) ([Forms]![Dlg]![Name] Text ( 255 )) (n Short)) "
       "(select (cols a) (from t) (where (between d [Beginning Date] [Forms]![Dlg]![Name])))"},
      {"append from a select",
       "INSERT INTO Table1 ( col1, [col 2] )\r\nSELECT a, b FROM t WHERE a>1;",
       "(insert Table1 (cols col1 [col 2]) (select (cols a b) (from t) (where (> a 1))))"},
      {"append values into another file", "INSERT INTO t IN 'o.mdb' VALUES (1, \"x\", Null);",
       "(insert t in 'o.mdb' (values 1 \"x\" null))"},
      {"update over a join",
       "UPDATE DISTINCTROW Table1 INNER JOIN Table2 ON Table1.id = Table2.id SET "
       "Table1.col1 = \"foo\", Table2.n = [n]+1\r\nWHERE Table2.col1 Is Not Null;",
       "(update distinctrow (inner-join Table1 Table2 (= Table1.id Table2.id)) (set (= "
       "Table1.col1 \"foo\") (= Table2.n (+ [n] 1))) (where (is-not-null Table2.col1)))"},
      {"delete t.*", "DELETE Table1.*, Table1.col1 FROM Table1 WHERE Table1.col1>\"blah\";",
       "(delete Table1.* Table1.col1 (from Table1) (where (> Table1.col1 \"blah\")))"},
      {"delete without a list", "DELETE FROM t;", "(delete (from t))"},
      {"delete distinctrow star", "DELETE DISTINCTROW * FROM t;",
       "(delete distinctrow * (from t))"},
      {"data definition", "CREATE TABLE x (a int);",
       "(not-jet-sql 数据定义语句(CREATE …),不是 Jet 的数据查询,不予转换)"},
  });
}

// "-2^2" gives (neg (^ 2 2)), so ^ binds tighter than unary minus. "2^-1 ^ 3" shows that ^ groups
// left to right and that the minus takes only the next operand. In the second case * and / bind
// first, then \, then Mod, then + and - left to right. Imp is weakest and Not sits just above
// comparison.
TEST(JetParser, ExpressionPrecedence) {
  expectTrees({
      {"^ over unary minus", "SELECT -2^2, 2^-1 ^ 3;",
       "(select (cols (neg (^ 2 2)) (^ (^ 2 (neg 1)) 3)))"},
      {"* / over \\ over Mod over + -", "SELECT a + b * c \\ d Mod e - f / g;",
       "(select (cols (- (+ a (mod (\\ (* b c) d) e)) (/ f g))))"},
      {"unary minus over *", "SELECT -a * b;", "(select (cols (* (neg a) b)))"},
      {"+ over &, & over comparison", "SELECT a & b + c = d;",
       "(select (cols (= (& a (+ b c)) d)))"},
      {"comparisons left to right", "SELECT a = b <> c;", "(select (cols (<> (= a b) c)))"},
      {"Not over And over Or over Xor over Eqv over Imp",
       "SELECT a Imp b Eqv c Xor d Or e And Not f = g;",
       "(select (cols (imp a (eqv b (xor c (or d (and e (not (= f g)))))))))"},
      {"parentheses", "SELECT (a + b) * c, ((a));", "(select (cols (* (+ a b) c) a))"},
      {"Between's And is not the logical And", "SELECT a WHERE x Between 1 And 2 And y;",
       "(select (cols a) (where (and (between x 1 2) y)))"},
  });
}

// Doubled quotes inside a literal collapse to one ("a""b" prints as "a"b"). Numbers, hex and dates
// print in their source spelling. Boolean words print as their value followed by the original
// spelling, but qualified or bracketed they stay names, and so does a reserved word after ".".
TEST(JetParser, ExpressionForms) {
  expectTrees({
      {"literals",
       "SELECT \"a\"\"b\", 'it''s', 1.5, .5, 1E3, 2.5E-3, &H1F, #1/1/95#, #10:30:00 AM#, Null;",
       "(select (cols \"a\"b\" 'it's' 1.5 .5 1E3 2.5E-3 &H1F #1/1/95# #10:30:00 AM# null))"},
      {"Jet and Access boolean words", "SELECT True, false, Yes, NO, On, Off;",
       "(select (cols true:True false:false true:Yes false:NO true:On false:Off))"},
      {"a boolean word as a qualified name is a name", "SELECT t.Yes, [No], Yes.x;",
       "(select (cols t.Yes [No] Yes.x))"},
      {"names", "SELECT a.b, [Order Details]!Quantity, [a b].[c d], [x]]y];",
       "(select (cols a.b [Order Details]!Quantity [a b].[c d] [x]y]))"},
      {"form reference is one name", "SELECT a WHERE id = Forms![Orders]!OrderID;",
       "(select (cols a) (where (= id Forms![Orders]!OrderID)))"},
      {"reserved words after a separator are names", "SELECT t.Order, t.[Select] FROM t;",
       "(select (cols t.Order t.[Select]) (from t))"},
      {"like, alike, not like", "SELECT a WHERE a Like \"A*\" Or a ALike 'B%' Or a Not Like c;",
       "(select (cols a) (where (or (or (like a \"A*\") (alike a 'B%')) (not-like a c))))"},
      {"is null, not between, not in",
       "SELECT a WHERE a Is Null And b Is Not Null And c Not Between 1 And 2 And d Not In (1, 2);",
       "(select (cols a) (where (and (and (and (is-null a) (is-not-null b)) (not-between c 1 "
       "2)) (not-in d (1 2)))))"},
      {"functions and aggregates",
       "SELECT IIf(a, \"x\", 0), Count(*), Now(), Nz([b]), Sum(CCur(p * q)), Mid$(s, 2);",
       "(select (cols (call IIf a \"x\" 0) (call Count *) (call Now) (call Nz [b]) (call Sum "
       "(call CCur (* p q))) (call Mid$ s 2)))"},
  });
}

// A quantified comparison prints as (op any|all|some left subquery). A scalar subquery wrapped in
// double parentheses prints as just the subquery, because parentheses are kept as a count on the
// node rather than as nodes.
TEST(JetParser, Subqueries) {
  expectTrees({
      {"scalar", "SELECT a FROM t WHERE p > (SELECT AVG([p]) From t);",
       "(select (cols a) (from t) (where (> p (select (cols (call AVG [p])) (from t)))))"},
      {"in and not exists",
       "SELECT a FROM t WHERE a In (SELECT b FROM u) And Not Exists (SELECT * FROM v WHERE "
       "v.a = t.a);",
       "(select (cols a) (from t) (where (and (in a (select (cols b) (from u))) (not (exists "
       "(select (cols *) (from v) (where (= v.a t.a))))))))"},
      {"any, some, all",
       "SELECT a WHERE a > ANY (SELECT b FROM u) Or a = ALL (SELECT c FROM "
       "u) Or a <> SOME (SELECT d FROM u);",
       "(select (cols a) (where (or (or (> any a (select (cols b) (from u))) (= all a (select "
       "(cols c) (from u)))) (<> some a (select (cols d) (from u))))))"},
      {"scalar in the select list in parentheses", "SELECT ((SELECT Max(b) FROM u)) AS m;",
       "(select (cols (select (cols (call Max b)) (from u)) as m))"},
  });
}

// In "(((t.a)=No))" the two outer pairs enclose the comparison, so its parens is 2 and its span
// covers "(t.a)=No" without them. The left operand has parens 1 and span "t.a". The statement also
// keeps the whole input in text.
TEST(JetParser, ParenthesesAndSpansAreKept) {
  const std::string sql = "SELECT (((t.a)=No)) AS x FROM t;";
  const Statement s = parseJetSql(sql);
  // std::get throws if the body is not a QueryExpr holding a SelectQuery, and the test then fails.
  const auto& select = std::get<SelectQuery>(std::get<QueryExpr>(s.body).node);
  const Expr& eq = *select.columns.at(0).expr;
  EXPECT_EQ(eq.parens, 2);
  // Spans are offsets into the input string; end is exclusive, so end minus begin is the length.
  EXPECT_EQ(sql.substr(eq.span.begin, eq.span.end - eq.span.begin), "(t.a)=No");
  const Expr& left = *std::get<Binary>(eq.node).left;
  EXPECT_EQ(left.parens, 1);
  EXPECT_EQ(sql.substr(left.span.begin, left.span.end - left.span.begin), "t.a");
  EXPECT_EQ(s.text, sql);
}

// Synonyms fold into one JetType: Integer to Long, Bit to Boolean, IEEEDouble to Double, TimeStamp
// to DateTime, BigInt to Decimal without size, IEEESingle to Single. Only Text (50) and Decimal
// (18, 4) carry a size, and only Decimal a scale.
TEST(JetParser, ParameterTypes) {
  const Statement s = parseJetSql(
      "PARAMETERS a DateTime, b Currency, c Text (50), d Long, e Integer, f Short, g Bit, h "
      "IEEEDouble, i Value, j Decimal (18, 4), k BigInt, l IEEESingle, m TimeStamp, n "
      "LongBinary;\r\nSELECT a;");
  // Expected results in the order of the declarations, so index i matches declaration i.
  const struct {
    JetType type;
    std::optional<int> size;
    std::optional<int> scale;
  } expected[] = {
      {JetType::DateTime, {}, {}}, {JetType::Currency, {}, {}},  {JetType::Text, 50, {}},
      {JetType::Long, {}, {}},     {JetType::Long, {}, {}},      {JetType::Short, {}, {}},
      {JetType::Boolean, {}, {}},  {JetType::Double, {}, {}},    {JetType::Value, {}, {}},
      {JetType::Decimal, 18, 4},   {JetType::Decimal, {}, {}},   {JetType::Single, {}, {}},
      {JetType::DateTime, {}, {}}, {JetType::LongBinary, {}, {}}};
  // ASSERT stops the test on a count mismatch before the loop can index past the end of expected.
  ASSERT_EQ(s.declarations.size(), std::size(expected));
  for (std::size_t i = 0; i < s.declarations.size(); ++i) {
    SCOPED_TRACE(s.declarations[i].name.parts[0].text);
    EXPECT_EQ(s.declarations[i].type, expected[i].type);
    EXPECT_EQ(s.declarations[i].size, expected[i].size);
    EXPECT_EQ(s.declarations[i].scale, expected[i].scale);
  }
}

TEST(JetParser, ErrorsSayWhatAndWhere) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"", "Jet SQL 第 1 行第 1 列:查询的 SQL 文字是空的"},
      {" \r\n ;",
       "Jet SQL 第 2 行第 2 列:此处应为 SELECT、TRANSFORM、INSERT、UPDATE、DELETE 或 "
       "PARAMETERS,却是 \";\""},
      {"SELECT [Order Details.a FROM t;", "Jet SQL 第 1 行第 8 列:方括号 \"[\" 没有对应的 \"]\""},
      {"SELECT a FROM t\r\nWHERE (a = (1 + 2);",
       "Jet SQL 第 2 行第 19 列:此处应为 \")\",却是 \";\""},
      {"SELECT a FROM t WHERE a = 1);", "Jet SQL 第 1 行第 28 列:语句在此处应已结束,却还有 \")\""},
      {"SELECT a FROM t WHERE a > 1\r\nQUALIFY b;",
       "Jet SQL 第 2 行第 1 列:语句在此处应已结束,却还有 \"QUALIFY\""},
      {"SELECT a FROM t WHERE", "Jet SQL 第 1 行第 22 列:语句意外结束,缺少表达式"},
      {"SELECT \"abc FROM t;", "Jet SQL 第 1 行第 8 列:文字常量缺少结尾的引号 \""},
      {"SELECT #1/1/95 FROM t;", "Jet SQL 第 1 行第 8 列:日期常量缺少结尾的 \"#\""},
      {"SELECT a FROM t INNER JOIN u;", "Jet SQL 第 1 行第 29 列:此处应为 ON,却是 \";\""},
      {"PARAMETERS x Wibble; SELECT x;", "Jet SQL 第 1 行第 14 列:未知的参数类型 \"Wibble\""},
      {"PARAMETERS x Text (99999999999); SELECT x;",
       "Jet SQL 第 1 行第 20 列:类型的长度 \"99999999999\" 无效"},
      {"SELECT a FROM t WHERE a = 名 ` 1;", "Jet SQL 第 1 行第 29 列:无法识别的字符 \"`\""},
      {"SELECT a, FROM t;", "Jet SQL 第 1 行第 11 列:此处应为表达式,却是 \"FROM\""},
  };
  // A case that parses is itself a failure; a message is compared as a whole string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      parseJetSql(c.sql);
      ADD_FAILURE() << "parsed";
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The lambda builds "SELECT " followed by depth copies of open, then 1, then depth copies of
// close, and a ";". By these cases the limit lies above 300 and below 20000.
TEST(JetParser, NestingIsBoundedBeforeTheStackIs) {
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string sql = "SELECT ";
    for (int i = 0; i < depth; ++i) {
      sql += open;
    }
    sql += "1";
    for (int i = 0; i < depth; ++i) {
      sql += close;
    }
    return sql + ";";
  };
  std::string chain = "SELECT 1";
  std::string joins = "SELECT a FROM t";
  // Long left-grouped chains of "+ 1" and of joins nest as deeply as brackets do, so they must hit
  // the same bound.
  for (int i = 0; i < 20000; ++i) {
    chain += " + 1";
    joins += " INNER JOIN t ON 1 = 1";
  }
  // Moderate nesting must still parse.
  EXPECT_NO_THROW(parseJetSql(nested(300, "(", ")")));
  for (const std::string& sql :
       {nested(20000, "(", ")"), nested(20000, "Not ", ""), nested(20000, "-", ""),
        nested(20000, "Abs(", ")"), "SELECT a FROM " + std::string(20000, '(') + "t", chain + ";",
        joins + ";"}) {
    try {
      parseJetSql(sql);
      ADD_FAILURE() << "parsed";
    } catch (const ParseError& e) {
      // Only the fixed part of the message is searched, since the line and column differ from
      // input to input.
      EXPECT_NE(std::string(e.what()).find("嵌套过深(超过 1000 层)"), std::string::npos)
          << e.what();
    }
  }
}

// The query's kind decides before any parsing. The pass-through text, which is not Jet syntax,
// still becomes NotJetSql with a reason, and its raw SQL is kept in text. A data-definition query
// does the same, and only a Select kind is parsed into a QueryExpr.
TEST(JetParser, StoredQueriesThatAreNotJetSql) {
  Query pass;
  pass.name = "PassthroughQuery";
  pass.kind = QueryKind::PassThrough;
  pass.sql = "select * from sys.objects with (nolock)";
  const Statement s = parseStoredQuery(pass);
  ASSERT_TRUE(std::holds_alternative<NotJetSql>(s.body));
  EXPECT_NE(std::get<NotJetSql>(s.body).reason.find("传递查询"), std::string::npos);
  EXPECT_EQ(s.text, pass.sql);

  // A copy of the pass-through query with only kind and sql changed, so name plays no part in the
  // outcome.
  Query ddl = pass;
  ddl.kind = QueryKind::DataDefinition;
  ddl.sql = "CREATE TABLE t (a TEXT(10));";
  EXPECT_NE(std::get<NotJetSql>(parseStoredQuery(ddl).body).reason.find("数据定义"),
            std::string::npos);

  Query select = pass;
  select.kind = QueryKind::Select;
  select.sql = "SELECT a FROM t;";
  EXPECT_TRUE(std::holds_alternative<QueryExpr>(parseStoredQuery(select).body));
}

}  // namespace
}  // namespace lumbrel::query
