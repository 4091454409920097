#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "script/run_view.h"

namespace lumbrel::testing {

// A RunView that records what the run shows, in order, and answers questions from a script.
// An unscripted question answers OK / Yes.
class RecordingView : public RunView {
 public:
  struct Question {
    std::string kind;  // "confirm", "yesnocancel", "okcancel"
    std::string text;
    std::string title;
  };

  void setStatus(const std::string& text) override {
    status = text;
    statuses.push_back(text);
  }
  void setStatusVisible(bool visible) override { statusVisible = visible; }
  // Recorded, then shown as a view that shows no more than the line shows it.
  void setRowStatus(const std::string& text, const RowProgress& progress) override {
    rows.push_back({std::string(progress.table), progress.done, progress.total});
    RunView::setRowStatus(text, progress);
  }
  void setLog(std::string text) override { logText = std::move(text); }
  void appendLog(const std::string& text) override { logText += text; }
  std::string log() const override { return logText; }
  void setLogVisible(bool visible) override { logVisible = visible; }
  void setProgressWidth(int twips) override {
    progress = twips;
    progressWidths.push_back(twips);
  }
  int progressWidth() const override { return progress; }
  void setProgressVisible(bool visible) override { progressVisible = visible; }
  void setWindowHeight(int twips) override {
    height = twips;
    heights.push_back(twips);
  }
  void setProposedFileName(const std::string& name) override { proposedFileName = name; }
  void setSaveVisible(bool visible) override { saveVisible = visible; }

  bool confirm(const std::string& text, const std::string& title) override {
    questions.push_back({"confirm", text, title});
    return next(Answer::Ok) == Answer::Ok;
  }
  Answer askYesNoCancel(const std::string& text) override {
    questions.push_back({"yesnocancel", text, ""});
    return next(Answer::Yes);
  }
  bool askOkCancel(const std::string& text) override {
    questions.push_back({"okcancel", text, ""});
    return next(Answer::Ok) == Answer::Ok;
  }
  void showMessage(const std::string& text, MessageIcon icon) override {
    messages.push_back(text);
    messageIcons.push_back(icon);
  }
  void beep() override { ++beeps; }

  // The answers to give, in order.
  std::deque<Answer> answers;

  // How far a table's rows had come, each time a run said so.
  struct Rows {
    std::string table;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const Rows&) const = default;
  };

  std::string status;
  std::vector<std::string> statuses;
  std::vector<Rows> rows;
  bool statusVisible = false;
  std::string logText;
  bool logVisible = false;
  int progress = 0;
  std::vector<int> progressWidths;
  bool progressVisible = false;
  int height = 0;
  std::vector<int> heights;
  std::string proposedFileName;
  bool saveVisible = false;
  std::vector<Question> questions;
  std::vector<std::string> messages;
  std::vector<MessageIcon> messageIcons;
  int beeps = 0;

 private:
  Answer next(Answer fallback) {
    if (answers.empty()) {
      return fallback;
    }
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace lumbrel::testing
