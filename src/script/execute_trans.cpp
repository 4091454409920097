/*
 * Runs one conversion: prepares the run, opens the source file, and for a row copy also opens a
 * row reader, then hands a context to Orvane. Each early stop maps to its own RunOutcome, and a
 * failed open is shown as a message.
 */
#include <exception>
#include <memory>

#include "script/orvane.h"
#include "script/run_control.h"
#include "source/file_checks.h"
#include "source/source_connection.h"

namespace lumbrel {
namespace {

// Closes the source however the run ended.
class SourceCloser {
 public:
  explicit SourceCloser(SourceConnection& source) : source_(source) {}
  ~SourceCloser() {
    try {
      closeDB(source_);
    } catch (const std::exception&) {
      // Closing a file that was only read loses nothing; the run's own outcome stands.
    }
  }
  SourceCloser(const SourceCloser&) = delete;
  SourceCloser& operator=(const SourceCloser&) = delete;

 private:
  SourceConnection& source_;
};

}  // namespace

RunOutcome ExecuteTrans(const RunRequest& req, RunSettings& settings, RunView& view,
                        TargetConnection* target, ResultSink* result) {
  switch (prepareRun(req, settings, view)) {
    case PrepareResult::Refused:
      return RunOutcome::Refused;
    case PrepareResult::NoSource:
      return RunOutcome::NoSource;
    case PrepareResult::Ready:
      break;
  }
  SourceConnection source;
  try {
    // Checked before openDB, so a refusal here ends as OpenFailed with its message shown.
    if (settings.data && settings.data_copy == DataCopy::Server) {
      refuseWhereJetOpensTheFile(settings.SourcePath);
    }
    source = openDB(settings.SourcePath);
  } catch (const LumbrelError& e) {
    view.showMessage(kOpenFailedPrefix + std::string(e.what()), MessageIcon::None);
    return RunOutcome::OpenFailed;
  }
  // Made only after openDB succeeds, so a file that never opened is not closed; it also closes the
  // source when Orvane throws.
  SourceCloser closer(source);
  // Declared after the closer, so it is destroyed first and the reader is released before the
  // source closes; ctx keeps only its raw pointer, null unless rows are copied.
  std::unique_ptr<RowSource> rows;
  if (settings.data && settings.data_copy == DataCopy::Rows) {
    rows = fileRowSource(settings.SourcePath, source.catalogue);
  }
  RunContext ctx{.catalogue = source.catalogue,
                 .settings = settings,
                 .view = view,
                 .target = target,
                 .rows = rows.get(),
                 .result = result};
  return Orvane(ctx, settings.SourcePath, settings.RunExec);
}

}  // namespace lumbrel
