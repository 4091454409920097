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

namespace {

// Orders the translated queries: each pass takes the first waiting query (in name order) that
// can be decided, so that an object follows what it uses and name order holds among the rest.
class Planner {
 public:
  Planner(const Catalogue& catalogue, const QueryTranslator& translate) {
    all_.reserve(catalogue.queries.size());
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
      // Jet names compare without regard to case.
      by_name_.emplace(lowerText(q.name), all_.size());
      if (p.problem.empty()) {
        waiting_.push_back(all_.size());
      }
      all_.push_back(std::move(p));
    }
  }

  std::vector<PlannedQuery> plan() {
    while (decideOne()) {
    }
    // What still waits uses itself through others.
    for (std::size_t i : waiting_) {
      all_[i].problem = "查询之间循环引用";
    }
    for (const PlannedQuery& p : all_) {
      if (!p.problem.empty()) {
        ordered_.push_back(p);
      }
    }
    return std::move(ordered_);
  }

 private:
  // A use that can never be met: a name that is no stored query, a query left out, itself.
  std::string blockedBy(std::size_t at) const {
    for (const std::string& use : all_[at].translation.uses) {
      const auto found = by_name_.find(lowerText(use));
      if (found == by_name_.end()) {
        return "使用的查询 " + bracket(use) + " 不存在";
      }
      if (found->second == at) {
        return "查询引用了自身";
      }
      if (!all_[found->second].problem.empty()) {
        return "使用的查询 " + bracket(all_[found->second].query->name) + " 未创建";
      }
    }
    return "";
  }

  bool ready(std::size_t at) const {
    const auto& uses = all_[at].translation.uses;
    return std::all_of(uses.begin(), uses.end(), [&](const std::string& use) {
      return created_.count(by_name_.at(lowerText(use))) != 0;
    });
  }

  // Decides the first waiting query that can be: left out, or created. False when none can.
  bool decideOne() {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      const std::size_t at = *it;
      if (std::string why = blockedBy(at); !why.empty()) {
        all_[at].problem = why;
      } else if (ready(at)) {
        created_.insert(at);
        ordered_.push_back(all_[at]);
      } else {
        continue;
      }
      waiting_.erase(it);
      return true;
    }
    return false;
  }

  std::vector<PlannedQuery> all_;
  std::map<std::string, std::size_t> by_name_;  // lowered name → position in all_
  std::vector<std::size_t> waiting_;            // positions, name order
  std::set<std::size_t> created_;
  std::vector<PlannedQuery> ordered_;
};

}  // namespace

std::vector<PlannedQuery> planQueries(const Catalogue& catalogue,
                                      const QueryTranslator& translate) {
  return Planner(catalogue, translate).plan();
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
