#include "app/qt_translation.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace lumbrel::app {

bool useQtChineseTranslation(QApplication& app) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  // The application owns it from here on, for as long as it runs.
  translator->setParent(&app);
  QApplication::installTranslator(translator.release());
  return true;
}

}  // namespace lumbrel::app
