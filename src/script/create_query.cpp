#include "script/create_query.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

#include "common/lower_text.h"
#include "common/quoting.h"
#include "common/text.h"
#include "script/create_view.h"
#include "script/generator_text.h"

namespace lumbrel {
namespace {

using query::ObjectKind;

// The object's word in the log ("创建视图 [dbo].[名] 完成") and in a report.
std::string_view kindWord(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::View:
      return "视图";
    case ObjectKind::Function:
      return "函数";
    case ObjectKind::Procedure:
      return "存储过程";
    case ObjectKind::None:
      break;
  }
  return "查询";
}

// A control character other than a line break or a tab: no statement may hold one in a name, and
// in a body only where the query text has its own line breaks.
bool holdsControl(std::string_view text, bool lineBreaks) {
  return std::any_of(text.begin(), text.end(), [&](char c) {
    return isControlChar(c) && !(lineBreaks && (c == '\r' || c == '\n' || c == '\t'));
  });
}

// Whether a line of the statement reads "go" alone: the script's readers would split the
// statement there.
bool holdsGoLine(std::string_view sql) {
  std::size_t start = 0;
  while (start <= sql.size()) {
    std::size_t end = sql.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = sql.size();
    }
    std::string_view line = sql.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
      if (equalsIgnoringAsciiCase(line, "go")) {
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

std::string declaredParameters(const std::vector<query::Parameter>& parameters) {
  std::string out;
  for (const query::Parameter& p : parameters) {
    if (!out.empty()) {
      out += ", ";
    }
    out += p.name + " " + p.type;
  }
  return out;
}

// Why a translation cannot be created as it stands, or empty.
std::string translationProblem(const Query& q, const query::Translation& t) {
  if (t.kind == ObjectKind::None) {
    return t.problem.empty() ? "无法转换为 SQL Server 对象" : t.problem;
  }
  if (holdsControl(q.name, false)) {
    return "查询名含有控制字符";
  }
  if (!t.as_written && t.body.find_first_not_of(" \r\n\t") == std::string::npos) {
    return "转换结果为空";
  }
  if (!t.as_written && t.kind == ObjectKind::View && !t.parameters.empty()) {
    return "视图不能带参数";
  }
  return "";
}

}  // namespace

std::vector<PlannedQuery> planQueries(const Catalogue& catalogue,
                                      const QueryTranslator& translate) {
  std::vector<PlannedQuery> all;
  all.reserve(catalogue.queries.size());
  std::map<std::string, std::size_t> by_name;  // lowered name → position in `all`
  for (const Query& q : catalogue.queries) {
    PlannedQuery p{&q, {}, ""};
    try {
      p.translation = translate(catalogue, q);
      p.problem = translationProblem(q, p.translation);
    } catch (const std::exception& e) {
      // A fault of the translation costs the query, never the run.
      p.translation = query::Translation{};
      p.problem = std::string("转换时出错: ") + e.what();
    }
    by_name.emplace(lowerText(q.name), all.size());
    all.push_back(std::move(p));
  }
  // Jet names compare without regard to case: keep the name order the catalogue gives.
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].problem.empty()) {
      waiting.push_back(i);
    }
  }
  std::vector<PlannedQuery> ordered;
  std::set<std::size_t> created;
  // A use that can never be met: a name that is no stored query, or a query left out.
  auto blockedBy = [&](const PlannedQuery& p) -> std::string {
    for (const std::string& use : p.translation.uses) {
      const auto found = by_name.find(lowerText(use));
      if (found == by_name.end()) {
        return "使用的查询 " + bracket(use) + " 不存在";
      }
      if (!all[found->second].problem.empty()) {
        return "使用的查询 " + bracket(all[found->second].query->name) + " 未创建";
      }
    }
    return "";
  };
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      PlannedQuery& p = all[*it];
      if (std::string why = blockedBy(p); !why.empty()) {
        p.problem = why;
        waiting.erase(it);
        changed = true;
        break;
      }
      const bool ready = std::all_of(p.translation.uses.begin(), p.translation.uses.end(),
                                     [&](const std::string& use) {
                                       const std::size_t at = by_name.at(lowerText(use));
                                       return created.count(at) != 0 || at == *it;
                                     });
      const bool self =
          std::any_of(p.translation.uses.begin(), p.translation.uses.end(),
                      [&](const std::string& use) { return by_name.at(lowerText(use)) == *it; });
      if (self) {
        p.problem = "查询引用了自身";
        waiting.erase(it);
        changed = true;
        break;
      }
      if (ready) {
        created.insert(*it);
        ordered.push_back(p);
        waiting.erase(it);
        changed = true;
        break;
      }
    }
  }
  // What still waits uses itself through others.
  for (std::size_t i : waiting) {
    all[i].problem = "查询之间循环引用";
  }
  for (const PlannedQuery& p : all) {
    if (!p.problem.empty()) {
      ordered.push_back(p);
    }
  }
  return ordered;
}

std::string createStatement(const Catalogue& catalogue, const PlannedQuery& planned) {
  const Query& q = *planned.query;
  const query::Translation& t = planned.translation;
  const std::string name = "[dbo]." + bracket(q.name);
  if (t.as_written) {
    const std::string body = TransView(catalogue, q.name, cleanViewDefinition(q.sql));
    if (body.find_first_not_of(' ') == std::string::npos) {
      throw ViewNotDescribed("查询 " + q.name +
                             " 没有可用的 SQL 定义;请在 Access 中检查该查询,或在 SQL "
                             "Server 上手工创建此视图");
    }
    return "Create view " + name + " As " + body;
  }
  switch (t.kind) {
    case ObjectKind::View:
      return "CREATE VIEW " + name + " AS" + kCrLf + t.body;
    case ObjectKind::Function:
      return "CREATE FUNCTION " + name + " (" + declaredParameters(t.parameters) + ")" + kCrLf +
             "RETURNS TABLE AS RETURN (" + kCrLf + t.body + kCrLf + ")";
    case ObjectKind::Procedure: {
      const std::string declared = declaredParameters(t.parameters);
      return "CREATE PROCEDURE " + name + (declared.empty() ? "" : " " + declared) + " AS" + kCrLf +
             t.body;
    }
    case ObjectKind::None:
      break;
  }
  return "";
}

namespace {

// Writes, and in direct mode creates, one planned object; reports it instead when it cannot be.
template <typename Report>
void createObject(RunContext& ctx, ExecMode exec, const PlannedQuery& planned,
                  const std::set<std::string>& failed, Report& report, std::string& result) {
  const Query& q = *planned.query;
  // An object the server rejected is missing for those that use it.
  const auto missing =
      std::find_if(planned.translation.uses.begin(), planned.translation.uses.end(),
                   [&](const std::string& use) { return failed.count(lowerText(use)) != 0; });
  if (missing != planned.translation.uses.end()) {
    report(q.name, "使用的查询 " + bracket(*missing) + " 未创建");
    return;
  }
  std::string statement;
  try {
    statement = createStatement(ctx.catalogue, planned);
  } catch (const ViewNotDescribed& why) {
    report(q.name, why.what());
    return;
  }
  if (holdsGoLine(statement) || holdsControl(statement, true)) {
    report(q.name, "转换结果中有单独成行的 go 或控制字符,无法作为一个批处理执行");
    return;
  }
  switch (exec) {
    case ExecMode::Script:
      result += kGoLine + (kCrLf + statement);
      break;
    case ExecMode::Asp:
      result += kCrLf + aspCall(statement);
      break;
    case ExecMode::Direct: {
      const std::string status =
          "创建" + std::string(kindWord(planned.translation.kind)) + " [dbo]." + bracket(q.name);
      ctx.view.setStatus(status);
      try {
        executeLogged(ctx, statement, status + " 完成");
      } catch (const TargetError& e) {
        report(q.name, "服务器拒绝了创建语句: " + std::string(e.what()));
        return;
      }
      result += kCrLf + statement;
      break;
    }
  }
}

}  // namespace

std::string createQueryObjects(RunContext& ctx, ExecMode exec, const QueryTranslator& translate) {
  std::string result;
  std::set<std::string> failed;  // lowered names of the objects not created
  auto report = [&](const std::string& queryName, const std::string& why) {
    failed.insert(lowerText(queryName));
    const std::string message =
        "查询 " + commentText(bracket(queryName)) + " 未创建: " + commentText(why);
    if (exec != ExecMode::Direct) {
      result += kCrLf + std::string(commentPrefix(exec)) + message;
    }
    reportProblem(ctx, message);
  };
  const std::vector<PlannedQuery> plan = planQueries(ctx.catalogue, translate);
  // What is known not to be created is named first, in a batch of comments of its own, so that
  // no object's batch carries the notes.
  const bool notes = std::any_of(plan.begin(), plan.end(),
                                 [](const PlannedQuery& p) { return !p.problem.empty(); });
  if (notes && exec == ExecMode::Script) {
    result += kGoLine;
  }
  for (const PlannedQuery& planned : plan) {
    if (!planned.problem.empty()) {
      report(planned.query->name, planned.problem);
    }
  }
  for (const PlannedQuery& planned : plan) {
    if (planned.problem.empty()) {
      createObject(ctx, exec, planned, failed, report, result);
    }
  }
  return result;
}

}  // namespace lumbrel
