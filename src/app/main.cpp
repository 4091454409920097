/*
 * Sets up the Qt application's name, version, icon, font and translation, then shows Form1 and
 * runs the event loop.
 */
#include <QApplication>
#include <memory>

#include "app/app_font.h"
#include "app/form1.h"
#include "app/qt_prompter.h"
#include "app/qt_translation.h"
#include "app/target_factory.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumbrel"));
  QApplication::setApplicationVersion(QStringLiteral(LUMBREL_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/lumbrel/lumbrel.png")));
  lumbrel::app::useChineseFallbackFont(app);
  lumbrel::app::useQtChineseTranslation(app);

  lumbrel::app::QtPrompter prompter;
  lumbrel::app::Form1 window(prompter, lumbrel::app::localServerConnection);
  // Form1 needs the prompter at construction, so the window becomes the dialogs' parent only
  // afterwards.
  prompter.setParentWindow(&window);
  window.show();
  return app.exec();
}
