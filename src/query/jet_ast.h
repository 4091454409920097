#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The tree of one Jet SQL statement as Access stores it: clauses, nested joins, expressions with
// Jet's operators, literals, names, parameters and subqueries. The parser (jet_parser.h) builds
// it; the resolver (resolver.h) fills the members marked "resolved" by binding every name to the
// catalogue and typing every expression; the T-SQL writer reads it.
//
// Every node keeps the span of the statement text it was parsed from (Statement::text), so that
// a writer can take any part "as written".
namespace lumbrel::query {

// Byte offsets [begin, end) into Statement::text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The type of a value as Jet sees it. Columns map from their OLE DB code (Text with a length,
// Memo without); expressions get the type Jet's expression service gives them; Unknown where
// neither the catalogue nor the context says.
enum class ValueType {
  Unknown,
  Null,  // the Null literal
  Boolean,
  Byte,
  Integer,  // 16 bits (Jet SQL "Short")
  Long,     // 32 bits (Jet SQL "Long", "Integer")
  Single,
  Double,
  Currency,
  Decimal,
  Date,
  Text,
  Memo,
  Binary,
  LongBinary,
  Guid,
};

struct Expr;
struct QueryExpr;
using ExprPtr = std::unique_ptr<Expr>;
using QueryExprPtr = std::unique_ptr<QueryExpr>;

// ---------------------------------------------------------------------------------------------
// Names

// One part of a name: `Orders`, `[Order Details]`, `Forms`.
struct NamePart {
  std::string text;        // without brackets; a doubled "]" inside brackets is one "]"
  bool bracketed = false;  // written in [ ]
  char separator = '\0';   // what came before it: '\0' for the first part, '.' or '!'
  Span span;
};

// What a name stands for, filled by the resolver.
enum class BindingKind {
  Unresolved,   // not resolved (yet), or a name of a source the catalogue does not know
  Column,       // a column of a table, stored query or subquery of the FROM clause
  Source,       // a table, stored query or FROM alias itself (`t` of `t.*`)
  Parameter,    // a name nothing defines, or a Forms!/Reports! reference: a parameter
  OutputAlias,  // an alias of the same SELECT's output list (Jet allows its reuse)
};

// Where a FROM item comes from.
enum class SourceKind {
  Unresolved,
  Table,     // Catalogue::tables
  Query,     // Catalogue::queries
  Derived,   // a subquery in FROM
  External,  // IN 'other.mdb' or [;DATABASE=…].name: outside this file
};

struct Binding {
  BindingKind kind = BindingKind::Unresolved;
  SourceKind source_kind = SourceKind::Unresolved;
  // The table or stored query, by its name as stored in the catalogue (Column, Source).
  std::string source;
  // The name the statement knows that FROM item by: its alias as written in FROM, else the
  // catalogue name. A writer qualifies the column with it.
  std::string range;
  // The column's name as stored (Column), or the alias (OutputAlias).
  std::string column;
  std::uint16_t data_type = 0;  // OLE DB DATA_TYPE of a table's column; 0 when unknown
  std::int64_t max_length = 0;  // of a table's column (characters for text)
  int output_index = -1;        // OutputAlias: index in SelectQuery::columns
  // Parameter: the parameter's name (see ResolvedParameter::name).
  std::string parameter;
  // Column: its type, from the table's column or the stored query's expression.
  ValueType type = ValueType::Unknown;
};

// A name as written: `x`, `[a b]`, `t.x`, `[Order Details]!Quantity`,
// `Forms![Sales by Year Dialog]!BeginningDate` (one reference, however many parts).
struct NameRef {
  std::vector<NamePart> parts;
  Span span;
  Binding binding;  // resolved
};

// ---------------------------------------------------------------------------------------------
// Expressions

enum class LiteralKind {
  Text,     // "…" or '…'
  Number,   // 12, 1.5, 1E3, &H1F
  Date,     // #1/1/97#
  Boolean,  // True False Yes No On Off
  Null,
};

struct Literal {
  LiteralKind kind = LiteralKind::Null;
  // Text: the value, quotes removed and doubled quotes made single. Number: the digits as
  // written. Date: what stands between the #s. Boolean and Null: the word as written.
  std::string text;
  char quote = '\0';   // Text: '"' or '\''
  bool truth = false;  // Boolean: True/Yes/On
};

enum class UnaryOp {
  Negate,  // -x
  Plus,    // +x
  Not,     // Not x
};

struct Unary {
  UnaryOp op = UnaryOp::Not;
  ExprPtr operand;
};

enum class BinaryOp {
  Power,         // ^
  Multiply,      // *
  Divide,        // /
  IntDivide,     // backslash
  Mod,           // Mod
  Add,           // +
  Subtract,      // -
  Concat,        // &
  Equal,         // =
  NotEqual,      // <>
  Less,          // <
  Greater,       // >
  LessEqual,     // <=
  GreaterEqual,  // >=
  And,
  Or,
  Xor,
  Eqv,
  Imp,
};

struct Binary {
  BinaryOp op = BinaryOp::And;
  ExprPtr left;
  ExprPtr right;
};

// x [Not] Like pattern; ALike always takes ANSI wildcards (% _).
struct Like {
  ExprPtr operand;
  ExprPtr pattern;
  bool alike = false;
  bool negated = false;
};

// x Is [Not] Null
struct IsNull {
  ExprPtr operand;
  bool negated = false;
};

// x [Not] Between low And high
struct Between {
  ExprPtr operand;
  ExprPtr low;
  ExprPtr high;
  bool negated = false;
};

// x [Not] In (a, b, …) or x [Not] In (SELECT …): exactly one of list and subquery is used.
struct InList {
  ExprPtr operand;
  std::vector<ExprPtr> list;
  QueryExprPtr subquery;
  bool negated = false;
};

enum class Quantifier { Any, Some, All };

// x op ANY|SOME|ALL (SELECT …); op is a comparison.
struct Quantified {
  BinaryOp op = BinaryOp::Equal;
  Quantifier quantifier = Quantifier::Any;
  ExprPtr left;
  QueryExprPtr subquery;
};

// EXISTS (SELECT …); Not Exists is Unary Not over it.
struct Exists {
  QueryExprPtr subquery;
};

// (SELECT …) as a value.
struct ScalarSubquery {
  QueryExprPtr subquery;
};

// name(args): built-in functions, aggregates (Count(*) has star set and no args), domain
// aggregates, and whatever else Access calls (user VBA functions parse the same way).
struct FunctionCall {
  std::string name;  // as written, without brackets
  std::vector<ExprPtr> args;
  bool star = false;  // Count(*)
  Span name_span;
};

using ExprNode = std::variant<Literal, NameRef, Unary, Binary, Like, IsNull, Between, InList,
                              Quantified, Exists, ScalarSubquery, FunctionCall>;

struct Expr {
  ExprNode node;
  Span span;                            // without the parentheses around it
  int parens = 0;                       // pairs of parentheses written around it
  ValueType type = ValueType::Unknown;  // resolved
};

// ---------------------------------------------------------------------------------------------
// FROM

// IN 'other.mdb' [connect] after a source or target, or the [;DATABASE=…] prefix of a name.
struct External {
  std::string path;     // 'c:\data\other.mdb' (quotes removed); empty for IN ''
  std::string connect;  // [dBASE IV; DATABASE=…] (brackets removed), or the ";DATABASE=…" prefix
  Span span;
};

struct TableRef;
using TableRefPtr = std::unique_ptr<TableRef>;

// A table or stored query by name, with its alias.
struct NamedSource {
  NameRef name;  // one part normally; two when it carries a [;DATABASE=…] or owner prefix
  std::optional<std::string> alias;
  bool alias_bracketed = false;
  std::optional<External> external;
};

// (SELECT …) AS alias in FROM.
struct DerivedSource {
  QueryExprPtr query;
  std::optional<std::string> alias;
  bool alias_bracketed = false;
};

enum class JoinKind { Inner, Left, Right };

struct Join {
  JoinKind kind = JoinKind::Inner;
  TableRefPtr left;
  TableRefPtr right;
  ExprPtr on;
};

struct TableRef {
  std::variant<NamedSource, DerivedSource, Join> node;
  Span span;       // without the parentheses around it
  int parens = 0;  // pairs of parentheses written around it (Jet's nested joins)
  // Resolved (NamedSource, DerivedSource): where it comes from, its catalogue name.
  SourceKind source_kind = SourceKind::Unresolved;
  std::string source;
};

// ---------------------------------------------------------------------------------------------
// Queries

enum class Distinctness {
  All,  // nothing written, or ALL
  Distinct,
  DistinctRow,
};

struct Top {
  std::string count;  // as written
  bool percent = false;
};

// An item of a SELECT list (or of DELETE's list): an expression with its alias, `*` or `t.*`.
struct OutputColumn {
  ExprPtr expr;  // null for a star
  bool star = false;
  std::optional<NameRef> star_source;  // `t` of `t.*`
  std::optional<std::string> alias;
  bool alias_bracketed = false;
  Span span;
  // Resolved: the result column's name as Jet gives it (alias, column name, "Expr1000"…;
  // empty for a star) and its type.
  std::string result_name;
  ValueType type = ValueType::Unknown;
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
  bool direction_written = false;  // ASC or DESC stood in the text
};

// SELECT … INTO target [IN 'other.mdb'] (a make-table query).
struct IntoTarget {
  NameRef name;
  std::optional<External> external;
};

struct SelectQuery {
  Distinctness distinct = Distinctness::All;
  std::optional<Top> top;
  std::vector<OutputColumn> columns;
  std::optional<IntoTarget> into;
  std::vector<TableRefPtr> from;  // the comma list; empty when there is no FROM
  ExprPtr where;                  // null when absent
  std::vector<ExprPtr> group_by;
  ExprPtr having;
  std::vector<OrderItem> order_by;  // of this SELECT; a union's trailing ORDER BY is the union's
};

// TABLE x: every row and column of a table or query.
struct TableQuery {
  NameRef name;
};

struct UnionBranch {
  bool all = false;  // joined to the branch before by UNION ALL (false for the first)
  QueryExprPtr query;
};

// a UNION [ALL] b UNION [ALL] c … [ORDER BY …]
struct UnionQuery {
  std::vector<UnionBranch> branches;
  std::vector<OrderItem> order_by;
};

struct QueryExpr {
  std::variant<SelectQuery, UnionQuery, TableQuery> node;
  Span span;
  int parens = 0;
};

// ---------------------------------------------------------------------------------------------
// Statements

// TRANSFORM value SELECT … PIVOT pivot [IN (values)]
struct TransformQuery {
  OutputColumn value;  // the aggregate, with its alias when written
  SelectQuery select;
  ExprPtr pivot;
  bool has_in = false;
  std::vector<ExprPtr> pivot_values;
};

// INSERT INTO target [IN 'x'] [(columns)] SELECT … | VALUES (…)
struct InsertStatement {
  NameRef target;
  std::optional<External> external;
  std::vector<NameRef> columns;
  QueryExprPtr source;          // SELECT … or TABLE x; null with VALUES
  std::vector<ExprPtr> values;  // VALUES (…)
};

struct Assignment {
  NameRef target;
  ExprPtr value;
};

// UPDATE [DISTINCTROW] sources SET a = x, … [WHERE …]
struct UpdateStatement {
  Distinctness distinct = Distinctness::All;  // UPDATE DISTINCTROW …
  std::vector<TableRefPtr> sources;           // a table, or joins
  std::vector<Assignment> assignments;
  ExprPtr where;
};

// DELETE [DISTINCTROW] [t.* | *] FROM … [WHERE …]
struct DeleteStatement {
  Distinctness distinct = Distinctness::All;
  std::vector<OutputColumn> targets;  // empty when nothing stands between DELETE and FROM
  std::vector<TableRefPtr> from;
  ExprPtr where;
};

// Text that is not Jet SQL: pass-through SQL for another server, or data definition.
struct NotJetSql {
  std::string reason;  // for the user (Simplified Chinese)
};

enum class JetType {
  Boolean,  // Bit, YesNo, Logical
  Byte,
  Short,     // Short, SmallInt, Integer2
  Long,      // Long, Integer, Int, Integer4, Counter
  Single,    // Single, Real, Float4, IEEESingle
  Double,    // Double, Float, Float8, IEEEDouble, Number
  Currency,  // Currency, Money
  Decimal,   // Decimal, Numeric
  DateTime,  // DateTime, Date, Time, TimeStamp
  Text,      // Text, Char, VarChar, String, Alphanumeric
  Memo,      // Memo, LongText, LongChar, Note
  Binary,
  LongBinary,  // LongBinary, OLEObject, General, Image
  Guid,
  Value,  // Value, Variant: any type
};

// A PARAMETERS declaration: `[Beginning Date] DateTime`.
struct ParameterDecl {
  NameRef name;           // a Forms!… reference keeps all its parts
  std::string type_text;  // as written: "DateTime", "Text ( 255 )"
  JetType type = JetType::Value;
  std::optional<int> size;  // Text (255), Decimal (18)
  Span span;
  std::optional<int> scale;  // Decimal (18, 4)
};

// A parameter the statement asks for, declared or not (resolved).
struct ResolvedParameter {
  // The name by which Jet asks for it: a declared or bracketed name without brackets
  // ("Beginning Date"); a Forms!/Reports! reference as its parts joined by their separators
  // without brackets ("Forms!Sales by Year Dialog!BeginningDate").
  std::string name;
  std::string as_written;  // the first place it is written ("[Forms]![Orders]![OrderID]")
  ValueType type = ValueType::Unknown;
  std::optional<JetType> declared;  // the PARAMETERS declaration's type
  std::optional<int> size;          // the declaration's size, when it gives one
  bool form_reference = false;
  std::optional<int> scale;  // the declaration's scale (Decimal (18, 4))
};

struct Statement {
  std::string text;                         // the statement as stored; every Span points into it
  std::vector<ParameterDecl> declarations;  // PARAMETERS …;
  std::variant<QueryExpr, TransformQuery, InsertStatement, UpdateStatement, DeleteStatement,
               NotJetSql>
      body;
  bool owner_access = false;  // WITH OWNERACCESS OPTION

  // Resolved: every parameter in the order of the declarations, then of first use.
  std::vector<ResolvedParameter> parameters;
  // Resolved: the stored queries the statement reads, by catalogue name, each once, in order of
  // first use.
  std::vector<std::string> uses;
  // Resolved: what the resolver found wrong (a cycle of queries, an unknown source), one sentence
  // each for the user.
  std::vector<std::string> problems;
};

}  // namespace lumbrel::query
