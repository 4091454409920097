#pragma once

#include <string>
#include <vector>

#include "script/run_view.h"

namespace lumbrel {

// A view that keeps what one part of a run shows, so that parts made side by side can be shown
// afterwards on the real view, each in its turn, exactly as a run made in order shows them.
// It answers no questions: only parts that never ask (the script and the page) are made so.
class DeferredView final : public RunView {
 public:
  // The bar's width when the part starts, as the real view will have it by then.
  explicit DeferredView(int progressWidth) : progress_(progressWidth) {}

  void setStatus(const std::string& text) override { keepText(Call::Status, text); }
  void setStatusVisible(bool visible) override { keepValue(Call::StatusVisible, visible); }
  void setLog(std::string text) override { keepText(Call::SetLog, std::move(text)); }
  void appendLog(const std::string& text) override { keepText(Call::AppendLog, text); }
  std::string log() const override;
  void setLogVisible(bool visible) override { keepValue(Call::LogVisible, visible); }
  void setProgressWidth(int twips) override;
  int progressWidth() const override { return progress_; }
  void setProgressVisible(bool visible) override { keepValue(Call::ProgressVisible, visible); }
  void setWindowHeight(int twips) override { keepValue(Call::WindowHeight, twips); }
  void setProposedFileName(const std::string& name) override { keepText(Call::FileName, name); }
  void setSaveVisible(bool visible) override { keepValue(Call::SaveVisible, visible); }

  bool confirm(const std::string& text, const std::string& title) override;
  Answer askYesNoCancel(const std::string& text) override;
  bool askOkCancel(const std::string& text) override;
  void showMessage(const std::string& text, MessageIcon icon) override;
  void beep() override { keepValue(Call::Beep, 0); }

  // Shows on `view`, in order, everything kept; the kept texts move there.
  void showOn(RunView& view);

 private:
  enum class Call {
    Status,
    StatusVisible,
    SetLog,
    AppendLog,
    LogVisible,
    ProgressWidth,
    ProgressVisible,
    WindowHeight,
    FileName,
    SaveVisible,
    Message,
    Beep,
  };
  struct Kept {
    Call call;
    std::string text;
    int value = 0;
  };

  void keepText(Call call, std::string text, int value = 0) {
    kept_.push_back({call, std::move(text), value});
  }
  void keepValue(Call call, int value) { kept_.push_back({call, std::string(), value}); }
  [[noreturn]] static void cannotAsk(const std::string& text);

  std::vector<Kept> kept_;
  int progress_;
};

}  // namespace lumbrel
