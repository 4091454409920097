#pragma once

#include <cstdio>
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

// A RunView for the command line: status lines and messages on stderr, a progress bar there
// when stderr is a terminal, questions answered from TerminalAnswers (each question and its
// answer shown). The log is kept for the caller; with streamLog it also goes to stdout as it
// grows (the direct-mode log).
class TerminalView : public RunView {
 public:
  explicit TerminalView(TerminalAnswers answers, bool streamLog = false, std::FILE* err = stderr,
                        std::FILE* out = stdout);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void setStatus(const std::string& text) override;
  void setStatusVisible(bool) override {}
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
  std::string status_;
  std::string log_;
  std::string proposedFileName_;
};

}  // namespace lumbrel::cli
