/*
 * Qt Test cases for the main window outside a run. They cover its start state, captions, tool tips
 * and places in twips, its tab order, the Check1 interlock, when Command2 is enabled, the browse
 * dialog, the reset of the result area on a browse, the resize rule, and the banner's hover and
 * click behaviour. They also check that Command4 ends the tool even with the dialog open.
 * UrlCatcher is registered as the desktop's handler for file URLs, so an open can be seen without
 * launching anything.
 */
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#include "app/home_page.h"
#include "app/window_fixture.h"
#include "dialogs/twips.h"

using lumbrel::app::pxToTwips;
using lumbrel::app::twipsToPx;
using lumbrel::testing::WindowFixture;

// Receives the addresses the banner asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // The URLs received, in order.
  QList<QUrl> opened;
 public slots:
  // setUrlHandler is given this slot by the name "open", so renaming it breaks the hookup.
  void open(const QUrl& url) { opened << url; }
};

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  // At start all five options are checked and enabled and the first mode is chosen. Text1 is
  // empty, so Command2 is disabled. The result controls are hidden, the height is 4110 twips, and
  // no dialog is loaded yet.
  void startState() {
    WindowFixture f;
    QCOMPARE(f.window.windowTitle(),
             QString::fromUtf8("Tessaly2.0 /Lumbrel脚本编写器V1.05（build2004-11-20）"));
    for (const char* name : {"Check1", "Check2", "Check3", "Check4", "Check5"}) {
      auto* box = f.control<QCheckBox>(name);
      QVERIFY2(box->isChecked() && box->isEnabled(), name);
    }
    QVERIFY(f.control<QRadioButton>("Option1_0")->isChecked());
    QVERIFY(!f.control<QRadioButton>("Option1_1")->isChecked());
    QVERIFY(!f.control<QRadioButton>("Option1_2")->isChecked());
    QCOMPARE(f.text("Text1"), std::string());
    QVERIFY(!f.control<QPushButton>("Command2")->isEnabled());
    QVERIFY(f.control<QPushButton>("Command1")->isEnabled());
    QVERIFY(f.control<QPushButton>("Command4")->isEnabled());
    for (const char* hidden :
         {"Label1", "Shape1", "Shape2", "Text2", "CmdSaveAs", "Text3", "GetInput"}) {
      QVERIFY2(!f.control<QWidget>(hidden)->isVisible(), hidden);
    }
    QCOMPARE(f.window.windowHeightTwips(), 4110);
    QVERIFY(f.window.loadedDialog() == nullptr);
    // Captions, tool tips and places of a few controls, in twips.
    auto* check2 = f.control<QCheckBox>("Check2");
    QCOMPARE(check2->text(), QString::fromUtf8("所有索引,主键,外键"));
    QCOMPARE(check2->toolTip(), QString::fromUtf8("导入索引,主键和关系表的外键"));
    QCOMPARE(check2->parentWidget()->objectName(), QStringLiteral("Frame2"));
    // The geometry is relative to Frame2: a position of 240,600 and a size of 2535 by 375, all in
    // twips.
    QCOMPARE(check2->geometry(), QRect(twipsToPx(check2, 240), twipsToPx(check2, 600),
                                       twipsToPx(check2, 2535), twipsToPx(check2, 375)));
    QCOMPARE(f.control<QPushButton>("Command1")->toolTip(),
             QString::fromUtf8("选择要进行脚本编写或升迁的Access数据库文件"));
    QCOMPARE(f.control<QRadioButton>("Option1_2")->text(), QString::fromUtf8("直接导入 SQLserver"));
  }

  void tabOrder() {
    WindowFixture f;
    // Text2, the log, sits between Command2 and Command4, which is where
    // tabLeavesTheResultUnchanged expects Tab to lead from it.
    const char* order[] = {"Text1",  "Command1", "Option1_0", "Option1_1", "Command2",
                           "Text2",  "Command4", "CmdSaveAs", "Option1_2", "Check1",
                           "Check2", "Check3",   "Check4",    "Check5"};
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
      QCOMPARE(lumbrel::testing::nextInTabOrder(f.control<QWidget>(order[i])),
               QString::fromLatin1(order[i + 1]));
    }
  }

  // Unchecking Check1 disables the other options, Command1 and Command2. Checking it again enables
  // all of them except Command2, which also needs a non-blank Text1. With a path typed in,
  // Command2 follows Check1 both ways.
  void check1Interlock() {
    WindowFixture f;
    auto* check1 = f.control<QCheckBox>("Check1");
    auto* command2 = f.control<QPushButton>("Command2");
    check1->click();
    for (const char* name : {"Check2", "Check3", "Check4", "Check5", "Command1", "Command2"}) {
      QVERIFY2(!f.control<QWidget>(name)->isEnabled(), name);
    }
    check1->click();
    for (const char* name : {"Check2", "Check3", "Check4", "Check5", "Command1"}) {
      QVERIFY2(f.control<QWidget>(name)->isEnabled(), name);
    }
    QVERIFY2(!command2->isEnabled(), "no source path yet");
    f.control<QLineEdit>("Text1")->setText(QStringLiteral("x.mdb"));
    check1->click();
    QVERIFY(!command2->isEnabled());
    check1->click();
    QVERIFY(command2->isEnabled());
  }

  // Command2 is enabled only when Text1 holds something besides blanks: "   " leaves it off, "
  // a" turns it on, and " " turns it off again.
  void blanksOnlyText1() {
    WindowFixture f;
    auto* text1 = f.control<QLineEdit>("Text1");
    QTest::keyClicks(text1, QStringLiteral("   "));
    QVERIFY(!f.control<QPushButton>("Command2")->isEnabled());
    QTest::keyClicks(text1, QStringLiteral("a"));
    QVERIFY(f.control<QPushButton>("Command2")->isEnabled());
    text1->setText(QStringLiteral(" "));
    QVERIFY(!f.control<QPushButton>("Command2")->isEnabled());
  }

  void browseAndCancel() {
    WindowFixture f;
    f.browse("/data/shop.v2.mdb");
    // The filter is a list of "description|pattern" pairs. The dialog that opens is modeless.
    QCOMPARE(f.prompter.openDialogs.size(), size_t{1});
    QCOMPARE(f.prompter.openDialogs[0].title, std::string("选择一个Accesss数据库"));
    QCOMPARE(f.prompter.openDialogs[0].filter,
             std::string("Access数据库(*.MDB;*.ACCDB)|*.MDB;*.ACCDB|所有文件(*.*)|*.*"));
    QCOMPARE(f.text("Text1"), std::string("/data/shop.v2.mdb"));
    QVERIFY(f.control<QPushButton>("Command2")->isEnabled());
    QVERIFY(f.window.loadedDialog() != nullptr && f.window.loadedDialog()->isVisible());
    QVERIFY(!f.window.loadedDialog()->isModal());

    f.click("Command1");  // nothing scripted: the dialog is cancelled
    // A cancelled browse clears Text1 rather than keeping the previous path.
    QCOMPARE(f.text("Text1"), std::string());
    QVERIFY(!f.control<QPushButton>("Command2")->isEnabled());
  }

  // The result area is first set up as after a run. The browse then restores the 4110-twip height,
  // empties the log, the status and Text3, hides the result controls and sets the progress width
  // to 0.
  void browsingResetsTheResultArea() {
    WindowFixture f;
    f.window.setWindowHeight(7815);
    f.window.setLog("old result\r\n");
    f.window.setLogVisible(true);
    f.window.setStatus("done");
    f.window.setStatusVisible(true);
    f.window.setProgressWidth(6375);
    f.window.setProgressVisible(true);
    f.window.setProposedFileName("/data/a.mdb.Sql");
    f.window.setSaveVisible(true);
    f.browse("/data/b.mdb");
    QCOMPARE(f.window.windowHeightTwips(), 4110);
    QVERIFY(f.control<QPlainTextEdit>("Text2")->toPlainText().isEmpty());
    QCOMPARE(f.control<QLabel>("Label1")->text(), QString());
    for (const char* hidden : {"Text2", "Label1", "Shape1", "Shape2", "CmdSaveAs"}) {
      QVERIFY2(!f.control<QWidget>(hidden)->isVisible(), hidden);
    }
    QCOMPARE(f.window.progressWidth(), 0);
    QCOMPARE(f.text("Text3"), std::string());
  }

  void resizeRuleAtTheMinimumSizes() {
    WindowFixture f;
    auto* text2 = f.control<QWidget>("Text2");
    // The minimum is an outer size.
    f.window.resize(100, 50);
    QCOMPARE(f.window.frameGeometry().width(), twipsToPx(&f.window, 8660));
    QCOMPARE(f.window.frameGeometry().height(), twipsToPx(&f.window, 1600));
    // The log is the client size less 690 twips in width and less 4395 in height, and 0 high when
    // the client height is below 4395. At 12000 by 9000 twips it is 11310 by 4605, placed at
    // 240,4200.
    QCOMPARE(text2->height(), 0);  // client height below 4395 twips
    QCOMPARE(text2->width(), twipsToPx(&f.window, pxToTwips(&f.window, f.window.width()) - 690));

    f.window.resize(twipsToPx(&f.window, 12000), twipsToPx(&f.window, 9000));
    QCOMPARE(text2->width(), twipsToPx(&f.window, 12000 - 690));
    QCOMPARE(text2->height(), twipsToPx(&f.window, 9000 - 4395));
    QCOMPARE(text2->pos(), QPoint(twipsToPx(&f.window, 240), twipsToPx(&f.window, 4200)));
  }

  void bannerHoverAndClick() {
    WindowFixture f;
    auto* label2 = f.control<QLabel>("Label2");
    auto* image1 = f.control<QLabel>("Image1");
    QCOMPARE(label2->text(), QStringLiteral("V1.05 (Created by Rook Ombrith)"));
    QCOMPARE(image1->pixmap().size(), QSize(579, 106));
    const QColor credit(255, 224, 192);
    QCOMPARE(label2->palette().color(QPalette::WindowText), credit);

    // The bounds are exclusive and in twips of the control under the pointer.
    const struct {
      const char* control;
      int x, y;
      bool inside;
    } cases[] = {{"Image1", 300, 300, true},  {"Image1", 15, 300, false},
                 {"Image1", 300, 600, false}, {"runPb", 4680, 480, true},
                 {"Label2", 60, 60, true},    {"Label2", 60, 10, false}};
    for (const auto& c : cases) {
      auto* control = f.control<QWidget>(c.control);
      const QPointF at(twipsToPx(control, c.x), twipsToPx(control, c.y));
      // The move event is sent straight to the control with no buttons pressed, so only the hover
      // handling runs.
      QMouseEvent move(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(control, &move);
      QCOMPARE(f.window.cursor().shape(), c.inside ? Qt::CrossCursor : Qt::ArrowCursor);
      QCOMPARE(label2->palette().color(QPalette::WindowText),
               c.inside ? f.window.palette().color(QPalette::HighlightedText) : credit);
    }

    // Not installed: the README is not beside the program, and the user is told so.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString readme = lumbrel::app::homePageUrl().toLocalFile();
    // This requires that no README sits beside the program under test.
    QVERIFY(!QFileInfo::exists(readme));
    QTest::mouseClick(f.control<QWidget>("runPb"), Qt::LeftButton);
    // A missing README gives one box naming README.md and opens nothing.
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(f.prompter.boxes[0].text.find("README.md") != std::string::npos);
    QVERIFY(catcher.opened.isEmpty());

    // Installed: a click on runPb or Label2 opens it; Image1 has no click.
    QVERIFY(QDir().mkpath(QFileInfo(readme).path()));
    QFile file(readme);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::mouseClick(image1, Qt::LeftButton);
    QTest::mouseClick(f.control<QWidget>("runPb"), Qt::LeftButton);
    QTest::mouseClick(label2, Qt::LeftButton);
    // The file and the handler are removed before the checks, so a failing QCOMPARE, which returns
    // at once, cannot leave them behind.
    QFile::remove(readme);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The two opens come from runPb and Label2, while the Image1 click does nothing. The box count
    // is still the single box from before.
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[0], QUrl::fromLocalFile(readme));
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
  }

  // Command4 hides the window and also unloads the visible dialog.
  void cancelEndsTheToolAlsoWithTheDialogOpen() {
    WindowFixture f;
    f.browse("/data/shop.mdb");
    QVERIFY(f.window.loadedDialog()->isVisible());
    f.click("Command4");
    QVERIFY(!f.window.isVisible());
    QVERIFY(f.window.loadedDialog() == nullptr);
  }
};

// Called from the shared test main; qExec returns 0 only when every case passes.
int runForm1Tests(int argc, char** argv) {
  Form1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "form1_test.moc"
