/*
 * Out-of-line helpers of WindowFixture. click looks for a button first in the main window, then in
 * the loaded dialog. requestRun must browse first, because the dialog's line edits exist only once
 * browsing has loaded the dialog. fixture fails the test early when a database file is absent.
 */
#include "app/window_fixture.h"

#include <QFileInfo>
#include <QPushButton>

#include "support/fixture_dir.h"

namespace lumbrel::testing {

void WindowFixture::click(const char* name) {
  auto* button = control<QPushButton>(name);
  if (button == nullptr) {
    button = dialogControl<QPushButton>(name);
  }
  // On failure QVERIFY2 reports the button's name and returns from click.
  QVERIFY2(button != nullptr, name);
  button->click();
}

void WindowFixture::requestRun(const std::string& path, const std::string& database,
                               const std::string& login, const std::string& sa) {
  browse(path);
  if (!database.empty()) {
    type("Text1", database);
  }
  if (!login.empty()) {
    type("Text2", login);
  }
  // The login password is always filled in so that the dialog is never left without one.
  type("Text3", "Login9pw");
  type("Text4", sa);
  click("OKButton");
}

QString nextInTabOrder(QWidget* control) {
  QWidget* next = control->nextInFocusChain();
  // The walk skips controls that take no focus and the control's own inner parts; it stops after a
  // full circle, returning the control's own name if nothing else qualifies.
  while (next != control && (next->focusPolicy() == Qt::NoFocus || control->isAncestorOf(next))) {
    next = next->nextInFocusChain();
  }
  return next->objectName();
}

std::string fixture(const std::string& name) {
  const std::string path = fixturePath(name);
  if (!QFileInfo::exists(QString::fromStdString(path))) {
    QTest::qFail(("missing test database " + path).c_str(), __FILE__, __LINE__);
  }
  return path;
}

}  // namespace lumbrel::testing
