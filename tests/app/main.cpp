#include <QApplication>
#include <QTest>

#include "app/app_font.h"
#include "app/qt_translation.h"

// Each test class of the window registers a runner here.
int runForm1Tests(int argc, char** argv);
int runDialogTests(int argc, char** argv);
int runRequestTests(int argc, char** argv);
int runRunTests(int argc, char** argv);
int runDuringRunTests(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  lumbrel::app::useChineseFallbackFont(app);
  // As the program does: the standard buttons' texts are checked in Chinese.
  lumbrel::app::useQtChineseTranslation(app);
  int failures = 0;
  failures += runForm1Tests(argc, argv);
  failures += runDialogTests(argc, argv);
  failures += runRequestTests(argc, argv);
  failures += runRunTests(argc, argv);
  failures += runDuringRunTests(argc, argv);
  return failures == 0 ? 0 : 1;
}
