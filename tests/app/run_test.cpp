#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/prompter.h"
#include "app/window_fixture.h"

using lumbrel::Answer;
using lumbrel::MessageIcon;
using lumbrel::testing::fixture;
using lumbrel::testing::WindowFixture;

namespace {

// Chooses the file, completes the details dialog and presses its OK button.
void requestRun(WindowFixture& f, const std::string& path, const std::string& database = "",
                const std::string& login = "", const std::string& sa = "") {
  f.browse(path);
  if (!database.empty()) {
    f.type("Text1", database);
  }
  if (!login.empty()) {
    f.type("Text2", login);
  }
  f.type("Text3", "Login9pw");
  f.type("Text4", sa);
  f.click("OKButton");
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

}  // namespace

class RunTest : public QObject {
  Q_OBJECT

 private slots:
  void refusedRequests_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("message");
    QTest::newRow("Master") << QStringLiteral("Master") << QString()
                            << QString::fromUtf8("Master是系统库不能被使用");
    QTest::newRow("TEMPDB") << QStringLiteral("TEMPDB") << QString()
                            << QString::fromUtf8("TEMPDB是系统库不能被使用");
    QTest::newRow("login SA") << QString() << QStringLiteral("SA")
                              << QString::fromUtf8("login名不能使用sa");
    QTest::newRow("login s a") << QString() << QStringLiteral("s a")
                               << QString::fromUtf8("login名不能使用sa");
  }
  void refusedRequests() {
    QFETCH(QString, database);
    QFETCH(QString, login);
    QFETCH(QString, message);
    WindowFixture f;
    requestRun(f, "/nowhere/shop.mdb", database.toStdString(), login.toStdString());
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QCOMPARE(QString::fromStdString(f.prompter.boxes[0].text), message);
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::Exclamation);
    QCOMPARE(f.prompter.boxes[0].title, std::string(lumbrel::app::kAppTitle));
    QVERIFY(f.window.loadedDialog() == nullptr);  // unloaded after a refusal too
    QVERIFY(!f.control<QWidget>("Text2")->isVisible());
    QVERIFY(!f.control<QWidget>("CmdSaveAs")->isVisible());
  }

  void withoutTablesOptionNothingRuns() {
    WindowFixture f;
    f.browse(fixture("real/nwind.mdb"));
    f.type("Text3", "pw");
    f.control<QCheckBox>("Check1")->click();
    f.control<QLineEdit>("Text1")->setText(QString::fromStdString(fixture("real/nwind.mdb")));
    f.click("Command2");
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QCOMPARE(f.prompter.boxes[0].text, std::string("必须选取表才能编写脚本或导入数据"));
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::Information);
    QVERIFY(!f.control<QWidget>("Text2")->isVisible());
  }

  void openFailureAndTwoRequestsInARow() {
    WindowFixture f;
    requestRun(f, "/nowhere/missing.mdb");
    QCOMPARE(f.text("GetInput"), std::string("1"));
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(f.prompter.boxes[0].text.starts_with("数据库打开失败,错误为:"));
    QVERIFY(f.prompter.boxes[0].text.size() > std::string("数据库打开失败,错误为:").size());
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::None);
    QVERIFY(f.window.loadedDialog() == nullptr);

    // The next request finds fresh defaults without a password: the dialog shows again.
    f.click("Command2");
    QVERIFY(f.window.loadedDialog() != nullptr && f.window.loadedDialog()->isVisible());
    QCOMPARE(f.dialogControl<QLineEdit>("Text1")->text(), QStringLiteral("missing"));
    QCOMPARE(f.dialogControl<QLineEdit>("Text3")->text(), QString());
    f.type("Text3", "pw");
    f.click("OKButton");
    QCOMPARE(f.text("GetInput"), std::string());  // toggled back: a change all the same
    QCOMPARE(f.prompter.boxes.size(), size_t{2});
  }

  void wholeSqlRunOnNwind() {
    WindowFixture f;
    const std::string path = fixture("real/nwind.mdb");
    requestRun(f, path);
    QCOMPARE(f.window.windowHeightTwips(), 7815);
    auto* text2 = f.control<QPlainTextEdit>("Text2");
    QVERIFY(text2->isVisible());
    const std::string script = f.window.log();
    QVERIFY(script.starts_with("Create Database [nwind]\r\n go\r\nuse [nwind]\r\n go\r\n"));
    QVERIFY(script.find("CREATE TABLE [dbo].[Customers]") != std::string::npos ||
            script.find("[Customers]") != std::string::npos);
    QVERIFY(script.find("--连接字串:CONNstr=") != std::string::npos);
    QCOMPARE(f.control<QLabel>("Label1")->text(),
             QString::fromStdString(path + "的SQL脚本编写完成"));
    QVERIFY(f.control<QWidget>("Label1")->isVisible());
    QCOMPARE(f.text("Text3"), path + ".Sql");
    QVERIFY(f.control<QWidget>("CmdSaveAs")->isVisible());
    QCOMPARE(f.window.progressWidth(), 6375);
    QVERIFY(f.window.loadedDialog() == nullptr);
    QVERIFY(f.prompter.boxes.empty());

    // Two runs in a row: the second request shows the dialog again, and no run starts.
    f.click("Command2");
    QVERIFY(f.window.loadedDialog() != nullptr && f.window.loadedDialog()->isVisible());
    QCOMPARE(f.window.windowHeightTwips(), 7815);
  }

  void emptySourceCancelled() {
    WindowFixture f;
    f.prompter.answers.push_back(Answer::Cancel);
    requestRun(f, fixture("real/emptyV2000.mdb"));
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QCOMPARE(f.prompter.boxes[0].text, std::string("没有找到表,要生成建空数据库的Sql脚本吗?"));
    QCOMPARE(f.prompter.boxes[0].title, std::string("Tessaly2.0 Orvane提示"));
    QCOMPARE(f.prompter.boxes[0].buttons, lumbrel::app::Buttons::OkCancel);
    QCOMPARE(f.window.windowHeightTwips(), 4110);
    QVERIFY(!f.control<QWidget>("Text2")->isVisible());
    QVERIFY(!f.control<QWidget>("CmdSaveAs")->isVisible());
  }

  void directRunKeepsThePasswordsOutOfSight() {
    WindowFixture f;
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    const std::string path = fixture("real/indexTestV2000.mdb");
    requestRun(f, path, "", "", "Sa9Secret");
    const std::string log = f.window.log();
    QVERIFY(log.starts_with("连接SQL数据库Master\r\n"));
    QVERIFY(log.ends_with(path + "导入SQL服务器完成\r\n"));
    QCOMPARE(f.control<QLabel>("Label1")->text(),
             QString::fromStdString(path + "导入SQL服务器完成"));
    QCOMPARE(f.text("Text3"), path + ".Txt");
    QCOMPARE(f.window.windowHeightTwips(), 7815);
    QCOMPARE(f.lastConnection.lastPassword, std::string("Sa9Secret"));
    QVERIFY(!f.lastConnection.isOpen);
    for (const std::string secret : {"Sa9Secret"}) {
      QVERIFY(log.find(secret) == std::string::npos);
      QVERIFY(f.control<QLabel>("Label1")->text().toStdString().find(secret) ==
              std::string::npos);
      for (const auto& box : f.prompter.boxes) {
        QVERIFY(box.text.find(secret) == std::string::npos);
      }
    }
  }

  void directRunFailureIsReported() {
    WindowFixture f;
    f.prepareConnection = [](lumbrel::testing::RecordingConnection& c) {
      c.failOpen = true;
      c.openFailure = "login failed for sa";
    };
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    requestRun(f, fixture("real/indexTestV2000.mdb"), "", "", "wrong");
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(f.prompter.boxes[0].text.find("login failed for sa") != std::string::npos);
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::Exclamation);
    QCOMPARE(f.window.windowHeightTwips(), 4410);
    QVERIFY(!f.control<QWidget>("Text2")->isVisible());
    QVERIFY(!f.control<QWidget>("CmdSaveAs")->isVisible());
  }

  void savingReplacesALongerFileInGb2312() {
    WindowFixture f;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("shop.mdb.Sql"));
    writeFile(file, QByteArray(200, 'x'));
    f.window.setLog("中文\r\nab");
    f.window.setProposedFileName(file.toStdString());
    f.window.setStatus("before");
    f.prompter.files.push_back(file.toStdString());
    f.window.setSaveVisible(true);
    f.click("CmdSaveAs");
    QCOMPARE(f.prompter.saveDialogs.size(), size_t{1});
    QCOMPARE(f.prompter.saveDialogs[0].proposed, file.toStdString());
    QCOMPARE(f.prompter.saveDialogs[0].filter,
             std::string("Access数据库(*.sql)|*.sql|所有文件(*.*)|*.*"));
    QCOMPARE(readAll(file), QByteArray("\xD6\xD0\xCE\xC4\r\nab"));
    auto* label1 = f.control<QLabel>("Label1");
    QCOMPARE(label1->text(), QString::fromUtf8("编写结果成功保存为") + file);
    QVERIFY(label1->font().bold());
    QCOMPARE(label1->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QVERIFY(f.prompter.boxes.empty());
  }

  void savingFiltersFollowTheSelectedMode() {
    WindowFixture f;
    f.window.setProposedFileName("/data/shop.mdb.Sql");
    f.window.setSaveVisible(true);
    f.control<QRadioButton>("Option1_1")->setChecked(true);
    f.click("CmdSaveAs");  // cancelled: nothing written, nothing said
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    f.click("CmdSaveAs");
    QCOMPARE(f.prompter.saveDialogs.size(), size_t{2});
    QCOMPARE(f.prompter.saveDialogs[0].filter,
             std::string("Active Server Pages(*.asp)|*.asp|所有文件(*.*)|*.*"));
    QCOMPARE(f.prompter.saveDialogs[1].filter,
             std::string("文本文件(*.txt)|*.txt|所有文件(*.*)|*.*"));
    QCOMPARE(f.prompter.saveDialogs[1].proposed, std::string("/data/shop.mdb.Sql"));
    QVERIFY(f.prompter.boxes.empty());
  }

  void textGb2312CannotHoldAsksForUtf8() {
    WindowFixture f;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("n.mdb.Sql"));
    writeFile(file, QByteArray("old"));
    f.window.setLog("--[Umsätze]:\r\n");
    f.window.setSaveVisible(true);

    f.prompter.files.push_back(file.toStdString());
    f.prompter.answers.push_back(Answer::No);
    f.click("CmdSaveAs");
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(f.prompter.boxes[0].text.find("ä") != std::string::npos);
    QVERIFY(f.prompter.boxes[0].text.find("UTF-8") != std::string::npos);
    QCOMPARE(f.prompter.boxes[0].buttons, lumbrel::app::Buttons::YesNo);
    QCOMPARE(readAll(file), QByteArray("old"));

    f.prompter.files.push_back(file.toStdString());
    f.prompter.answers.push_back(Answer::Yes);
    f.click("CmdSaveAs");
    QCOMPARE(readAll(file), QByteArray("\xEF\xBB\xBF--[Ums\xC3\xA4tze]:\r\n"));
    QCOMPARE(f.control<QLabel>("Label1")->text(), QString::fromUtf8("编写结果成功保存为") + file);
  }

  void aFileThatCannotBeWrittenIsReported() {
    WindowFixture f;
    QTemporaryDir folder;
    const std::string file = folder.filePath(QStringLiteral("no/such/folder/x.Sql")).toStdString();
    f.window.setLog("text");
    f.window.setStatus("before");
    f.window.setSaveVisible(true);
    f.prompter.files.push_back(file);
    f.click("CmdSaveAs");
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QVERIFY(f.prompter.boxes[0].text.starts_with("保存失败: "));
    QCOMPARE(f.control<QLabel>("Label1")->text(), QStringLiteral("before"));
  }
};

int runRunTests(int argc, char** argv) {
  RunTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "run_test.moc"
