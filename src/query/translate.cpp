#include "query/translate.h"

#include <algorithm>
#include <map>

#include "common/lower_text.h"
#include "common/text.h"
#include "query/jet_parser.h"
#include "query/jet_rules.h"
#include "query/plain_select.h"
#include "query/resolver.h"
#include "query/tsql_writer.h"

namespace lumbrel::query {
namespace {

// The object that carries the statement: a SELECT becomes a view, or an inline table-valued
// function when it asks for parameters (a view takes none); an action a procedure.
ObjectKind kindOf(const Statement& s) {
  if (const auto* q = std::get_if<QueryExpr>(&s.body)) {
    const auto* select = std::get_if<SelectQuery>(&q->node);
    if (select != nullptr && select->into) {
      return ObjectKind::Procedure;
    }
    return s.parameters.empty() ? ObjectKind::View : ObjectKind::Function;
  }
  if (std::holds_alternative<TransformQuery>(s.body)) {
    return s.parameters.empty() ? ObjectKind::View : ObjectKind::Function;
  }
  if (std::holds_alternative<NotJetSql>(s.body)) {
    return ObjectKind::None;
  }
  return ObjectKind::Procedure;
}

const Query* queryNamed(const Catalogue& catalogue, const std::string& name) {
  for (const Query& q : catalogue.queries) {
    if (equalsIgnoringAsciiCase(q.name, name)) {
      return &q;
    }
  }
  return nullptr;
}

bool hasParameter(const std::vector<ResolvedParameter>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const ResolvedParameter& p) {
    return equalsIgnoringAsciiCase(p.name, name);
  });
}

struct UsedQueries {
  std::map<std::string, std::vector<ResolvedParameter>> parameters;  // by lowered name
  std::vector<std::string> open;  // the queries being looked into, against cycles
};

void addParametersOfUses(const Catalogue& catalogue, const Statement& s,
                         std::vector<ResolvedParameter>& all, UsedQueries& used,
                         WriteOptions& options);

// The parameters Jet asks for when a stored query runs: its own, then those of the queries it
// reads. A query that has some is noted in options.function_sources.
const std::vector<ResolvedParameter>& queryParameters(const Catalogue& catalogue, const Query& q,
                                                      UsedQueries& used, WriteOptions& options) {
  static const std::vector<ResolvedParameter> kNone;
  const std::string key = lowerText(q.name);
  if (const auto found = used.parameters.find(key); found != used.parameters.end()) {
    return found->second;
  }
  if (std::find(used.open.begin(), used.open.end(), key) != used.open.end()) {
    return kNone;
  }
  used.open.push_back(key);
  const Statement inner = resolveQuery(catalogue, q);
  std::vector<ResolvedParameter> own = inner.parameters;
  addParametersOfUses(catalogue, inner, own, used, options);
  used.open.pop_back();
  for (const ResolvedParameter& p : own) {
    options.function_sources[key].push_back(p.name);
  }
  return used.parameters[key] = std::move(own);
}

void addParametersOfUses(const Catalogue& catalogue, const Statement& s,
                         std::vector<ResolvedParameter>& all, UsedQueries& used,
                         WriteOptions& options) {
  for (const std::string& use : s.uses) {
    const Query* q = queryNamed(catalogue, use);
    if (q == nullptr) {
      continue;
    }
    for (const ResolvedParameter& p : queryParameters(catalogue, *q, used, options)) {
      if (!hasParameter(all, p.name)) {
        all.push_back(p);
      }
    }
  }
}

std::vector<Parameter> parametersOf(const std::vector<ResolvedParameter>& list) {
  std::vector<Parameter> out;
  std::vector<std::string> taken;
  for (const ResolvedParameter& p : list) {
    Parameter parameter;
    parameter.name = parameterName(p.name, p.form_reference, taken);
    parameter.type = p.declared ? parameterType(*p.declared, p.size) : parameterType(p.type);
    parameter.jet_name = p.name;
    out.push_back(std::move(parameter));
  }
  return out;
}

Translation notCarried(const std::string& problem) {
  Translation t;
  t.kind = ObjectKind::None;
  t.problem = problem;
  return t;
}

// The stored queries looked into by one translation: those open (against cycles), and whether
// each one already seen can be created (each is translated once however often it is read).
struct Walk {
  std::vector<std::string> open;
  std::map<std::string, bool> carried;
};

Translation translateIn(const Catalogue& catalogue, const Query& query, Walk& walk);

// A query can be created only when every stored query it reads can be: otherwise the server would
// refuse it, or it would stand there broken. The first such query, named; empty when none.
std::string uncarriedUse(const Catalogue& catalogue, const Translation& t, Walk& walk) {
  for (const std::string& use : t.uses) {
    const Query* q = queryNamed(catalogue, use);
    const std::string key = lowerText(use);
    if (q == nullptr || std::find(walk.open.begin(), walk.open.end(), key) != walk.open.end()) {
      continue;
    }
    if (walk.carried.count(key) == 0) {
      walk.open.push_back(key);
      walk.carried[key] = translateIn(catalogue, *q, walk).kind != ObjectKind::None;
      walk.open.pop_back();
    }
    if (!walk.carried[key]) {
      return "它读取的查询 [" + commentText(use) + "] 不能创建,本查询因而也不能创建";
    }
  }
  return "";
}

Translation translateIn(const Catalogue& catalogue, const Query& query, Walk& walk) {
  if (query.kind == QueryKind::PassThrough) {
    return notCarried("传递查询(pass-through)的 SQL 是写给其他服务器的,不是 Jet SQL");
  }
  if (query.kind == QueryKind::DataDefinition) {
    return notCarried("数据定义查询(CREATE/ALTER/DROP)不是可以保存为对象的查询");
  }
  try {
    const Statement statement = resolveQuery(catalogue, query);
    if (!statement.problems.empty()) {
      std::string problem;
      for (const std::string& p : statement.problems) {
        problem += (problem.empty() ? "" : ";") + p;
      }
      return notCarried(problem);
    }
    Translation t;
    t.kind = kindOf(statement);
    if (t.kind == ObjectKind::None) {
      return notCarried(std::get<NotJetSql>(statement.body).reason);
    }
    t.uses = statement.uses;
    WriteOptions options;
    std::vector<ResolvedParameter> all = statement.parameters;
    UsedQueries used;
    used.open.push_back(lowerText(query.name));
    addParametersOfUses(catalogue, statement, all, used, options);
    if (t.kind == ObjectKind::View && !all.empty()) {
      t.kind = ObjectKind::Function;
    }
    t.parameters = parametersOf(all);
    for (const Parameter& p : t.parameters) {
      options.parameters[lowerText(p.jet_name)] = p.name;
    }
    t.body = writeTsql(catalogue, statement, options);
    if (const std::string problem = uncarriedUse(catalogue, t, walk); !problem.empty()) {
      return notCarried(problem);
    }
    if (t.kind == ObjectKind::View && isPlainSelect(statement)) {
      t.as_written = true;
      t.body.clear();
    }
    return t;
  } catch (const Untranslatable& e) {
    return notCarried(e.what());
  } catch (const ParseError& e) {
    return notCarried(std::string("查询的 SQL 无法解析:") + e.what());
  } catch (const LumbrelError& e) {
    return notCarried(e.what());
  }
}

}  // namespace

Translation translateQuery(const Catalogue& catalogue, const Query& query) {
  Walk walk;
  walk.open.push_back(lowerText(query.name));
  return translateIn(catalogue, query, walk);
}

}  // namespace lumbrel::query
