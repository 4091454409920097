/*
 * Qt Test cases for what a run request checks before it runs, and for saving the result. System
 * database names and the login sa, in any letter case, are refused with one exclamation box, and
 * the dialog is unloaded. With the tables option off, an information box appears and nothing runs.
 * Saving goes through CmdSaveAs and the prompter's scripted file names and answers. The cases
 * cover the file filter for each mode, writing in GB2312, asking before falling back to UTF-8 with
 * a byte order mark, reporting a failed write, and the status line's saved style, which the next
 * run resets.
 */
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/window_fixture.h"
#include "dialogs/prompter.h"

using lumbrel::Answer;
using lumbrel::MessageIcon;
using lumbrel::testing::fixture;
using lumbrel::testing::WindowFixture;

namespace {

// Returns a marker when the file cannot be opened, so a comparison fails and shows it instead of
// matching empty content.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failing QVERIFY returns only from this helper, not from the calling test. The QFile destructor
// closes and flushes the file.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

}  // namespace

class RequestTest : public QObject {
  Q_OBJECT

 private slots:
  // Names are matched without regard to case, so "Master", "TEMPDB", "SA" and "Sa" are all
  // refused. The message repeats the database name as typed.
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
    QTest::newRow("login Sa") << QString() << QStringLiteral("Sa")
                              << QString::fromUtf8("login名不能使用sa");
  }
  void refusedRequests() {
    QFETCH(QString, database);
    QFETCH(QString, login);
    QFETCH(QString, message);
    WindowFixture f;
    // The path does not exist, so the refusal must come before any attempt to open the source.
    f.requestRun("/nowhere/shop.mdb", database.toStdString(), login.toStdString());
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
    // Typing a path enables OK again, though the tables option is off.
    f.control<QLineEdit>("Text1")->clear();
    f.control<QLineEdit>("Text1")->setText(QString::fromStdString(fixture("real/nwind.mdb")));
    // Check1 is off, so the request stops with an information box and no result area appears.
    f.click("Command2");
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QCOMPARE(f.prompter.boxes[0].text, std::string("必须选取表才能编写脚本或导入数据"));
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::Information);
    QVERIFY(!f.control<QWidget>("Text2")->isVisible());
  }

  void savingReplacesALongerFileInGb2312() {
    WindowFixture f;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("shop.mdb.Sql"));
    // The 200-byte old file must be truncated. The check expects exactly the log's 8 GB2312 bytes,
    // with nothing left of the x's.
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
    // After a successful save the status names the file in bold green, and no box appears.
    QCOMPARE(label1->text(), QString::fromUtf8("编写结果成功保存为") + file);
    QVERIFY(label1->font().bold());
    QCOMPARE(label1->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QVERIFY(f.prompter.boxes.empty());
  }

  void aNewRunDropsTheSavedStyleAndTheStatusShowsWhole() {
    WindowFixture f;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.Sql"));
    f.window.setLog("ab");
    f.prompter.files.push_back(file.toStdString());
    f.window.setSaveVisible(true);
    f.click("CmdSaveAs");
    auto* label1 = f.control<QLabel>("Label1");
    QVERIFY(label1->font().bold());
    // A long status is cut at the line's width: its tool tip holds the whole of it.
    QCOMPARE(label1->toolTip(), QString::fromUtf8("编写结果成功保存为") + file);

    const std::string path = fixture("real/indexTestV2000.mdb");
    // A new run restores normal weight and the window's text colour, and the status text and its
    // tool tip are set together.
    f.requestRun(path);
    QCOMPARE(label1->text(), QString::fromStdString(path + "的SQL脚本编写完成"));
    QCOMPARE(label1->toolTip(), label1->text());
    QVERIFY(!label1->font().bold());
    QCOMPARE(label1->palette().color(QPalette::WindowText),
             f.window.palette().color(QPalette::WindowText));
  }

  // The save filter follows the mode: Option1_1 gives .asp and Option1_2 gives .txt, while
  // savingReplacesALongerFileInGb2312 shows .sql for the default mode. Both dialogs propose the
  // same name. No file name is scripted, so nothing is written.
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

  // A log that GB2312 cannot hold raises a Yes/No box naming the character and UTF-8. No leaves
  // the old file untouched; Yes writes UTF-8 with a leading byte order mark and reports the save
  // in the status.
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

  void savedTextIsTheTextShown() {
    WindowFixture f;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("t.Sql"));
    // A no-break space in a name stays one; line breaks come back as CR LF.
    f.window.setLog("[a\u00A0b]\r\nx\r\n");
    f.window.setSaveVisible(true);
    f.prompter.files.push_back(file.toStdString());
    // The no-break space forces the UTF-8 question, and Yes keeps that space as it is, not turned
    // into a blank.
    f.prompter.answers.push_back(Answer::Yes);  // GB2312 has no no-break space
    f.click("CmdSaveAs");
    QCOMPARE(readAll(file), QByteArray("\xEF\xBB\xBF[a\xC2\xA0"
                                       "b]\r\nx\r\n"));
  }

  // The path lies under folders that do not exist, so the write fails. One box starting "保存失败: "
  // reports it, and the status keeps its old text.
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

// Called from the shared test main; qExec returns 0 only when every case passes.
int runRequestTests(int argc, char** argv) {
  RequestTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "request_test.moc"
