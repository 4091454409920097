#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/prompter.h"

namespace lumbrel::testing {

// A Prompter that records every box and file dialog and answers from a script. An unscripted
// message box answers OK (Yes for yes/no boxes); an unscripted file dialog is cancelled.
class ScriptedPrompter : public app::Prompter {
 public:
  struct Box {
    std::string text;
    std::string title;
    MessageIcon icon;
    app::Buttons buttons;
  };
  struct FileDialog {
    std::string title;
    std::string proposed;  // folder or proposed name
    std::string filter;
  };

  Answer message(const std::string& text, const std::string& title, MessageIcon icon,
                 app::Buttons buttons) override {
    boxes.push_back({text, title, icon, buttons});
    if (whileShown) {
      whileShown();
    }
    if (!answers.empty()) {
      const Answer answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return buttons == app::Buttons::YesNo || buttons == app::Buttons::YesNoCancel ? Answer::Yes
                                                                                  : Answer::Ok;
  }
  std::optional<std::string> openFile(const std::string& title, const std::string& folder,
                                      const std::string& filter) override {
    openDialogs.push_back({title, folder, filter});
    return nextFile();
  }
  std::optional<std::string> saveFile(const std::string& title, const std::string& proposedName,
                                      const std::string& filter) override {
    saveDialogs.push_back({title, proposedName, filter});
    return nextFile();
  }

  std::deque<Answer> answers;
  // Done while a message box is up, before it is answered.
  std::function<void()> whileShown;
  // The files the dialogs return, in order; nothing stands for Cancel.
  std::deque<std::optional<std::string>> files;
  std::vector<Box> boxes;
  std::vector<FileDialog> openDialogs;
  std::vector<FileDialog> saveDialogs;

 private:
  std::optional<std::string> nextFile() {
    if (files.empty()) {
      return std::nullopt;
    }
    auto file = files.front();
    files.pop_front();
    return file;
  }
};

}  // namespace lumbrel::testing
