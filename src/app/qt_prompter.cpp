/*
 * Adapts the Prompter interface to Qt: makeMessageBox builds the message boxes and answerOf maps
 * their result back, while the file dialogs get their filters converted by qtFileFilter. Message
 * texts pass through displayText so that CR LF line breaks show as line feeds. Every box and
 * dialog is parented to the window given by setParentWindow, which stays null until it is set.
 */
#include "app/qt_prompter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace lumbrel::app {

// Walks the parts in pairs of caption and pattern list, and a trailing caption with no pattern
// part is dropped. Example: "Text(*.TXT)|*.TXT" gives "Text(*.TXT) (*.TXT *.txt)", because the
// upper-case variant repeats the original and is skipped.
QString qtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(u'|');
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()}) {
        if (!patterns.contains(variant)) {
          patterns << variant;
        }
      }
    }
    entries << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")");
  }
  return entries.join(QStringLiteral(";;"));
}

QString displayText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // CR LF is replaced first: replacing lone CR first would turn each CR LF into two line feeds.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(u'\r', u'\n');
  return shown;
}

std::unique_ptr<QMessageBox> makeMessageBox(const std::string& text, const std::string& title,
                                            MessageIcon icon, Buttons buttons, QWidget* parent) {
  // Icons other than Information and Exclamation, such as None, show no icon.
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  if (icon == MessageIcon::Information) {
    qtIcon = QMessageBox::Information;
  } else if (icon == MessageIcon::Exclamation) {
    qtIcon = QMessageBox::Warning;
  }
  QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
  switch (buttons) {
    case Buttons::Ok:
      break;
    case Buttons::OkCancel:
      qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case Buttons::YesNo:
      qtButtons = QMessageBox::Yes | QMessageBox::No;
      break;
    case Buttons::YesNoCancel:
      qtButtons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
  }
  return std::make_unique<QMessageBox>(qtIcon, QString::fromStdString(title), displayText(text),
                                       qtButtons, parent);
}

Answer answerOf(int clicked, Buttons buttons) {
  switch (clicked) {
    case QMessageBox::Ok:
      return Answer::Ok;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      // Closed without a button: OK where it is the only one, No for a yes/no question.
      if (buttons == Buttons::Ok) {
        return Answer::Ok;
      }
      return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
  }
}

Answer QtPrompter::message(const std::string& text, const std::string& title, MessageIcon icon,
                           Buttons buttons) {
  const auto box = makeMessageBox(text, title, icon, buttons, parent_);
  // exec blocks until the box closes, and its result is the value of the standard button that was
  // clicked.
  return answerOf(box->exec(), buttons);
}

std::optional<std::string> QtPrompter::openFile(const std::string& title, const std::string& folder,
                                                const std::string& filter) {
  const QString chosen = QFileDialog::getOpenFileName(
      parent_, QString::fromStdString(title), QString::fromStdString(folder), qtFileFilter(filter),
      nullptr, QFileDialog::HideNameFilterDetails);
  // An empty name means the dialog was cancelled, which is reported as no value.
  if (chosen.isEmpty()) {
    return std::nullopt;
  }
  return chosen.toStdString();
}

std::optional<std::string> QtPrompter::saveFile(const std::string& title,
                                                const std::string& proposedName,
                                                const std::string& filter) {
  const QString chosen = QFileDialog::getSaveFileName(
      parent_, QString::fromStdString(title), QString::fromStdString(proposedName),
      qtFileFilter(filter), nullptr, QFileDialog::HideNameFilterDetails);
  if (chosen.isEmpty()) {
    return std::nullopt;
  }
  return chosen.toStdString();
}

}  // namespace lumbrel::app
