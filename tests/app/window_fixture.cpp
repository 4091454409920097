#include "app/window_fixture.h"

#include <QFileInfo>
#include <QPushButton>

namespace lumbrel::testing {

void WindowFixture::click(const char* name) {
  auto* button = control<QPushButton>(name);
  if (button == nullptr) {
    button = dialogControl<QPushButton>(name);
  }
  QVERIFY2(button != nullptr, name);
  button->click();
}

std::string fixture(const std::string& name) {
  const std::string path = std::string(LUMBREL_FIXTURES_DIR) + "/" + name;
  if (!QFileInfo::exists(QString::fromStdString(path))) {
    QTest::qFail(("missing test database " + path).c_str(), __FILE__, __LINE__);
  }
  return path;
}

}  // namespace lumbrel::testing
