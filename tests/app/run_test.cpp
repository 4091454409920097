/*
 * Qt tests that drive the main window the way a user would, each on a fresh WindowFixture: a shown
 * window, a ScriptedPrompter that records every message box, and a RecordingConnection for direct
 * runs. Each slot picks a mode by checking Option1_1 or Option1_2, then calls requestRun, which
 * browses to the file, fills the details dialog and presses OK. The run is synchronous, so
 * afterwards the slot reads the window's log, labels, text boxes, height and the recorded boxes.
 * PaintCounter observes painting during that one call, and runRunTests hands the whole class to
 * QTest.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>

#include "app/window_fixture.h"
#include "dialogs/prompter.h"

using lumbrel::Answer;
using lumbrel::MessageIcon;
using lumbrel::testing::fixture;
using lumbrel::testing::WindowFixture;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Raised only by eventFilter; any value above zero means at least one paint reached the watched
  // widget.
  int paints = 0;

 protected:
  // Counts paint events but does not consume them.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
    }
    // The base QObject filter returns false, so the paint still reaches the widget; returning true
    // here would swallow it and blank the label.
    return QObject::eventFilter(watched, event);
  }
};

// QTest runs each private slot as its own case; the moc include at the end of the file supplies
// Q_OBJECT's code.
class RunTest : public QObject {
  Q_OBJECT

 private slots:
  void openFailureAndTwoRequestsInARow() {
    WindowFixture f;
    // The path does not exist, so opening fails: GetInput reads "1", one box holds the failure
    // prefix, and no dialog stays loaded.
    f.requestRun("/nowhere/missing.mdb");
    QCOMPARE(f.text("GetInput"), std::string("1"));
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(f.prompter.boxes[0].text.starts_with("数据库打开失败,错误为:"));
    // Being longer than the prefix proves that a reason follows it, not just the fixed words.
    QVERIFY(f.prompter.boxes[0].text.size() > std::string("数据库打开失败,错误为:").size());
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::None);
    QVERIFY(f.window.loadedDialog() == nullptr);

    // The next request finds fresh defaults without a password: the dialog shows again.
    f.click("Command2");
    // The dialog proposes the database name from the file's stem ("missing" from
    // /nowhere/missing.mdb) and leaves the login password empty.
    QVERIFY(f.window.loadedDialog() != nullptr && f.window.loadedDialog()->isVisible());
    QCOMPARE(f.dialogControl<QLineEdit>("Text1")->text(), QStringLiteral("missing"));
    QCOMPARE(f.dialogControl<QLineEdit>("Text3")->text(), QString());
    f.type("Text3", "pw");
    f.click("OKButton");
    QCOMPARE(f.text("GetInput"), std::string());  // toggled back: a change all the same
    // The second request fails to open the file as well, which adds a second box.
    QCOMPARE(f.prompter.boxes.size(), size_t{2});
  }

  void wholeSqlRunOnNwind() {
    WindowFixture f;
    const std::string path = fixture("real/nwind.mdb");
    f.requestRun(path);
    QCOMPARE(f.window.windowHeightTwips(), 7815);
    auto* text2 = f.control<QPlainTextEdit>("Text2");
    QVERIFY(text2->isVisible());
    // The log holds the whole generated script; the checks sample its head, a table heading, a
    // CREATE TABLE and the closing connection-string comment.
    const std::string script = f.window.log();
    QVERIFY(script.starts_with("Create Database [nwind]\r\n go\r\nuse [nwind]\r\n go\r\n"));
    QVERIFY(script.find("--[Customers]:\r\n") != std::string::npos);
    QVERIFY(script.find("CREATE TABLE [dbo].[Customers] (") != std::string::npos);
    QVERIFY(script.find("--连接字串:CONNstr=") != std::string::npos);
    QCOMPARE(f.control<QLabel>("Label1")->text(),
             QString::fromStdString(path + "的SQL脚本编写完成"));
    QVERIFY(f.control<QWidget>("Label1")->isVisible());
    // The proposed save name is the source path with ".Sql" appended.
    QCOMPARE(f.text("Text3"), path + ".Sql");
    QVERIFY(f.control<QWidget>("CmdSaveAs")->isVisible());
    QCOMPARE(f.window.progressWidth(), 6375);
    QVERIFY(f.window.loadedDialog() == nullptr);
    // A successful script run shows no message box at all.
    QVERIFY(f.prompter.boxes.empty());

    // Two runs in a row: the second request shows the dialog again, and no run starts.
    f.click("Command2");
    QVERIFY(f.window.loadedDialog() != nullptr && f.window.loadedDialog()->isVisible());
    QCOMPARE(f.window.windowHeightTwips(), 7815);
  }

  void emptySourceCancelled() {
    WindowFixture f;
    // Cancel is queued because an unscripted OK/Cancel box answers Ok, which would let the
    // empty-database script be written.
    f.prompter.answers.push_back(Answer::Cancel);
    f.requestRun(fixture("real/emptyV2000.mdb"));
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QCOMPARE(f.prompter.boxes[0].text, std::string("没有找到表,要生成建空数据库的Sql脚本吗?"));
    QCOMPARE(f.prompter.boxes[0].title, std::string("Tessaly2.0 Orvane提示"));
    QCOMPARE(f.prompter.boxes[0].buttons, lumbrel::app::Buttons::OkCancel);
    // After Cancel the window keeps its shorter height, and the result text and save button stay
    // hidden.
    QCOMPARE(f.window.windowHeightTwips(), 4110);
    QVERIFY(!f.control<QWidget>("Text2")->isVisible());
    QVERIFY(!f.control<QWidget>("CmdSaveAs")->isVisible());
  }

  void directRunKeepsThePasswordsOutOfSight() {
    WindowFixture f;
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    const std::string path = fixture("real/indexTestV2000.mdb");
    PaintCounter counter;
    // The filter is installed before the run so that paints made during the synchronous call are
    // counted.
    f.control<QWidget>("Label1")->installEventFilter(&counter);
    // The fourth argument is the sa password; requestRun always types Login9pw as the login
    // password.
    f.requestRun(path, "", "", "Sa9Secret");
    // The run is one synchronous call, yet the status line was painted while it went on.
    QVERIFY(counter.paints > 0);
    const std::string log = f.window.log();
    QVERIFY(log.starts_with("连接SQL数据库Master\r\n"));
    QVERIFY(log.ends_with(path + "导入SQL服务器完成\r\n"));
    QCOMPARE(f.control<QLabel>("Label1")->text(),
             QString::fromStdString(path + "导入SQL服务器完成"));
    QCOMPARE(f.text("Text3"), path + ".Txt");
    QCOMPARE(f.window.windowHeightTwips(), 7815);
    // The connection received the sa password and was closed by the end of the run.
    QCOMPARE(f.lastConnection.lastPassword, std::string("Sa9Secret"));
    QVERIFY(!f.lastConnection.isOpen);
    // The sa password, and the login password that requestRun types into the dialog.
    for (const std::string secret : {"Sa9Secret", "Login9pw"}) {
      // Each secret is looked for in the log, the status label and every recorded box.
      QVERIFY(log.find(secret) == std::string::npos);
      QVERIFY(f.control<QLabel>("Label1")->text().toStdString().find(secret) == std::string::npos);
      for (const auto& box : f.prompter.boxes) {
        QVERIFY(box.text.find(secret) == std::string::npos);
      }
    }
  }

  void directRunTimeOutAnsweredYesRetries() {
    WindowFixture f;
    // The hook runs when the window asks for its next connection, right after lastConnection is
    // reset, so the timeout affects only this run.
    f.prepareConnection = [](lumbrel::testing::RecordingConnection& c) {
      // The window's direct run copies the rows itself: its loads end in INSERT BULK.
      c.failOn("INSERT BULK", {.description = "timed out", .timeout = true, .times = 1});
    };
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    f.requestRun(fixture("real/indexTestV2000.mdb"), "", "", "Sa9Secret");
    // No answer is queued, so the YesNoCancel question defaults to Yes, which asks for a retry.
    QVERIFY(!f.prompter.boxes.empty());
    const auto& question = f.prompter.boxes[0];
    QVERIFY(question.text.starts_with("导入表的数据失败,执行导入表["));
    QVERIFY(question.text.ends_with("秒\r\n要重试一次吗?"));
    QCOMPARE(question.buttons, lumbrel::app::Buttons::YesNoCancel);
    QCOMPARE(question.title, std::string(lumbrel::app::kAppTitle));
    // Retried without a limit, and the run went on to its end.
    QVERIFY(std::find(f.lastConnection.timeouts.begin(), f.lastConnection.timeouts.end(), 0) !=
            f.lastConnection.timeouts.end());
    // The full height shows that the run reached its end after the retry.
    QCOMPARE(f.window.windowHeightTwips(), 7815);
  }

  void aspRunProposesItsExtension() {
    WindowFixture f;
    // With Option1_1 the run writes an ASP page instead of a script.
    f.control<QRadioButton>("Option1_1")->setChecked(true);
    const std::string path = fixture("real/indexTestV2000.mdb");
    f.requestRun(path);
    QCOMPARE(f.control<QLabel>("Label1")->text(),
             QString::fromStdString(path + "的Asp升迁代码编写完成"));
    QCOMPARE(f.text("Text3"), path + ".Asp");
    // The page closes with the ASP end tag.
    QVERIFY(f.window.log().ends_with("%>"));
    QVERIFY(f.prompter.boxes.empty());
  }

  void directRunFailureIsReported() {
    WindowFixture f;
    f.prepareConnection = [](lumbrel::testing::RecordingConnection& c) {
      // The connection refuses to open with this text, which the box must then carry.
      c.failOpen = true;
      c.openFailure = "login failed for sa";
    };
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    f.requestRun(fixture("real/indexTestV2000.mdb"), "", "", "wrong");
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(f.prompter.boxes[0].text.find("login failed for sa") != std::string::npos);
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::Exclamation);
    // A failed direct run leaves the window short, with no result text and no save button.
    QCOMPARE(f.window.windowHeightTwips(), 4410);
    QVERIFY(!f.control<QWidget>("Text2")->isVisible());
    QVERIFY(!f.control<QWidget>("CmdSaveAs")->isVisible());
  }
};

// Passes argc and argv to QTest so its command-line options apply; returns zero when every slot
// passes.
int runRunTests(int argc, char** argv) {
  RunTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "run_test.moc"
