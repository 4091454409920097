// Writes pictures of the window in its main states, on the offscreen platform: the start, the
// details dialog after choosing nwind.mdb (script and direct mode), a finished script run, and
// a refused request with its message box. Usage: lumbrel-screenshots OUTDIR FIXTURES_DIR
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <deque>
#include <memory>

#include "app/app_font.h"
#include "app/form1.h"
#include "app/qt_prompter.h"
#include "app/qt_translation.h"
#include "app/target_factory.h"

namespace {

using lumbrel::Answer;
using lumbrel::MessageIcon;
using lumbrel::app::Buttons;

constexpr int kTitleBar = 26;

// A window's picture under a title bar with its caption, as a desktop would frame it.
QImage framed(QWidget* window) {
  const QPixmap inside = window->grab();
  QImage image(inside.width() + 2, inside.height() + kTitleBar + 1, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient bar(0, 0, image.width(), 0);
  bar.setColorAt(0, QColor(10, 36, 106));
  bar.setColorAt(1, QColor(166, 202, 240));
  painter.fillRect(image.rect(), QColor(10, 36, 106));
  painter.fillRect(QRect(0, 0, image.width(), kTitleBar), bar);
  painter.setPen(Qt::white);
  QFont font = QApplication::font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(8, 0, image.width() - 16, kTitleBar), Qt::AlignVCenter | Qt::AlignLeft,
                   window->windowTitle());
  painter.drawPixmap(1, kTitleBar, inside);
  return image;
}

// Several windows side by side on a desktop-coloured background.
QImage sideBySide(const std::vector<QImage>& pictures) {
  int width = 16;
  int height = 0;
  for (const QImage& picture : pictures) {
    width += picture.width() + 16;
    height = std::max(height, picture.height());
  }
  QImage image(width, height + 32, QImage::Format_RGB32);
  image.fill(QColor(58, 110, 165));
  QPainter painter(&image);
  int x = 16;
  for (const QImage& picture : pictures) {
    painter.drawImage(x, 16, picture);
    x += picture.width() + 16;
  }
  return image;
}

// Answers every box with OK and the open dialog with the queued file; keeps a picture of the
// last message box shown.
class CapturingPrompter : public lumbrel::app::Prompter {
 public:
  Answer message(const std::string& text, const std::string& title, MessageIcon icon,
                 Buttons buttons) override {
    const auto box = lumbrel::app::makeMessageBox(text, title, icon, buttons, nullptr);
    box->show();
    QApplication::processEvents();
    lastBox = framed(box.get());
    box->hide();
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
  }
  std::optional<std::string> openFile(const std::string&, const std::string&,
                                      const std::string&) override {
    return nextFile;
  }
  std::optional<std::string> saveFile(const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }

  std::optional<std::string> nextFile;
  QImage lastBox;
};

struct Scene {
  CapturingPrompter prompter;
  lumbrel::app::Form1 window{prompter, lumbrel::app::localServerConnection};

  Scene() {
    window.show();
    QApplication::processEvents();
  }
  template <typename T>
  T* find(QWidget* in, const char* name) {
    return in->findChild<T*>(QString::fromLatin1(name));
  }
  void browse(const std::string& file) {
    prompter.nextFile = file;
    find<QPushButton>(&window, "Command1")->click();
    QApplication::processEvents();
  }
  void complete(const char* database) {
    QDialog* dialog = window.loadedDialog();
    if (database != nullptr) {
      find<QLineEdit>(dialog, "Text1")->setText(QString::fromUtf8(database));
    }
    find<QLineEdit>(dialog, "Text3")->setText(QStringLiteral("Shop2004"));
    find<QPushButton>(dialog, "OKButton")->click();
    QApplication::processEvents();
  }
  QImage withDialog() { return sideBySide({framed(&window), framed(window.loadedDialog())}); }
};

bool save(const QImage& image, const QDir& folder, const char* name) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "lumbrel-screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lumbrel-screenshots OUTDIR FIXTURES_DIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  lumbrel::app::useChineseFallbackFont(app);
  lumbrel::app::useQtChineseTranslation(app);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "lumbrel-screenshots: cannot create %s\n", argv[1]);
    return 1;
  }
  const std::string nwind =
      QDir::cleanPath(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/real/nwind.mdb"))
          .toStdString();
  bool ok = true;
  {
    Scene scene;
    ok &= save(sideBySide({framed(&scene.window)}), out, "01-start.png");
    scene.browse(nwind);
    ok &= save(scene.withDialog(), out, "02-details-sql-mode.png");
  }
  {
    Scene scene;
    scene.find<QRadioButton>(&scene.window, "Option1_2")->setChecked(true);
    scene.browse(nwind);
    ok &= save(scene.withDialog(), out, "03-details-direct-mode.png");
  }
  {
    Scene scene;
    scene.browse(nwind);
    scene.complete(nullptr);
    ok &= save(sideBySide({framed(&scene.window)}), out, "04-script-run.png");
  }
  {
    Scene scene;
    scene.browse(nwind);
    scene.complete("master");
    ok &= save(sideBySide({framed(&scene.window), scene.prompter.lastBox}), out,
               "05-refused-request.png");
  }
  return ok ? 0 : 1;
}
