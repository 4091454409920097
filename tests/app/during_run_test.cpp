/*
 * Qt Test cases for the window while a run is going on. The fixture's prepareConnection sets a
 * RecordingConnection hook, whileRunning, that is called synchronously with each SQL statement
 * sent to the fake server. Through it a case can inspect the window in the middle of a statement
 * or feed it user input. PaintRecorder filters the paint events of the status label and the
 * progress bar, so a value that was only set can be told apart from one that reached the screen.
 * Other cases check that closing is refused while a box is up, that Tab leaves the log unchanged,
 * and that the translation installed in main puts Qt's standard button texts in Chinese.
 */
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <vector>

#include "app/qt_prompter.h"
#include "app/window_fixture.h"
#include "dialogs/prompter.h"

using lumbrel::Answer;
using lumbrel::testing::fixture;
using lumbrel::testing::RecordingConnection;
using lumbrel::testing::WindowFixture;

namespace {

// Remembers what the status line and the progress bar showed when they were last painted.
class PaintRecorder : public QObject {
 public:
  // Holds both widgets without owning them and filters their events, so the widgets must stay
  // alive for as long as the recorder does.
  PaintRecorder(QLabel* status, QWidget* bar) : status_(status), bar_(bar) {
    status_->installEventFilter(this);
    bar_->installEventFilter(this);
  }
  // The label's text at its last Paint event, or empty if none has arrived.
  QString paintedStatus;
  // The bar's width at its last Paint event; -1 means the bar was never painted.
  int paintedBarWidth = -1;

 protected:
  // Reads the values only when a Paint event arrives. It then defers to QObject::eventFilter,
  // which returns false, so the widget still paints.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (watched == status_) {
        paintedStatus = status_->text();
      } else if (watched == bar_) {
        paintedBarWidth = bar_->width();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QLabel* status_;
  QWidget* bar_;
};

// What the window showed, and had painted, while the server worked on one statement.
struct Look {
  // The statement being run, the status and bar width as set, and the same two values as last
  // painted.
  std::string sql;
  QString status;
  QString paintedStatus;
  int barWidth = 0;
  int paintedBarWidth = 0;
};

}  // namespace

// The window while a run goes on: what the user sees and what the user's input does.
class DuringRunTest : public QObject {
  Q_OBJECT

 private slots:
  void statusAndBarArePaintedBeforeEachStatementBlocks() {
    WindowFixture f;
    auto* status = f.control<QLabel>("Label1");
    auto* bar = f.control<QWidget>("Shape1");
    PaintRecorder recorder(status, bar);
    std::vector<Look> looks;
    // The hooks capture looks and recorder by reference, so both must outlive requestRun, which
    // runs every statement before it returns.
    f.prepareConnection = [&](RecordingConnection& c) {
      c.whileRunning = [&](const std::string& sql) {
        looks.push_back(
            {sql, status->text(), recorder.paintedStatus, bar->width(), recorder.paintedBarWidth});
      };
    };
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    f.requestRun(fixture("real/nwind.mdb"), "", "", "Sa9Secret");
    // The window has grown to 7815 twips to show the result area.
    QCOMPARE(f.window.windowHeightTwips(), 7815);

    int copies = 0;
    for (const Look& look : looks) {
      // The first 60 characters of the statement are used to label any failure.
      const QByteArray where = QByteArray::fromStdString(look.sql.substr(0, 60));
      // A painted status equal to the set status shows that the window repainted before the
      // blocking call, not after it.
      QVERIFY2(look.paintedStatus == look.status, where);
      // The bar width is compared only when it is positive, because a zero-width bar need not be
      // painted.
      if (look.barWidth > 0) {
        QVERIFY2(look.paintedBarWidth == look.barWidth, where);
      }
      // A table's data goes in bulk (the direct run's own copy, INSERT BULK) or as the server's
      // own INSERT INTO ... SELECT.
      if (look.sql.starts_with("INSERT")) {
        ++copies;
        QVERIFY2(look.status.startsWith(QString::fromUtf8("正在导入表[")), where);
      }
    }
    // Every table of nwind.mdb with data to copy, statements coming thick and fast.
    QVERIFY(copies >= 8);
  }

  // During the first INSERT the hook fakes a burst of input: a mode click, a typed "x", clicks on
  // Command2 and Command4, and a close. The looked flag keeps it to one statement.
  void inputDuringAStatementIsDroppedAndCloseRefused() {
    WindowFixture f;
    auto* text1 = f.control<QLineEdit>("Text1");
    bool looked = false;
    bool busy = false;
    bool closed = true;
    bool visible = false;
    f.prepareConnection = [&](RecordingConnection& c) {
      c.whileRunning = [&](const std::string& sql) {
        if (looked || !sql.starts_with("INSERT")) {
          return;
        }
        looked = true;
        // The wait cursor must already be set while the statement runs.
        busy = f.window.cursor().shape() == Qt::WaitCursor;
        QTest::mouseClick(f.control<QRadioButton>("Option1_0"), Qt::LeftButton);
        QTest::keyClicks(text1, QStringLiteral("x"));
        QTest::mouseClick(f.control<QPushButton>("Command2"), Qt::LeftButton);
        QTest::mouseClick(f.control<QPushButton>("Command4"), Qt::LeftButton);
        visible = f.window.isVisible();
        // close() returns false when the close is refused.
        closed = f.window.close();
      };
    };
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    const std::string path = fixture("real/indexTestV2000.mdb");
    f.requestRun(path, "", "", "Sa9Secret");
    QVERIFY(looked);
    QVERIFY(busy);
    QVERIFY(visible);
    QVERIFY(!closed);
    // Nothing of it happens after the run either: no second run, no other mode, no closing.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QVERIFY(f.window.isVisible());
    QVERIFY(f.control<QRadioButton>("Option1_2")->isChecked());
    // Text1 still holds exactly the path, with no "x" appended.
    QCOMPARE(text1->text().toStdString(), path);
    QVERIFY(f.window.loadedDialog() == nullptr);
    QVERIFY(f.prompter.boxes.empty());
    QVERIFY(f.window.cursor().shape() != Qt::WaitCursor);
    // Once the run is over the window takes input again.
    QTest::mouseClick(f.control<QRadioButton>("Option1_0"), Qt::LeftButton);
    QVERIFY(f.control<QRadioButton>("Option1_0")->isChecked());
  }

  // The prompter calls whileShown while its box is up, and a close tried then must fail. The one
  // box, raised for emptyV2000.mdb, is answered Cancel. Once the hook is cleared, close succeeds.
  void closeWhileAMessageBoxIsUpIsRefused() {
    WindowFixture f;
    bool closedDuringRun = true;
    f.prompter.whileShown = [&f, &closedDuringRun] { closedDuringRun = f.window.close(); };
    f.prompter.answers.push_back(Answer::Cancel);
    f.requestRun(fixture("real/emptyV2000.mdb"));
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(!closedDuringRun);
    QCoreApplication::processEvents();
    QVERIFY(f.window.isVisible());
    f.prompter.whileShown = nullptr;
    QVERIFY(f.window.close());
  }

  // Tab and Shift+Tab in the log move focus on to Command4 and back to Command2 instead of typing
  // into it. Text1 is set so that Command2 is enabled and can take focus.
  void tabLeavesTheResultUnchanged() {
    WindowFixture f;
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.control<QLineEdit>("Text1")->setText(QStringLiteral("x.mdb"));  // OK enabled
    f.window.setLog("Create Database [x]\r\n go\r\n");
    f.window.setLogVisible(true);
    auto* text2 = f.control<QPlainTextEdit>("Text2");
    text2->setFocus();
    QVERIFY(text2->hasFocus());
    QTest::keyClick(text2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command4"));
    text2->setFocus();
    QTest::keyClick(text2, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command2"));
    QCOMPARE(f.window.log(), std::string("Create Database [x]\r\n go\r\n"));
  }

  // The pattern strips a bracketed accelerator such as "(&Y)" or a bare ampersand, so only the
  // caption is compared.
  void qtsOwnTextsAreChinese() {
    const auto box = lumbrel::app::makeMessageBox("x", "t", lumbrel::MessageIcon::None,
                                                  lumbrel::app::Buttons::YesNoCancel, nullptr);
    const struct {
      QMessageBox::StandardButton button;
      const char* text;
    } buttons[] = {
        {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}, {QMessageBox::Cancel, "取消"}};
    for (const auto& b : buttons) {
      QString shown = box->button(b.button)->text();
      shown.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
      QCOMPARE(shown, QString::fromUtf8(b.text));
    }
    const auto ok = lumbrel::app::makeMessageBox("x", "t", lumbrel::MessageIcon::None,
                                                 lumbrel::app::Buttons::Ok, nullptr);
    // The Ok button only needs its ampersand removed.
    QCOMPARE(ok->button(QMessageBox::Ok)->text().remove(u'&'), QString::fromUtf8("确定"));
  }
};

// Called from the shared test main; qExec returns 0 only when every case passes.
int runDuringRunTests(int argc, char** argv) {
  DuringRunTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "during_run_test.moc"
