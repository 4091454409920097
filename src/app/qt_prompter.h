#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QMessageBox;

#include "dialogs/prompter.h"

namespace lumbrel::app {

// The Qt "text|pattern|text|pattern" filter of the windows as a QFileDialog filter. Each pattern
// is offered in both letter cases, since the files' names are case-sensitive here.
QString qtFileFilter(const std::string& filter);
// CR LF and lone CR as the line feeds that Qt displays.
QString displayText(const std::string& text);

// A message box as the windows show it, not yet shown.
std::unique_ptr<QMessageBox> makeMessageBox(const std::string& text, const std::string& title,
                                            MessageIcon icon, Buttons buttons, QWidget* parent);
// The answer a message box's clicked button stands for.
Answer answerOf(int clicked, Buttons buttons);

// Real message boxes and file dialogs, modal over the given window.
class QtPrompter : public Prompter {
 public:
  void setParentWindow(QWidget* parent) { parent_ = parent; }

  Answer message(const std::string& text, const std::string& title, MessageIcon icon,
                 Buttons buttons) override;
  std::optional<std::string> openFile(const std::string& title, const std::string& folder,
                                      const std::string& filter) override;
  std::optional<std::string> saveFile(const std::string& title, const std::string& proposedName,
                                      const std::string& filter) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace lumbrel::app
