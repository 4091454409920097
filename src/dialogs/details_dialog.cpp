/*
 * Builds the modeless details dialog that collects the new database name, the login, the login
 * password and, in direct mode, the sa password. Every widget is placed in twips from fixed
 * constants. The constructor lays out the labels and boxes, wires the two buttons, places the
 * window and fills the defaults from the host's source path. OK checks the fields and reports any
 * problem through the prompter; otherwise it hides the dialog and flips the host's hidden trigger
 * box, whose change the host takes as the signal to start the run.
 */
#include "dialogs/details_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "dialogs/char_checks.h"
#include "dialogs/prompter.h"
#include "dialogs/twips.h"
#include "script/run_control.h"

namespace lumbrel::dialogs {

namespace {

using app::placeTwips;
using app::twipsToPx;

constexpr const char* kCaption = "请输入要生成的SQL库必要信息";
constexpr int kClientWidth = 6345;
constexpr int kClientHeight = 2295;
constexpr int kBoxLeft = 2040;
constexpr int kBoxWidth = 2655;
constexpr int kBoxHeight = 270;
constexpr int kLabelLeft = 120;
constexpr int kRowHeight = 255;
constexpr const char* kCrLf = "\r\n";

// The captions are UTF-8 literals, so they are read as UTF-8 and not as Latin-1.
QString qs(const char* text) {
  return QString::fromUtf8(text);
}

}  // namespace

Dialog::Dialog(DialogHost& host, app::Prompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      host_(host),
      prompter_(prompter) {
  setObjectName(QStringLiteral("Dialog"));
  setWindowTitle(qs(kCaption));
  setModal(false);
  // The client area in twips is converted at this widget's logical DPI: at 96 DPI, 6345 by 2295
  // twips is 423 by 153 px.
  setFixedSize(twipsToPx(this, kClientWidth), twipsToPx(this, kClientHeight));

  Label4_ = new QLabel(qs(kCaption), this);
  Label4_->setObjectName(QStringLiteral("Label4"));
  placeTwips(Label4_, 360, 240, 4335, kRowHeight);

  OKButton_ = new QPushButton(qs("确定"), this);
  OKButton_->setObjectName(QStringLiteral("OKButton"));
  placeTwips(OKButton_, 4920, 1080, 1215, 375);
  CancelButton_ = new QPushButton(qs("取消"), this);
  CancelButton_->setObjectName(QStringLiteral("CancelButton"));
  placeTwips(CancelButton_, 4920, 1680, 1215, 375);

  // Rows go down in steps of 360 twips, with the sa row at 720, and each box is placed at its
  // label's top so the pair lines up.
  Label5_ = makeLabel("Label5", "SQL sa 帐号密码：", 720);
  Label1_ = makeLabel("Label1", "新建SQL数据库名：", 1080);
  Label2_ = makeLabel("Label2", "新建SQL数据库登陆：", 1440);
  Label3_ = makeLabel("Label3", "新建登陆密码：", 1800);
  Text1_ = makeBox("Text1", 1080, false);
  Text2_ = makeBox("Text2", 1440, false);
  Text3_ = makeBox("Text3", 1800, true);
  Text4_ = makeBox("Text4", 720, true);

  // Tab order runs from the buttons through the four boxes, with the sa box last.
  setTabOrder(OKButton_, CancelButton_);
  setTabOrder(CancelButton_, Text1_);
  setTabOrder(Text1_, Text2_);
  setTabOrder(Text2_, Text3_);
  setTabOrder(Text3_, Text4_);

  connect(OKButton_, &QPushButton::clicked, this, &Dialog::OKButton_Click);
  connect(CancelButton_, &QPushButton::clicked, this, &Dialog::CancelButton_Click);

  // Centred across the screen and a third of the free height from its top.
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->geometry();
    // On a 1920 by 1080 screen, a 423 by 153 dialog lands at x 748 and y 309.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 3);
  }
  fillDefaults();
  // The sa row follows the host's mode as it stands when the dialog is made; setSaRowVisible can
  // change it later.
  setSaRowVisible(host_.directModeSelected());
}

QLabel* Dialog::makeLabel(const char* name, const char* caption, int top) {
  auto* label = new QLabel(qs(caption), this);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Each label spans from the left margin to the boxes, 120 to 2040 twips, and is right-aligned so
  // its text ends next to its box.
  placeTwips(label, kLabelLeft, top, kBoxLeft - kLabelLeft, kRowHeight);
  return label;
}

QLineEdit* Dialog::makeBox(const char* name, int top, bool masked) {
  auto* box = new QLineEdit(this);
  box->setObjectName(QString::fromLatin1(name));
  placeTwips(box, kBoxLeft, top, kBoxWidth, kBoxHeight);
  if (masked) {
    // Password mode also refuses copying the text out and keeps it from input methods.
    box->setEchoMode(QLineEdit::Password);
    // 42 is the ASCII code of '*', which is shown for each masked character.
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  }
  return box;
}

void Dialog::fillDefaults() {
  Text1_->setText(QString::fromStdString(defaultDatabaseName(host_.sourcePathText())));
  // The login default is derived from the database name just set, not from the path directly.
  Text2_->setText(QString::fromStdString(defaultLoginName(Text1_->text().toStdString())));
  Text3_->clear();
  Text4_->clear();
}

void Dialog::setSaRowVisible(bool visible) {
  Label5_->setVisible(visible);
  Text4_->setVisible(visible);
}

std::string Dialog::databaseName() const {
  return Text1_->text().toStdString();
}
std::string Dialog::loginName() const {
  return Text2_->text().toStdString();
}
std::string Dialog::loginPassword() const {
  return Text3_->text().toStdString();
}
std::string Dialog::saPassword() const {
  return Text4_->text().toStdString();
}

void Dialog::OKButton_Click() {
  QLineEdit* getInput = host_.getInputBox();
  // Read before the checks because the trigger is flipped against its state at this moment, empty
  // to "1" and "1" to empty, so each accepted OK changes it.
  const bool triggerWasEmpty = getInput->text().isEmpty();
  // The three boxes are required in either mode, and this message alone ends the check, before any
  // character test.
  if (Text1_->text().isEmpty() || Text2_->text().isEmpty() || Text3_->text().isEmpty()) {
    prompter_.message(
        std::string("要创建导入的ＳＱＬ数据库名称密码必须填写") + kCrLf + "请 填 写 完 整 !",
        app::kAppTitle, MessageIcon::Exclamation, app::Buttons::Ok);
    return;
  }
  std::string problems;
  // The sa password is required only in direct mode, and its message is gathered with the
  // character problems so that all of them show in one box.
  if (host_.directModeSelected() && Text4_->text().isEmpty()) {
    problems += std::string("要直接导入SQL数据库sa管理密码必须填写") + kCrLf;
  }
  // The second check is on the login password, as its message says: run control would
  // otherwise drop quotes and blanks from it without a word.
  problems += loginDetailsProblems(loginName(), loginPassword());
  if (!problems.empty()) {
    prompter_.message(problems, app::kAppTitle, MessageIcon::Exclamation, app::Buttons::Ok);
    return;
  }
  // The dialog is hidden before the trigger changes, since that change is what the host acts on.
  hide();
  getInput->setText(triggerWasEmpty ? QStringLiteral("1") : QString());
}

void Dialog::CancelButton_Click() {
  // Cancel only hides the dialog: the boxes keep what was typed and the trigger is left as it is.
  hide();
}

}  // namespace lumbrel::dialogs
