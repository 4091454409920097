/*
 * Qt Test cases for the dialog that a browse opens: its fields filled from the chosen path,
 * refilled on a second browse, its fixed size and tab order, its masked passwords, the sa row that
 * only direct mode shows, its check messages, Cancel, and a run request that finds the dialog not
 * yet filled. Each case builds a fresh WindowFixture, drives the window through it and finds the
 * dialog's controls by object name. Message boxes are not shown but recorded in the fixture's
 * prompter, so a case can count them and read their text, icon and title.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/window_fixture.h"
#include "dialogs/prompter.h"
#include "dialogs/twips.h"

using lumbrel::MessageIcon;
using lumbrel::app::twipsToPx;
using lumbrel::testing::WindowFixture;

class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  // The database name is the file name up to its first dot, with round and square brackets and
  // blanks removed. For example, "Sales(2004).mdb" becomes "Sales2004", "my.old.mdb" becomes "my",
  // and "shop" has no dot, so it is kept whole.
  void defaultsFromAChosenPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("database");
    QTest::newRow("brackets of a year")
        << QStringLiteral("C:\\x\\Sales(2004).mdb") << QStringLiteral("Sales2004");
    QTest::newRow("first dot ends the name")
        << QStringLiteral("/data/my.old.mdb") << QStringLiteral("my");
    QTest::newRow("blank removed")
        << QStringLiteral("D:\\data\\my shop.mdb") << QStringLiteral("myshop");
    QTest::newRow("square brackets removed")
        << QStringLiteral("/data/[my db].mdb") << QStringLiteral("mydb");
    QTest::newRow("no dot") << QStringLiteral("/data/shop") << QStringLiteral("shop");
  }
  // Text2 is always the database name plus "_login", so "my shop.mdb" fills in "myshop" and
  // "myshop_login". Both password boxes start empty.
  void defaultsFromAChosenPath() {
    QFETCH(QString, path);
    QFETCH(QString, database);
    WindowFixture f;
    f.browse(path.toStdString());
    QCOMPARE(f.dialogControl<QLineEdit>("Text1")->text(), database);
    QCOMPARE(f.dialogControl<QLineEdit>("Text2")->text(), database + QStringLiteral("_login"));
    QCOMPARE(f.dialogControl<QLineEdit>("Text3")->text(), QString());
    QCOMPARE(f.dialogControl<QLineEdit>("Text4")->text(), QString());
  }

  // A browse while the dialog is open overwrites what was typed. After "typed" and "secret",
  // browsing to b.mdb leaves "b", "b_login" and an empty password.
  void choosingAgainRefillsAnOpenDialog() {
    WindowFixture f;
    f.browse("/data/a.mdb");
    f.type("Text1", "typed");
    f.type("Text3", "secret");
    f.browse("/data/b.mdb");
    QCOMPARE(f.dialogControl<QLineEdit>("Text1")->text(), QStringLiteral("b"));
    QCOMPARE(f.dialogControl<QLineEdit>("Text2")->text(), QStringLiteral("b_login"));
    QCOMPARE(f.dialogControl<QLineEdit>("Text3")->text(), QString());
  }

  // The title and the Label5 caption are compared as exact UTF-8 text, so any change to them must
  // be made here too.
  void layoutAndMaskedPasswords() {
    WindowFixture f;
    f.browse("/data/shop.mdb");
    QDialog* dialog = f.window.loadedDialog();
    QCOMPARE(dialog->windowTitle(), QString::fromUtf8("请输入要生成的SQL库必要信息"));
    // Equal minimum and maximum sizes make the dialog fixed-size. Its size is 6345 by 2295 twips,
    // converted with twipsToPx on the dialog itself, so the check holds at any screen scaling.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QCOMPARE(dialog->size(), QSize(twipsToPx(dialog, 6345), twipsToPx(dialog, 2295)));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));
    const char* order[] = {"OKButton", "CancelButton", "Text1", "Text2", "Text3", "Text4"};
    // Each control must name the next one in the tab chain. The loop stops one short of the end
    // because Text4 has no successor to check.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
      QCOMPARE(lumbrel::testing::nextInTabOrder(f.dialogControl<QWidget>(order[i])),
               QString::fromLatin1(order[i + 1]));
    }
    // The two passwords are never shown, nor copied out of their boxes.
    QCOMPARE(f.dialogControl<QLineEdit>("Text3")->echoMode(), QLineEdit::Password);
    QCOMPARE(f.dialogControl<QLineEdit>("Text4")->echoMode(), QLineEdit::Password);
    // Text1, the database name, is echoed normally, unlike the two password boxes.
    QCOMPARE(f.dialogControl<QLineEdit>("Text1")->echoMode(), QLineEdit::Normal);
    QCOMPARE(f.dialogControl<QLabel>("Label5")->text(), QString::fromUtf8("SQL sa 帐号密码："));
  }

  // Text4 and Label5 make up the sa password row, and it stays hidden in the default mode.
  void saRowOnlyInDirectMode() {
    WindowFixture f;
    f.browse("/data/shop.mdb");
    QVERIFY(!f.dialogControl<QWidget>("Text4")->isVisible());
    QVERIFY(!f.dialogControl<QWidget>("Label5")->isVisible());
    // A change of mode shows the row only at the next browse or run request.
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    // Checking Option1_2 alone leaves the row hidden; only the second browse shows it.
    QVERIFY(!f.dialogControl<QWidget>("Text4")->isVisible());
    f.browse("/data/shop.mdb");
    QVERIFY(f.dialogControl<QWidget>("Text4")->isVisible());
    QVERIFY(f.dialogControl<QWidget>("Label5")->isVisible());
  }

  // The box goes under the app's title and the dialog stays up. GetInput stays empty, so nothing
  // is passed on to a run.
  void emptyFieldsGiveOneBox() {
    WindowFixture f;
    f.browse("/data/shop.mdb");
    f.click("OKButton");  // the login password is empty
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QCOMPARE(f.prompter.boxes[0].text,
             std::string("要创建导入的ＳＱＬ数据库名称密码必须填写\r\n请 填 写 完 整 !"));
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::Exclamation);
    QCOMPARE(f.prompter.boxes[0].title, std::string(lumbrel::app::kAppTitle));
    QVERIFY(f.window.loadedDialog()->isVisible());
    QCOMPARE(f.text("GetInput"), std::string());
  }

  // Each row sets the mode, the login and the password. The expected text joins the message lines
  // in a fixed order: sa missing, bad login, bad password, each ending in CR LF. A quote, a colon,
  // a blank and a semicolon each count as a bad character.
  void badCharactersGiveOneBoxWithLinesInOrder_data() {
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    const QString sa = QString::fromUtf8("要直接导入SQL数据库sa管理密码必须填写\r\n");
    const QString badLogin = QString::fromUtf8("要生成的SQL数据库登陆名称含不合法字符\r\n");
    const QString badPassword = QString::fromUtf8("要生成的SQL数据库登陆密码含不合法字符\r\n");
    // In direct mode Text4 is never typed into, so the sa line always comes first here.
    QTest::newRow("sa missing, quote in login")
        << true << QStringLiteral("o'brien") << QStringLiteral("pw") << sa + badLogin;
    QTest::newRow("blank in password")
        << false << QStringLiteral("shop_login") << QStringLiteral("a b") << badPassword;
    QTest::newRow("all three") << true << QStringLiteral("a:b") << QStringLiteral("p;w")
                               << sa + badLogin + badPassword;
  }
  void badCharactersGiveOneBoxWithLinesInOrder() {
    QFETCH(bool, direct);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    WindowFixture f;
    // The mode is set before the browse because, as saRowOnlyInDirectMode shows, the browse
    // decides whether the sa row is shown.
    f.control<QRadioButton>(direct ? "Option1_2" : "Option1_0")->setChecked(true);
    f.browse("/data/shop.mdb");
    f.type("Text2", login.toStdString());
    f.type("Text3", password.toStdString());
    f.click("OKButton");
    // However many problems are found, they share one box.
    QCOMPARE(f.prompter.boxes.size(), size_t{1});
    QCOMPARE(QString::fromStdString(f.prompter.boxes[0].text), expected);
    QCOMPARE(f.prompter.boxes[0].icon, MessageIcon::Exclamation);
    QVERIFY(f.window.loadedDialog()->isVisible());
    QCOMPARE(f.text("GetInput"), std::string());
  }

  // Cancel hides the dialog but does not unload it. loadedDialog stays non-null, the typed values
  // survive, and no box appears.
  void cancelHidesAndKeepsTheValues() {
    WindowFixture f;
    f.browse("/data/shop.mdb");
    f.type("Text1", "other");
    f.type("Text3", "pw");
    f.click("CancelButton");
    QVERIFY(f.window.loadedDialog() != nullptr);
    QVERIFY(!f.window.loadedDialog()->isVisible());
    QCOMPARE(f.dialogControl<QLineEdit>("Text1")->text(), QStringLiteral("other"));
    QCOMPARE(f.dialogControl<QLineEdit>("Text3")->text(), QStringLiteral("pw"));
    QVERIFY(f.prompter.boxes.empty());
  }

  // Command2 in direct mode, with a path set but no dialog yet, opens the dialog instead of
  // running. The dialog shows the sa row and fills in "shop" from the path, and no box appears.
  void incompleteRequestShowsTheDialog() {
    WindowFixture f;
    f.control<QLineEdit>("Text1")->setText(QStringLiteral("/data/shop.mdb"));
    f.control<QRadioButton>("Option1_2")->setChecked(true);
    f.click("Command2");
    QVERIFY(f.window.loadedDialog() != nullptr);
    QVERIFY(f.window.loadedDialog()->isVisible());
    QVERIFY(f.dialogControl<QWidget>("Text4")->isVisible());
    QCOMPARE(f.dialogControl<QLineEdit>("Text1")->text(), QStringLiteral("shop"));
    QVERIFY(f.prompter.boxes.empty());
  }
};

// Called from the shared test main; qExec returns 0 only when every case passes.
int runDialogTests(int argc, char** argv) {
  DialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dialog_test.moc"
