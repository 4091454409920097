#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "script/run_view.h"

namespace lumbrel::cli {

// How the command line answers the questions a run asks, decided by its flags beforehand.
struct TerminalAnswers {
  bool confirm = false;            // OK/Cancel confirmations of the driver (--yes)
  Answer onTimeout = Answer::Yes;  // the data copy's time-out question: Yes retries
  bool continueOnError = false;    // the data copy's other failures: OK continues
};

// A message as it goes to the terminal: its own line breaks start indented lines, so that no
// text from a file or a server can start a line of its own; every other control character is
// shown as an escape (\x1b), never sent to the terminal.
std::string terminalText(std::string_view text);

// The line the progress bar takes on a terminal, redrawn in place. Without rows: the run's bar,
// `twips` of kProgressFull, and its share in percent. While a table's rows are copied: the
// table's name, a bar of its rows done of its total and the two numbers (the rows done alone when
// the total is not known), then the run's share when `twips` is given.
std::string progressLine(std::optional<int> twips, const RowProgress* rows = nullptr);

// A RunView for the command line: status lines and messages on stderr, a progress bar there
// when stderr is a terminal, questions answered from TerminalAnswers (each question and its
// answer shown). On a terminal the status lines of a table's rows redraw the bar in place with
// the rows done instead of adding a line each; the next status line ends it. The log is kept
// for the caller; with streamLog it also goes to stdout as it grows (the direct-mode log).
// `tty` says whether `err` is a terminal; by default it is asked of `err` itself.
class TerminalView : public RunView {
 public:
  explicit TerminalView(TerminalAnswers answers, bool streamLog = false, std::FILE* err = stderr,
                        std::FILE* out = stdout, std::optional<bool> tty = std::nullopt);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void setStatus(const std::string& text) override;
  void setStatusVisible(bool) override {}
  void setRowStatus(const std::string& text, const RowProgress& rows) override;
  void setLog(std::string text) override;
  void appendLog(const std::string& text) override;
  std::string log() const override { return log_; }
  void setLogVisible(bool) override {}
  void setProgressWidth(int twips) override;
  int progressWidth() const override { return progress_; }
  void setProgressVisible(bool visible) override;
  void setWindowHeight(int) override {}
  void setProposedFileName(const std::string& name) override { proposedFileName_ = name; }
  void setSaveVisible(bool) override {}

  bool confirm(const std::string& text, const std::string& title) override;
  Answer askYesNoCancel(const std::string& text) override;
  bool askOkCancel(const std::string& text) override;
  void showMessage(const std::string& text, MessageIcon icon) override;
  void beep() override {}

  const std::string& proposedFileName() const { return proposedFileName_; }
  // The log as it stands, without a copy.
  const std::string& logText() const { return log_; }
  // A line of the command's own on stderr, kept clear of the progress bar.
  void say(const std::string& text);
  // From now on, when stderr is not a terminal, lines are kept and written in blocks (and the
  // rest when the view goes): a script run writes thousands of status lines in a few
  // milliseconds, and one write each would cost more than the run. Runs that wait on a server
  // between lines keep writing each line at once, so that a log shows where they stand.
  void holdLines();

 private:
  void clearBar();
  void drawBar();
  void writeHeld();

  TerminalAnswers answers_;
  bool streamLog_;
  std::FILE* err_;
  std::FILE* out_;
  bool tty_;
  bool hold_ = false;
  std::string held_;
  bool barShown_ = false;
  bool barVisible_ = false;
  int progress_ = 0;
  // The table whose rows the bar shows, until the next status line, and how far they are.
  std::optional<std::string> rowsTable_;
  RowProgress rows_;  // its table left empty: the name is rowsTable_
  std::string status_;
  std::string log_;
  std::string proposedFileName_;
};

}  // namespace lumbrel::cli
