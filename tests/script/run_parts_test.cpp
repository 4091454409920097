#include "script/run_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/deferred_view.h"
#include "script/orvane.h"
#include "source/error.h"
#include "source/source_connection.h"
#include "support/fixture_path.h"
#include "support/recording_view.h"

namespace lumbrel {
namespace {

using testing::RecordingView;

// Everything a run left on its view and in its progress arithmetic.
struct Shown {
  RunOutcome outcome;
  std::string log;
  std::vector<std::string> statuses;
  std::vector<int> progressWidths;
  std::vector<int> heights;
  std::vector<std::string> messages;
  long lastTableIndex;
  long progressStep;

  bool operator==(const Shown&) const = default;
};

Shown runWith(const Catalogue& cat, const RunSettings& settings, ExecMode exec, unsigned threads) {
  RecordingView view;
  RunContext ctx{.catalogue = cat, .settings = settings, .view = view};
  ctx.threads = threads;
  const RunOutcome outcome = Orvane(ctx, settings.SourcePath, exec);
  return {outcome,
          view.logText,
          view.statuses,
          view.progressWidths,
          view.heights,
          view.messages,
          ctx.progress.LastTableIndex,
          ctx.progress.ProgressStep};
}

// A script or a page made by several threads is the one made in order, byte for byte, and the
// run shows the same statuses, bar widths and messages in the same order, whatever the options.
TEST(PartsSideBySide, EveryFixtureAsInOrder) {
  struct Options {
    const char* name;
    bool keys;
    bool data;
    bool views;
    bool tables;
  };
  const Options options[] = {{"all", true, true, true, true},
                             {"no keys", false, true, true, true},
                             {"no data", true, false, true, true},
                             {"no tables", true, true, false, false}};
  for (const std::string& file : test::everyMdbFixture()) {
    SCOPED_TRACE(file);
    const SourceConnection source = openDB(file);
    for (const Options& o : options) {
      SCOPED_TRACE(o.name);
      RunSettings settings;
      settings.SourcePath = file;
      settings.NewDatabaseName = "db";
      settings.NewLoginName = "db_login";
      settings.NewLoginPassword = "pw";
      settings.keys = o.keys;
      settings.data = o.data;
      settings.views = o.views;
      settings.tables = o.tables;
      for (ExecMode exec : {ExecMode::Script, ExecMode::Asp}) {
        const Shown inOrder = runWith(source.catalogue, settings, exec, 1);
        EXPECT_EQ(inOrder.outcome, RunOutcome::Done);
        for (unsigned threads : {2U, 3U, 8U}) {
          SCOPED_TRACE(threads);
          EXPECT_TRUE(runWith(source.catalogue, settings, exec, threads) == inOrder);
        }
      }
    }
  }
}

// A part that shows a status, appends its name and, when told, fails after showing.
RunPart part(const std::string& name, bool fails = false) {
  return {[name, fails](RunContext& ctx, std::string& text) {
            ctx.view.setStatus(name);
            ctx.view.setProgressWidth(ctx.view.progressWidth() + 1);
            if (fails) {
              throw LumbrelError("failed " + name);
            }
            text += name;
          },
          10,
          {}};
}

// Made side by side, the parts still end at the first failure in order: what the parts before it
// showed is shown, its own status too, nothing of the parts after it, and its exception ends the
// run.
TEST(PartsSideBySide, FirstFailureInOrderEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<bool> fails;
    std::string error;
    std::vector<std::string> statuses;
    std::string body;
  };
  const Case cases[] = {
      {"none", {false, false, false, false}, "", {"p0", "p1", "p2", "p3"}, "p0p1p2p3"},
      {"second", {false, true, false, false}, "failed p1", {"p0", "p1"}, "p0"},
      {"second and last", {false, true, false, true}, "failed p1", {"p0", "p1"}, "p0"},
      {"first", {true, false, false, false}, "failed p0", {"p0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned threads : {1U, 2U, 4U}) {
      SCOPED_TRACE(threads);
      std::vector<RunPart> parts;
      for (std::size_t i = 0; i < c.fails.size(); ++i) {
        parts.push_back(part("p" + std::to_string(i), c.fails[i]));
      }
      const Catalogue cat;
      const RunSettings settings;
      RecordingView view;
      view.progress = 10;
      RunContext ctx{.catalogue = cat, .settings = settings, .view = view};
      std::string body;
      std::string error;
      try {
        makeParts(ctx, parts, threads, body);
      } catch (const LumbrelError& e) {
        error = e.what();
      }
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(view.statuses, c.statuses);
      EXPECT_EQ(body, c.body);
    }
  }
}

// A part made apart shows nothing until its turn, then everything in order; it cannot ask.
TEST(DeferredView, ShowsInOrderAndAsksNothing) {
  DeferredView deferred(100);
  deferred.setStatus("one");
  deferred.setProgressWidth(deferred.progressWidth() + 5);
  deferred.appendLog("logged\r\n");
  deferred.showMessage("note", MessageIcon::Exclamation);
  deferred.setWindowHeight(4665);
  deferred.setStatus("two");
  EXPECT_EQ(deferred.progressWidth(), 105);

  RecordingView view;
  view.logText = "before\r\n";
  deferred.showOn(view);
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(view.progressWidths, std::vector<int>{105});
  EXPECT_EQ(view.logText, "before\r\nlogged\r\n");
  EXPECT_EQ(view.messages, std::vector<std::string>{"note"});
  EXPECT_EQ(view.messageIcons, std::vector<MessageIcon>{MessageIcon::Exclamation});
  EXPECT_EQ(view.heights, std::vector<int>{4665});

  EXPECT_THROW(deferred.confirm("替换吗?", "title"), LumbrelError);
  EXPECT_THROW(deferred.askYesNoCancel("重试吗?"), LumbrelError);
  EXPECT_THROW(deferred.askOkCancel("继续吗?"), LumbrelError);
  EXPECT_THROW(static_cast<void>(deferred.log()), LumbrelError);
}

}  // namespace
}  // namespace lumbrel
