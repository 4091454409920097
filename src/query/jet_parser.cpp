/*
 * Turns Jet SQL text into a Statement tree by recursive descent over the token vector that
 * tokenize builds. Parser keeps the source text, the tokens and a read position; statement()
 * handles an optional PARAMETERS list, one body (TRANSFORM, INSERT, UPDATE, DELETE or a query with
 * unions), then WITH OWNERACCESS OPTION and one optional ";". Expressions pass down one method per
 * precedence level, and each level's loop builds left-leaning Binary nodes. The Nesting and Chain
 * guards share the nesting_ counter, so text nested past kMaxNesting fails before the stack runs
 * out. in_ends_pivot_ is set only around the PIVOT expression and cleared inside any parentheses.
 */
#include "query/jet_parser.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "query/jet_lexer.h"

namespace lumbrel::query {

ParseError::ParseError(const std::string& message, std::size_t offset, int line, int column)
    : LumbrelError(message), offset_(offset), line_(line), column_(column) {}

namespace {

// Words that end a name, an alias or an expression where they stand unbracketed.
constexpr std::array<std::string_view, 48> kReserved = {
    "select",      "from",   "where",   "group",       "by",    "having",     "order",
    "union",       "all",    "inner",   "left",        "right", "outer",      "join",
    "on",          "as",     "in",      "into",        "with",  "pivot",      "transform",
    "set",         "values", "and",     "or",          "not",   "xor",        "eqv",
    "imp",         "mod",    "like",    "alike",       "is",    "between",    "distinct",
    "distinctrow", "top",    "percent", "asc",         "desc",  "parameters", "exists",
    "any",         "some",   "null",    "owneraccess", "table", "option"};

// Linear scan of kReserved using equalsIgnoringAsciiCase. Bracketed tokens never reach this check,
// so [select] stays a name.
bool isReserved(std::string_view word) {
  return std::any_of(kReserved.begin(), kReserved.end(),
                     [&](std::string_view r) { return equalsIgnoringAsciiCase(r, word); });
}

// One spelling of a PARAMETERS type and the JetType it maps to; several spellings share a type.
struct JetTypeName {
  std::string_view name;
  JetType type;
};

// Every name a PARAMETERS declaration may give a type (Jet SQL's names and their synonyms, and
// the names Access writes for each column type code).
constexpr auto kJetTypes = std::to_array<JetTypeName>({
    {"bit", JetType::Boolean},
    {"yesno", JetType::Boolean},
    {"logical", JetType::Boolean},
    {"logical1", JetType::Boolean},
    {"boolean", JetType::Boolean},
    {"byte", JetType::Byte},
    {"integer1", JetType::Byte},
    {"tinyint", JetType::Byte},
    {"short", JetType::Short},
    {"smallint", JetType::Short},
    {"integer2", JetType::Short},
    {"long", JetType::Long},
    {"integer", JetType::Long},
    {"int", JetType::Long},
    {"integer4", JetType::Long},
    {"counter", JetType::Long},
    {"autoincrement", JetType::Long},
    {"single", JetType::Single},
    {"real", JetType::Single},
    {"float4", JetType::Single},
    {"ieeesingle", JetType::Single},
    {"double", JetType::Double},
    {"float", JetType::Double},
    {"float8", JetType::Double},
    {"ieeedouble", JetType::Double},
    {"number", JetType::Double},
    {"currency", JetType::Currency},
    {"money", JetType::Currency},
    {"decimal", JetType::Decimal},
    {"numeric", JetType::Decimal},
    {"dec", JetType::Decimal},
    {"bigint", JetType::Decimal},  // 64-bit: exact in decimal
    {"datetime", JetType::DateTime},
    {"date", JetType::DateTime},
    {"time", JetType::DateTime},
    {"timestamp", JetType::DateTime},
    {"text", JetType::Text},
    {"char", JetType::Text},
    {"varchar", JetType::Text},
    {"string", JetType::Text},
    {"alphanumeric", JetType::Text},
    {"character", JetType::Text},
    {"nchar", JetType::Text},
    {"nvarchar", JetType::Text},
    {"memo", JetType::Memo},
    {"longtext", JetType::Memo},
    {"longchar", JetType::Memo},
    {"note", JetType::Memo},
    {"ntext", JetType::Memo},
    {"binary", JetType::Binary},
    {"varbinary", JetType::Binary},
    {"longbinary", JetType::LongBinary},
    {"oleobject", JetType::LongBinary},
    {"general", JetType::LongBinary},
    {"image", JetType::LongBinary},
    {"guid", JetType::Guid},
    {"uniqueidentifier", JetType::Guid},
    {"value", JetType::Value},
    {"variant", JetType::Value},
});

// Returns the type of the first table entry whose spelling matches, compared with
// equalsIgnoringAsciiCase. nullopt means no spelling matched, and parameters() reports that as an
// unknown type.
std::optional<JetType> jetTypeNamed(std::string_view word) {
  for (const JetTypeName& t : kJetTypes) {
    if (equalsIgnoringAsciiCase(t.name, word)) {
      return t.type;
    }
  }
  return std::nullopt;
}

// One parser serves one text. Methods read tokens_ at pos_ and build nodes whose spans are byte
// offsets into text_, and every error is thrown through failAt with the current token's offset.
class Parser {
 public:
  // Tokenizing in the constructor means a lexical error throws before any parsing. Per the lexer's
  // contract the vector ends with one End token, which peek and take rely on.
  explicit Parser(const std::string& text) : text_(text), tokens_(tokenize(text)) {}

  Statement statement();

 private:
  // Parentheses, subqueries, Not and signs nest by recursion, and every operator of a chain
  // (a + b + c …) adds a level to the tree that later passes walk by recursion: a text that nests
  // deeper than any query Access can save is refused before the stack runs out. Each pair of
  // parentheses around an expression counts three levels, each operator and join one.
  static constexpr int kMaxNesting = 1000;
  // The counter is raised before the check, so the level that crosses kMaxNesting is the one that
  // fails. Example: a chain already holding 1000 levels fails on its next link.
  void deeper() {
    if (++nesting_ > kMaxNesting) {
      fail("嵌套过深(超过 " + std::to_string(kMaxNesting) + " 层)");
    }
  }
  // Holds one nesting level for its scope and gives it back on destruction. Copying is deleted so
  // the level is released exactly once.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser) { parser_.deeper(); }
    ~Nesting() { --parser_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };
  // The operators of one chain, each a level deeper than the one before, until the chain ends.
  class Chain {
   public:
    explicit Chain(Parser& parser) : parser_(parser) {}
    ~Chain() { parser_.nesting_ -= links_; }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    void link() {
      ++links_;
      parser_.deeper();
    }

   private:
    Parser& parser_;
    int links_ = 0;
  };

  // ---- tokens
  const Token& peek(std::size_t ahead = 0) const {
    // Lookahead past the end is clamped to the last token (End), so peek(5) near the end sees End
    // instead of reading out of range.
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  // At the last token pos_ stops advancing, so repeated takes at the end keep returning End. The
  // returned reference stays valid because tokens_ never changes after construction.
  const Token& take() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) {
      ++pos_;
    }
    return t;
  }
  // End offset of the most recently taken token, or 0 before any take. Spans are closed with this
  // value, so they exclude trailing whitespace.
  std::size_t lastEnd() const { return pos_ == 0 ? 0 : tokens_[pos_ - 1].end; }
  // An expression node that ends where the last token taken ends: the node is built (and its
  // tokens taken) before the call.
  template <typename Node>
  ExprPtr made(Node node, std::size_t begin) const {
    // The span runs from the caller's begin to lastEnd(), so the node's tokens must already have
    // been taken when this is called.
    auto e = std::make_unique<Expr>();
    e->node = std::move(node);
    e->span = {begin, lastEnd()};
    return e;
  }

  // Only Word tokens match, so a Bracketed or String token with the same text never counts as the
  // keyword.
  bool isWord(const Token& t, std::string_view word) const {
    return t.kind == TokenKind::Word && equalsIgnoringAsciiCase(t.text, word);
  }
  bool atWord(std::string_view word, std::size_t ahead = 0) const {
    return isWord(peek(ahead), word);
  }
  bool atSymbol(std::string_view symbol, std::size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::Symbol && peek(ahead).text == symbol;
  }
  bool acceptWord(std::string_view word) {
    if (atWord(word)) {
      take();
      return true;
    }
    return false;
  }
  bool acceptSymbol(std::string_view symbol) {
    if (atSymbol(symbol)) {
      take();
      return true;
    }
    return false;
  }
  // Every failure points at the current, not yet taken, token.
  [[noreturn]] void fail(const std::string& what) const { failAt(text_, peek().begin, what); }
  [[noreturn]] void failHere(const std::string& expected) const {
    // At End the message reports a missing item; otherwise it quotes the offending token as
    // written.
    fail(peek().kind == TokenKind::End ? "语句意外结束,缺少" + expected
                                       : "此处应为" + expected + ",却是 \"" + shown(peek()) + "\"");
  }
  std::string shown(const Token& t) const {
    // Cuts the source text, not t.text, so strings show their quotes and bracketed names their
    // brackets. At most 40 bytes are shown.
    return visibleText(
        std::string_view(text_).substr(t.begin, std::min<std::size_t>(t.end - t.begin, 40)));
  }
  void expectWord(std::string_view word) {
    if (!acceptWord(word)) {
      // ASCII uppercase for the message only, e.g. "owneraccess" is shown as " OWNERACCESS".
      std::string upper(word);
      std::transform(upper.begin(), upper.end(), upper.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
      failHere(" " + upper);
    }
  }
  void expectSymbol(std::string_view symbol) {
    if (!acceptSymbol(symbol)) {
      failHere(" \"" + std::string(symbol) + "\"");
    }
  }
  // A token that may start or continue a name: a bracketed name or a word that is not reserved.
  bool atNameStart(std::size_t ahead = 0) const {
    const Token& t = peek(ahead);
    // Reserved words are refused only when unbracketed, so [from] is a valid name while from is
    // not.
    return t.kind == TokenKind::Bracketed || (t.kind == TokenKind::Word && !isReserved(t.text));
  }
  bool atSelectStart(std::size_t ahead = 0) const {
    // TABLE counts as a query start only when a name follows it, e.g. "TABLE Orders".
    return atWord("select", ahead) || (atWord("table", ahead) && atNameStart(ahead + 1));
  }

  // ---- names
  NamePart namePart(char separator);
  NameRef name();
  std::optional<std::string> alias(bool& bracketed, bool needs_as);
  std::optional<External> external();

  // ---- statements
  void parameters(Statement& s);
  int typeSize();
  void body(Statement& s);
  TransformQuery transform();
  InsertStatement insert();
  UpdateStatement update();
  DeleteStatement deleteStatement();

  // ---- queries
  QueryExprPtr queryExpr();
  QueryExprPtr queryTerm();
  SelectQuery select();
  void selectHead(SelectQuery& q);
  void selectTail(SelectQuery& q);
  OutputColumn outputColumn();
  std::vector<OrderItem> orderBy();
  std::vector<TableRefPtr> fromList();
  TableRefPtr tableRef();
  TableRefPtr tablePrimary();

  // ---- expressions
  ExprPtr expr() {
    const Nesting nesting(*this);
    return impExpr();
  }
  ExprPtr impExpr();
  ExprPtr eqvExpr();
  ExprPtr xorExpr();
  ExprPtr orExpr();
  ExprPtr andExpr();
  ExprPtr notExpr();
  ExprPtr comparison();
  ExprPtr comparisonTail(ExprPtr left, std::size_t begin);
  ExprPtr concatExpr();
  ExprPtr additive();
  ExprPtr modExpr();
  ExprPtr intDivide();
  ExprPtr multiplicative();
  ExprPtr negation();
  ExprPtr power();
  ExprPtr primary();
  ExprPtr parenthesized();
  ExprPtr wordPrimary();
  ExprPtr functionCall();
  QueryExprPtr subquery();
  ExprPtr binary(BinaryOp op, ExprPtr left, ExprPtr right, std::size_t begin);
  std::vector<ExprPtr> exprList();

  std::string text_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  // In a PIVOT expression an In at the top level starts the list of column values, not a
  // comparison; inside parentheses it is a comparison again.
  bool in_ends_pivot_ = false;
  int nesting_ = 0;
};

// Clears a flag for the life of the guard and restores it after.
class FlagCleared {
 public:
  explicit FlagCleared(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
  ~FlagCleared() { flag_ = saved_; }
  FlagCleared(const FlagCleared&) = delete;
  FlagCleared& operator=(const FlagCleared&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// ---------------------------------------------------------------------------------------------
// Names

NamePart Parser::namePart(char separator) {
  // Any word is accepted here, reserved or not. name() checks the first part with atNameStart, and
  // later parts follow a "." or "!".
  const Token& t = peek();
  if (t.kind != TokenKind::Bracketed && t.kind != TokenKind::Word) {
    failHere("名称");
  }
  NamePart part;
  part.text = t.text;
  part.bracketed = t.kind == TokenKind::Bracketed;
  part.separator = separator;
  part.span = {t.begin, t.end};
  take();
  return part;
}

// a, [a b], a.b, a!b, Forms![x]!y: after a "." or "!" any word is a name's part.
NameRef Parser::name() {
  NameRef ref;
  if (!atNameStart()) {
    failHere("名称");
  }
  ref.parts.push_back(namePart('\0'));
  // The loop continues only when a name token follows the separator, so in "t.*" the "." and "*"
  // are left for outputColumn.
  while ((atSymbol(".") || atSymbol("!")) &&
         (peek(1).kind == TokenKind::Bracketed || peek(1).kind == TokenKind::Word)) {
    // The separator is the single character of the "." or "!" symbol token.
    const char separator = take().text[0];
    ref.parts.push_back(namePart(separator));
  }
  // The span covers the first to the last part, separators included.
  ref.span = {ref.parts.front().span.begin, ref.parts.back().span.end};
  return ref;
}

// With needs_as, a missing AS means no alias (output columns and the TRANSFORM value). Without it,
// a bare unreserved name is taken (table sources, e.g. "FROM Orders o"). When nullopt is returned,
// bracketed is left unchanged.
std::optional<std::string> Parser::alias(bool& bracketed, bool needs_as) {
  const bool as = acceptWord("as");
  if (!as && (needs_as || !atNameStart())) {
    return std::nullopt;
  }
  // AS must be followed by a name; "AS from" fails here.
  if (!atNameStart()) {
    failHere("别名");
  }
  bracketed = peek().kind == TokenKind::Bracketed;
  return take().text;
}

// IN 'path' [connect] or IN '' [connect] after a source or target.
std::optional<External> Parser::external() {
  // A String must follow IN, so "x IN (1, 2)" is left for comparisonTail.
  if (!atWord("in") || peek(1).kind != TokenKind::String) {
    return std::nullopt;
  }
  External ext;
  ext.span.begin = take().begin;
  ext.path = take().text;
  // A bracketed token right after the path is kept as its connect text.
  if (peek().kind == TokenKind::Bracketed) {
    ext.connect = take().text;
  }
  ext.span.end = lastEnd();
  return ext;
}

// ---------------------------------------------------------------------------------------------
// Statements

Statement Parser::statement() {
  Statement s;
  // A text with no tokens at all is refused with its own message.
  if (peek().kind == TokenKind::End) {
    fail("查询的 SQL 文字是空的");
  }
  // CREATE, ALTER and DROP bodies are returned without parsing anything else, so the tokens after
  // them are never checked.
  for (const char* ddl : {"create", "alter", "drop"}) {
    if (atWord(ddl)) {
      s.body = NotJetSql{"数据定义语句(" + peek().text + " …),不是 Jet 的数据查询,不予转换"};
      return s;
    }
  }
  if (atWord("parameters")) {
    parameters(s);
  }
  body(s);
  // WITH must be followed by both OWNERACCESS and OPTION, in that order.
  if (acceptWord("with")) {
    expectWord("owneraccess");
    expectWord("option");
    s.owner_access = true;
  }
  // At most one ";" is allowed. Any token left after it fails on the next line.
  acceptSymbol(";");
  if (peek().kind != TokenKind::End) {
    fail("语句在此处应已结束,却还有 \"" + shown(peek()) + "\"");
  }
  return s;
}

// Consumes PARAMETERS, then declarations of the form name type [(size[, scale])] separated by
// commas. The list must end with ";" before the body starts.
void Parser::parameters(Statement& s) {
  take();
  do {
    ParameterDecl decl;
    decl.span.begin = peek().begin;
    decl.name = name();
    const Token& type = peek();
    // The type must be a plain word; a bracketed or quoted type fails here.
    if (type.kind != TokenKind::Word) {
      failHere("参数的类型");
    }
    const std::optional<JetType> jet = jetTypeNamed(type.text);
    if (!jet) {
      fail("未知的参数类型 \"" + shown(type) + "\"");
    }
    decl.type = *jet;
    take();
    if (acceptSymbol("(")) {
      decl.size = typeSize();
      if (acceptSymbol(",")) {
        decl.scale = typeSize();  // Decimal (precision, scale)
      }
      expectSymbol(")");
    }
    // type_text is the source slice from the type word to the last taken token, so "Text (50)"
    // keeps its spacing and case as written.
    decl.type_text = text_.substr(type.begin, lastEnd() - type.begin);
    decl.span.end = lastEnd();
    s.declarations.push_back(std::move(decl));
  } while (acceptSymbol(","));
  expectSymbol(";");
}

// The length of a Text type, or the precision or scale of a Decimal.
int Parser::typeSize() {
  // Only a Number token is accepted, so a negative length fails here on the "-" symbol.
  if (peek().kind != TokenKind::Number) {
    failHere("类型的长度");
  }
  const std::string& digits = peek().text;
  // Up to five decimal digits, so the largest value 99999 always fits stoi. Forms like "1.5" or
  // "&H1F" are rejected.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    fail("类型的长度 \"" + shown(peek()) + "\" 无效");
  }
  return std::stoi(take().text);
}

// The first token picks the body; "(" also starts a query because a parenthesized SELECT or union
// is a query expression.
void Parser::body(Statement& s) {
  if (atWord("transform")) {
    s.body = transform();
  } else if (atWord("insert")) {
    s.body = insert();
  } else if (atWord("update")) {
    s.body = update();
  } else if (atWord("delete")) {
    s.body = deleteStatement();
  } else if (atSelectStart() || atSymbol("(")) {
    QueryExprPtr q = queryExpr();
    // The QueryExpr is moved out of its unique_ptr into the Statement's body.
    s.body = std::move(*q);
  } else {
    failHere(" SELECT、TRANSFORM、INSERT、UPDATE、DELETE 或 PARAMETERS");
  }
}

// TRANSFORM value [AS alias] SELECT … PIVOT expr [IN (values)]. The word TRANSFORM is taken first.
TransformQuery Parser::transform() {
  TransformQuery t;
  take();
  const std::size_t begin = peek().begin;
  t.value.expr = expr();
  t.value.alias = alias(t.value.alias_bracketed, true);
  t.value.span = {begin, lastEnd()};
  // A single SELECT must follow directly; it goes to select(), not queryExpr, so no UNION is read
  // here.
  if (!atWord("select")) {
    failHere(" SELECT");
  }
  t.select = select();
  expectWord("pivot");
  // While this is set, a top-level IN ends the PIVOT expression, so "PIVOT x IN (1, 2)" gives a
  // column list instead of a comparison.
  in_ends_pivot_ = true;
  t.pivot = expr();
  in_ends_pivot_ = false;
  if (acceptWord("in")) {
    t.has_in = true;
    expectSymbol("(");
    t.pivot_values = exprList();
    expectSymbol(")");
  }
  return t;
}

InsertStatement Parser::insert() {
  InsertStatement ins;
  take();
  expectWord("into");
  ins.target = name();
  ins.external = external();
  // When "(" is followed by a query start, the parenthesized query is the source, not a column
  // list. Example: "INSERT INTO t (SELECT …)" reads no columns, but "INSERT INTO t (a, b) SELECT
  // …" does.
  if (atSymbol("(") && !atSelectStart(1)) {
    take();
    do {
      ins.columns.push_back(name());
    } while (acceptSymbol(","));
    expectSymbol(")");
  }
  if (acceptWord("values")) {
    expectSymbol("(");
    ins.values = exprList();
    expectSymbol(")");
  } else if (atSelectStart() || atSymbol("(")) {
    // The source is a full query expression, so UNION is allowed here.
    ins.source = queryExpr();
  } else {
    failHere(" SELECT 或 VALUES");
  }
  return ins;
}

// UPDATE [DISTINCTROW] sources SET target = value, … [WHERE …]. The sources go through fromList,
// so joins may appear.
UpdateStatement Parser::update() {
  UpdateStatement u;
  take();
  if (acceptWord("distinctrow")) {
    u.distinct = Distinctness::DistinctRow;
  }
  u.sources = fromList();
  expectWord("set");
  do {
    Assignment a;
    a.target = name();
    expectSymbol("=");
    // The value is a full expression, so in "a = b = c" the value is the comparison b = c.
    a.value = expr();
    u.assignments.push_back(std::move(a));
  } while (acceptSymbol(","));
  if (acceptWord("where")) {
    u.where = expr();
  }
  return u;
}

// DELETE [DISTINCTROW] [targets] FROM … [WHERE …]. Targets are parsed as output columns, so "*"
// and "t.*" work.
DeleteStatement Parser::deleteStatement() {
  DeleteStatement d;
  take();
  if (acceptWord("distinctrow")) {
    d.distinct = Distinctness::DistinctRow;
  }
  // Targets are optional; "DELETE FROM t" goes straight to FROM.
  if (!atWord("from")) {
    do {
      d.targets.push_back(outputColumn());
    } while (acceptSymbol(","));
  }
  expectWord("from");
  d.from = fromList();
  if (acceptWord("where")) {
    d.where = expr();
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Queries

QueryExprPtr Parser::queryExpr() {
  // A single term returns without a UnionQuery wrapper. Otherwise the first branch gets all =
  // false, and each later branch records whether ALL followed its UNION.
  const std::size_t begin = peek().begin;
  QueryExprPtr first = queryTerm();
  if (!atWord("union")) {
    return first;
  }
  UnionQuery u;
  u.branches.push_back(UnionBranch{false, std::move(first)});
  while (acceptWord("union")) {
    const bool all = acceptWord("all");
    u.branches.push_back(UnionBranch{all, queryTerm()});
  }
  // The ORDER BY after the last SELECT orders the whole union.
  QueryExpr& last = *u.branches.back().query;
  // Only an unparenthesized SELECT gives up its ORDER BY. An ORDER BY inside parentheses stays
  // with that branch.
  if (last.parens == 0 && std::holds_alternative<SelectQuery>(last.node)) {
    u.order_by = std::move(std::get<SelectQuery>(last.node).order_by);
    // The moved-from vector is cleared so it is certainly empty.
    std::get<SelectQuery>(last.node).order_by.clear();
  }
  // Catches an ORDER BY written after a parenthesized or TABLE last branch. It overwrites any
  // order moved over above.
  if (atWord("order")) {
    u.order_by = orderBy();
  }
  auto q = std::make_unique<QueryExpr>();
  q->node = std::move(u);
  q->span = {begin, lastEnd()};
  return q;
}

// Each layer of parentheses is one more recursion into queryExpr and one more step of parens.
// Example: ((SELECT …)) ends with parens == 2.
QueryExprPtr Parser::queryTerm() {
  const Nesting nesting(*this);
  if (atSymbol("(")) {
    take();
    QueryExprPtr inner = queryExpr();
    expectSymbol(")");
    ++inner->parens;
    return inner;
  }
  auto q = std::make_unique<QueryExpr>();
  const std::size_t begin = peek().begin;
  if (acceptWord("table")) {
    q->node = TableQuery{name()};
  } else if (atWord("select")) {
    q->node = select();
  } else {
    failHere(" SELECT");
  }
  q->span = {begin, lastEnd()};
  return q;
}

SelectQuery Parser::select() {
  SelectQuery q;
  selectHead(q);
  selectTail(q);
  return q;
}

// ALL is accepted and dropped, since it is the default.
void Parser::selectHead(SelectQuery& q) {
  expectWord("select");
  if (acceptWord("distinctrow")) {
    q.distinct = Distinctness::DistinctRow;
  } else if (acceptWord("distinct")) {
    q.distinct = Distinctness::Distinct;
  } else {
    acceptWord("all");
  }
  if (acceptWord("top")) {
    if (peek().kind != TokenKind::Number) {
      failHere(" TOP 的行数");
    }
    // A braced list evaluates left to right, so the number is taken before PERCENT is looked for.
    // The row count keeps the text as written.
    q.top = Top{take().text, acceptWord("percent")};
  }
  do {
    q.columns.push_back(outputColumn());
  } while (acceptSymbol(","));
  // SELECT … INTO target [IN 'path'] comes before FROM.
  if (acceptWord("into")) {
    IntoTarget into;
    into.name = name();
    into.external = external();
    q.into = std::move(into);
  }
}

// Each clause is optional but must come in this order. A clause out of place is left in the
// stream, and the caller's end check reports it.
void Parser::selectTail(SelectQuery& q) {
  if (acceptWord("from")) {
    q.from = fromList();
  }
  if (acceptWord("where")) {
    q.where = expr();
  }
  if (acceptWord("group")) {
    expectWord("by");
    q.group_by = exprList();
  }
  if (acceptWord("having")) {
    q.having = expr();
  }
  if (atWord("order")) {
    q.order_by = orderBy();
  }
}

OutputColumn Parser::outputColumn() {
  OutputColumn c;
  c.span.begin = peek().begin;
  if (acceptSymbol("*")) {
    c.star = true;
    c.span.end = lastEnd();
    return c;
  }
  // t.* : a name whose last separator is followed by "*".
  if (atNameStart()) {
    // Reads ahead as a name and rewinds if no ".*" follows. This is possible because name()
    // changes nothing but pos_, so the expression is then parsed again from the same token.
    const std::size_t saved = pos_;
    NameRef ref = name();
    // name() stopped before this "." because "*" is not a name token.
    if (atSymbol(".") && atSymbol("*", 1)) {
      take();
      take();
      c.star = true;
      c.star_source = std::move(ref);
      c.span.end = lastEnd();
      return c;
    }
    pos_ = saved;
  }
  c.expr = expr();
  // An output column's alias needs AS, so in "SELECT a b" the b is left over and fails later.
  c.alias = alias(c.alias_bracketed, true);
  c.span.end = lastEnd();
  return c;
}

std::vector<OrderItem> Parser::orderBy() {
  expectWord("order");
  expectWord("by");
  std::vector<OrderItem> items;
  do {
    OrderItem item;
    item.expr = expr();
    if (acceptWord("desc")) {
      item.descending = true;
      // direction_written tells an explicit ASC apart from the default order.
      item.direction_written = true;
    } else if (acceptWord("asc")) {
      item.direction_written = true;
    }
    items.push_back(std::move(item));
  } while (acceptSymbol(","));
  return items;
}

std::vector<TableRefPtr> Parser::fromList() {
  std::vector<TableRefPtr> list;
  do {
    list.push_back(tableRef());
  } while (acceptSymbol(","));
  return list;
}

// Builds a left-leaning join tree: "a INNER JOIN b ON … LEFT JOIN c ON …" gives Join(Join(a, b),
// c). Each span starts where a began.
TableRefPtr Parser::tableRef() {
  const std::size_t begin = peek().begin;
  TableRefPtr left = tablePrimary();
  Chain chain(*this);
  while (true) {
    JoinKind kind;
    if (atWord("inner")) {
      kind = JoinKind::Inner;
    } else if (atWord("left")) {
      kind = JoinKind::Left;
    } else if (atWord("right")) {
      kind = JoinKind::Right;
    } else {
      // Any token that is not INNER, LEFT or RIGHT ends the join chain.
      return left;
    }
    take();
    // Each join deepens the tree by one level, held until the chain ends.
    chain.link();
    // OUTER is optional after LEFT or RIGHT and is not accepted after INNER.
    if (kind != JoinKind::Inner) {
      acceptWord("outer");
    }
    expectWord("join");
    Join join;
    join.kind = kind;
    join.left = std::move(left);
    // The right side is a single primary, so a join on the right needs its own parentheses.
    join.right = tablePrimary();
    expectWord("on");
    join.on = expr();
    left = std::make_unique<TableRef>();
    left->node = std::move(join);
    left->span = {begin, lastEnd()};
  }
}

TableRefPtr Parser::tablePrimary() {
  const Nesting nesting(*this);
  auto ref = std::make_unique<TableRef>();
  const std::size_t begin = peek().begin;
  std::size_t opening = 0;
  // Counts the run of "(" ahead, capped just past kMaxNesting so the lookahead stays bounded on a
  // long run.
  while (atSymbol("(", opening) && opening <= kMaxNesting) {
    ++opening;
  }
  // If the token after the run does not start a query, the parentheses wrap a join. Only one "("
  // is taken and the recursion handles the rest.
  if (opening > 0 && !atSelectStart(opening)) {
    take();  // nested joins: ( a INNER JOIN b ON … )
    TableRefPtr inner = tableRef();
    expectSymbol(")");
    ++inner->parens;
    return inner;
  }
  if (opening > 0) {
    DerivedSource d;
    // queryTerm takes all the parentheses of the derived table itself.
    d.query = queryTerm();
    // A derived table's alias may be a bare name without AS.
    d.alias = alias(d.alias_bracketed, false);
    ref->node = std::move(d);
  } else {
    NamedSource n;
    n.name = name();
    n.external = external();
    // [;DATABASE=c:\other.mdb].Orders names a table of another file.
    if (!n.external && n.name.parts.size() > 1 && n.name.parts.front().bracketed &&
        n.name.parts.front().text.find(';') != std::string::npos) {
      n.external = External{"", n.name.parts.front().text, n.name.parts.front().span};
    }
    n.alias = alias(n.alias_bracketed, false);
    ref->node = std::move(n);
  }
  ref->span = {begin, lastEnd()};
  return ref;
}

// ---------------------------------------------------------------------------------------------
// Expressions, lowest precedence first: Imp, Eqv, Xor, Or, And, Not, comparisons, &, + -, Mod,
// \, * /, unary -, ^.

ExprPtr Parser::binary(BinaryOp op, ExprPtr left, ExprPtr right, std::size_t begin) {
  // Every node of an operator chain gets the chain's begin, so each span starts at the first
  // operand.
  return made(Binary{op, std::move(left), std::move(right)}, begin);
}

// Each level below follows the same pattern: parse the next-higher level, then loop while this
// level's operator follows. So "a Imp b Imp c" gives Imp(Imp(a, b), c).
ExprPtr Parser::impExpr() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = eqvExpr();
  while (acceptWord("imp")) {
    chain.link();
    left = binary(BinaryOp::Imp, std::move(left), eqvExpr(), begin);
  }
  return left;
}

ExprPtr Parser::eqvExpr() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = xorExpr();
  while (acceptWord("eqv")) {
    chain.link();
    left = binary(BinaryOp::Eqv, std::move(left), xorExpr(), begin);
  }
  return left;
}

ExprPtr Parser::xorExpr() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = orExpr();
  while (acceptWord("xor")) {
    chain.link();
    left = binary(BinaryOp::Xor, std::move(left), orExpr(), begin);
  }
  return left;
}

ExprPtr Parser::orExpr() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = andExpr();
  while (acceptWord("or")) {
    chain.link();
    left = binary(BinaryOp::Or, std::move(left), andExpr(), begin);
  }
  return left;
}

// The And of "x Between a And b" never reaches this loop, because comparisonTail takes it first.
ExprPtr Parser::andExpr() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = notExpr();
  while (acceptWord("and")) {
    chain.link();
    left = binary(BinaryOp::And, std::move(left), notExpr(), begin);
  }
  return left;
}

// Not binds looser than comparisons, so "Not a = b" is Not(a = b). It recurses for "Not Not a",
// adding a level each time.
ExprPtr Parser::notExpr() {
  const Nesting nesting(*this);
  const std::size_t begin = peek().begin;
  if (acceptWord("not")) {
    ExprPtr operand = notExpr();
    return made(Unary{UnaryOp::Not, std::move(operand)}, begin);
  }
  return comparison();
}

ExprPtr Parser::comparison() {
  const std::size_t begin = peek().begin;
  return comparisonTail(concatExpr(), begin);
}

struct ComparisonSymbol {
  std::string_view symbol;
  BinaryOp op;
};
// Each entry matches a whole symbol token's text, so "<=" is never mistaken for "<".
constexpr std::array<ComparisonSymbol, 6> kComparisons = {{
    {"=", BinaryOp::Equal},
    {"<>", BinaryOp::NotEqual},
    {"<", BinaryOp::Less},
    {">", BinaryOp::Greater},
    {"<=", BinaryOp::LessEqual},
    {">=", BinaryOp::GreaterEqual},
}};

// Loops so that comparisons chain to the left: "a = b < c" gives Less(Equal(a, b), c). It ends
// when no comparison operator, IS, LIKE, ALIKE, BETWEEN or IN follows.
ExprPtr Parser::comparisonTail(ExprPtr left, std::size_t begin) {
  Chain chain(*this);
  for (bool first = true;; first = false) {
    if (!first) {
      chain.link();  // the comparison before is the left side of the next
    }
    const auto cmp = std::find_if(kComparisons.begin(), kComparisons.end(),
                                  [&](const ComparisonSymbol& c) { return atSymbol(c.symbol); });
    if (cmp != kComparisons.end()) {
      take();
      // A quantifier after the operator requires a parenthesized subquery, e.g. "x > ALL (SELECT
      // …)".
      if (atWord("any") || atWord("some") || atWord("all")) {
        Quantified q;
        q.op = cmp->op;
        // The quantifier is read before it is taken.
        q.quantifier = atWord("all")    ? Quantifier::All
                       : atWord("some") ? Quantifier::Some
                                        : Quantifier::Any;
        take();
        q.left = std::move(left);
        q.subquery = subquery();
        left = made(std::move(q), begin);
      } else {
        // The right side is a concatenation, so "a = b & c" compares a with b & c.
        left = binary(cmp->op, std::move(left), concatExpr(), begin);
      }
      continue;
    }
    if (acceptWord("is")) {
      const bool negated = acceptWord("not");
      expectWord("null");
      left = made(IsNull{std::move(left), negated}, begin);
      continue;
    }
    // Inside a PIVOT expression, a top-level IN is left for transform().
    if (in_ends_pivot_ && atWord("in")) {
      return left;
    }
    // NOT is consumed only when LIKE, ALIKE, BETWEEN or IN comes right after it; otherwise it is
    // left in place and the loop ends.
    const bool negated = atWord("not") && (atWord("like", 1) || atWord("alike", 1) ||
                                           atWord("between", 1) || atWord("in", 1));
    if (negated) {
      take();
    }
    if (atWord("like") || atWord("alike")) {
      // The two words differ only in length: "alike" has 5 bytes and "like" has 4.
      const bool alike = take().text.size() == 5;
      ExprPtr pattern = concatExpr();
      left = made(Like{std::move(left), std::move(pattern), alike, negated}, begin);
    } else if (acceptWord("between")) {
      // Both bounds are concatenations, so the And between them belongs to Between and not to
      // andExpr.
      ExprPtr low = concatExpr();
      expectWord("and");
      ExprPtr high = concatExpr();
      left = made(Between{std::move(left), std::move(low), std::move(high), negated}, begin);
    } else if (acceptWord("in")) {
      InList in;
      in.operand = std::move(left);
      in.negated = negated;
      // "IN (SELECT …)" is a subquery and any other "(" starts a value list. A list needs at least
      // one value.
      if (atSymbol("(") && atSelectStart(1)) {
        in.subquery = subquery();
      } else {
        expectSymbol("(");
        in.list = exprList();
        expectSymbol(")");
      }
      left = made(std::move(in), begin);
    } else {
      return left;
    }
  }
}

// & binds looser than + and -, so "a & b + c" gives Concat(a, Add(b, c)).
ExprPtr Parser::concatExpr() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = additive();
  while (acceptSymbol("&")) {
    chain.link();
    left = binary(BinaryOp::Concat, std::move(left), additive(), begin);
  }
  return left;
}

// + and - share one level and group to the left: "a - b + c" gives Add(Subtract(a, b), c).
ExprPtr Parser::additive() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = modExpr();
  while (atSymbol("+") || atSymbol("-")) {
    chain.link();
    const BinaryOp op = take().text == "+" ? BinaryOp::Add : BinaryOp::Subtract;
    left = binary(op, std::move(left), modExpr(), begin);
  }
  return left;
}

ExprPtr Parser::modExpr() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = intDivide();
  while (acceptWord("mod")) {
    chain.link();
    left = binary(BinaryOp::Mod, std::move(left), intDivide(), begin);
  }
  return left;
}

ExprPtr Parser::intDivide() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = multiplicative();
  while (acceptSymbol("\\")) {
    chain.link();
    left = binary(BinaryOp::IntDivide, std::move(left), multiplicative(), begin);
  }
  return left;
}

ExprPtr Parser::multiplicative() {
  const std::size_t begin = peek().begin;
  Chain chain(*this);
  ExprPtr left = negation();
  while (atSymbol("*") || atSymbol("/")) {
    chain.link();
    const BinaryOp op = take().text == "*" ? BinaryOp::Multiply : BinaryOp::Divide;
    left = binary(op, std::move(left), negation(), begin);
  }
  return left;
}

// Signs bind tighter than * and /, so "-a * b" gives Multiply(Negate(a), b). It recurses for
// "--a", adding a level each time.
ExprPtr Parser::negation() {
  const Nesting nesting(*this);
  const std::size_t begin = peek().begin;
  if (atSymbol("-") || atSymbol("+")) {
    const UnaryOp op = take().text == "-" ? UnaryOp::Negate : UnaryOp::Plus;
    ExprPtr operand = negation();
    return made(Unary{op, std::move(operand)}, begin);
  }
  return power();
}

// ^ binds tighter than unary minus (-2^2 is -4) and takes a signed exponent (2^-1).
ExprPtr Parser::power() {
  // The chain starts after the first primary, and ^ groups to the left: "2^3^2" gives
  // Power(Power(2, 3), 2).
  const std::size_t begin = peek().begin;
  ExprPtr left = primary();
  Chain chain(*this);
  while (acceptSymbol("^")) {
    chain.link();
    const std::size_t right_begin = peek().begin;
    ExprPtr right;
    // The exponent may carry exactly one sign before a primary, so "2^--1" fails in primary.
    if (atSymbol("-") || atSymbol("+")) {
      const UnaryOp op = take().text == "-" ? UnaryOp::Negate : UnaryOp::Plus;
      ExprPtr operand = primary();
      right = made(Unary{op, std::move(operand)}, right_begin);
    } else {
      right = primary();
    }
    left = binary(BinaryOp::Power, std::move(left), std::move(right), begin);
  }
  return left;
}

ExprPtr Parser::primary() {
  const Token& t = peek();
  const std::size_t begin = t.begin;
  switch (t.kind) {
    case TokenKind::Number:
      return made(Literal{LiteralKind::Number, take().text, '\0', false}, begin);
    case TokenKind::String: {
      // The quote character is copied before take() moves past the token.
      const char quote = t.quote;
      return made(Literal{LiteralKind::Text, take().text, quote, false}, begin);
    }
    case TokenKind::Date:
      return made(Literal{LiteralKind::Date, take().text, '\0', false}, begin);
    case TokenKind::Bracketed:
      // A bracketed token goes through name(), so "[a b].c" is read as one qualified name.
      return made(name(), begin);
    case TokenKind::Word:
      return wordPrimary();
    case TokenKind::Symbol:
      if (t.text == "(") {
        return parenthesized();
      }
      break;
    case TokenKind::End:
      break;
  }
  // Any other symbol, and End, fails as a missing expression.
  failHere("表达式");
}

ExprPtr Parser::parenthesized() {
  const std::size_t begin = peek().begin;
  // "(SELECT" or "(TABLE name" makes a scalar subquery; any other "(" wraps an expression.
  if (atSelectStart(1)) {
    QueryExprPtr q = subquery();
    return made(ScalarSubquery{std::move(q)}, begin);
  }
  take();
  // Inside parentheses, IN is a comparison again. The guard restores the flag when this method
  // returns.
  const FlagCleared in_compares(in_ends_pivot_);
  ExprPtr inner = expr();
  expectSymbol(")");
  // Parentheses add no node of their own. They only raise parens, so ((a)) ends with parens == 2.
  ++inner->parens;
  return inner;
}

struct ConstantWord {
  std::string_view word;
  LiteralKind kind;
  bool truth;
};
// The word kept in each literal is the text as written. truth is meaningful only for the Boolean
// entries.
constexpr std::array<ConstantWord, 7> kConstants = {{
    {"true", LiteralKind::Boolean, true},
    {"false", LiteralKind::Boolean, false},
    {"yes", LiteralKind::Boolean, true},
    {"no", LiteralKind::Boolean, false},
    {"on", LiteralKind::Boolean, true},
    {"off", LiteralKind::Boolean, false},
    {"null", LiteralKind::Null, false},
}};

ExprPtr Parser::wordPrimary() {
  const Token& t = peek();
  const std::size_t begin = t.begin;
  // A word followed by "." or "!" is the start of a name, so "yes.x" is not the constant yes.
  const bool qualified = atSymbol(".", 1) || atSymbol("!", 1);
  if (!qualified) {
    for (const ConstantWord& c : kConstants) {
      if (equalsIgnoringAsciiCase(c.word, t.text)) {
        return made(Literal{c.kind, take().text, '\0', c.truth}, begin);
      }
    }
  }
  if (atWord("exists") && atSymbol("(", 1)) {
    take();
    QueryExprPtr q = subquery();
    return made(Exists{std::move(q)}, begin);
  }
  // Any word directly before "(" is taken as a function name, even a reserved one.
  if (atSymbol("(", 1)) {
    return functionCall();
  }
  // Reserved words that are not constants cannot start an expression, so "SELECT FROM" fails here.
  if (isReserved(t.text)) {
    failHere("表达式");
  }
  return made(name(), begin);
}

// The name token is taken before the "(" is checked. "(*)" sets star with no arguments, "()"
// leaves the arguments empty, and anything else is read as a list.
ExprPtr Parser::functionCall() {
  FunctionCall call;
  const Token& name_token = take();
  const std::size_t begin = name_token.begin;
  call.name = name_token.text;
  call.name_span = {name_token.begin, name_token.end};
  expectSymbol("(");
  // IN is a comparison inside the argument list.
  const FlagCleared in_compares(in_ends_pivot_);
  if (atSymbol("*") && atSymbol(")", 1)) {
    take();
    call.star = true;
  } else if (!atSymbol(")")) {
    call.args = exprList();
  }
  expectSymbol(")");
  return made(std::move(call), begin);
}

// ( SELECT … ) in an expression.
QueryExprPtr Parser::subquery() {
  // The subquery's own parentheses are taken here. The query expression inside may be a union or
  // be parenthesized again.
  expectSymbol("(");
  const FlagCleared in_compares(in_ends_pivot_);
  QueryExprPtr q = queryExpr();
  expectSymbol(")");
  return q;
}

// Reads at least one expression, separated by commas; a trailing comma fails on the next expr().
std::vector<ExprPtr> Parser::exprList() {
  std::vector<ExprPtr> list;
  do {
    list.push_back(expr());
  } while (acceptSymbol(","));
  return list;
}

}  // namespace

// The Parser keeps its own copy of the text, so the original can then be moved into the Statement.
Statement parseJetSql(std::string text) {
  Parser parser(text);
  Statement s = parser.statement();
  s.text = std::move(text);
  return s;
}

// Pass-through and data-definition queries get a NotJetSql body with their text kept and are never
// tokenized. Every other kind is parsed as Jet SQL, and a failure throws ParseError.
Statement parseStoredQuery(const Query& query) {
  if (query.kind == QueryKind::PassThrough) {
    Statement s;
    s.text = query.sql;
    s.body = NotJetSql{"传递查询:其文字是发给另一台服务器的 SQL,不是 Jet SQL,不予转换"};
    return s;
  }
  if (query.kind == QueryKind::DataDefinition) {
    Statement s;
    s.text = query.sql;
    s.body = NotJetSql{"数据定义查询:不是 Jet 的数据查询,不予转换"};
    return s;
  }
  return parseJetSql(query.sql);
}

}  // namespace lumbrel::query
