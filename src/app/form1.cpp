#include "app/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "app/banner.h"
#include "app/qt_prompter.h"
#include "dialogs/prompter.h"
#include "dialogs/twips.h"

namespace lumbrel::app {

namespace {

constexpr const char* kCaption = "Tessaly2.0 /Lumbrel脚本编写器V1.05（build2004-11-20）";
constexpr int kDesignWidth = 8660;
constexpr int kDesignHeight = 7815;
constexpr int kStartHeight = 4110;
constexpr int kMinWidth = 8660;
constexpr int kMinHeight = 1600;
constexpr int kText2Left = 240;
constexpr int kText2Top = 4200;
constexpr int kText2WidthMargin = 690;
constexpr int kText2HeightMargin = 4395;
constexpr int kPaintIntervalMs = 30;

QString qs(const char* text) {
  return QString::fromUtf8(text);
}

template <typename Control>
Control* make(QWidget* parent, const char* name, const char* caption, const char* tip) {
  auto* control = new Control(qs(caption), parent);
  control->setObjectName(QString::fromLatin1(name));
  if (tip != nullptr) {
    control->setToolTip(qs(tip));
  }
  return control;
}

// Trims blanks only, as the window's emptiness tests do.
bool blankOnly(const QString& text) {
  for (const QChar c : text) {
    if (c != u' ') {
      return false;
    }
  }
  return true;
}

}  // namespace

Form1::Form1(Prompter& prompter, TargetFactory targetFactory, QWidget* parent)
    : QWidget(parent), prompter_(prompter), targetFactory_(std::move(targetFactory)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(qs(kCaption));
  buildControls();
  Form_Load();
}

Form1::~Form1() = default;

void Form1::buildControls() {
  banner_ = new Banner(this, prompter_);
  buildOptionBoxes();
  buildModeButtons();
  buildResultControls();
  setTabOrders();

  connect(Check1_, &QCheckBox::stateChanged, this, [this] { Check1_Click(); });
  connect(Text1_, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
  connect(Command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2_, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(Command4_, &QPushButton::clicked, this, [this] { Command4_Click(); });
  connect(CmdSaveAs_, &QPushButton::clicked, this, [this] { CmdSaveAs_Click(); });
  connect(GetInput_, &QLineEdit::textChanged, this, [this] { GetInput_Change(); });
}

void Form1::buildOptionBoxes() {
  Frame2_ = new QGroupBox(qs("选 项"), this);
  Frame2_->setObjectName(QStringLiteral("Frame2"));
  placeTwips(Frame2_, 3480, 1560, 3135, 1455);
  Check1_ = make<QCheckBox>(Frame2_, "Check1", "所有表,默认值", "导入所有表和默认值约束");
  placeTwips(Check1_, 240, 240, 1575, 375);
  Check2_ = make<QCheckBox>(Frame2_, "Check2", "所有索引,主键,外键", "导入索引,主键和关系表的外键");
  placeTwips(Check2_, 240, 600, 2535, 375);
  Check3_ = make<QCheckBox>(Frame2_, "Check3", "导入数据", "创建表结构后导入数据库数据");
  placeTwips(Check3_, 240, 960, 1575, 375);
  Check4_ = make<QCheckBox>(Frame2_, "Check4", "视图", "导入Access视图");
  placeTwips(Check4_, 1920, 240, 735, 375);
  Check5_ =
      make<QCheckBox>(Frame2_, "Check5", "Unicode文本", "字符和备注类型导入为Uncode国际化文本!");
  placeTwips(Check5_, 1440, 960, 1285, 375);
  for (QCheckBox* box : {Check1_, Check2_, Check3_, Check4_, Check5_}) {
    box->setChecked(true);
  }
}

void Form1::buildModeButtons() {
  Frame1_ = new QGroupBox(qs("模 式"), this);
  Frame1_->setObjectName(QStringLiteral("Frame1"));
  placeTwips(Frame1_, 240, 1560, 3135, 1455);
  Option1_[0] = make<QRadioButton>(Frame1_, "Option1_0", "编写为SQLserver脚本",
                                   "创建Access升迁到SQL2000的Sql脚本");
  Option1_[1] = make<QRadioButton>(Frame1_, "Option1_1", "编写为可运行Asp脚本",
                                   "创建带表单输入的Asp升迁到SQL2000的脚本");
  Option1_[2] = make<QRadioButton>(Frame1_, "Option1_2", "直接导入 SQLserver",
                                   "将Access数据库直接升迁到SQL2000");
  for (int i = 0; i < 3; ++i) {
    placeTwips(Option1_[i], 240, 240 + 360 * i, 2295, 375);
  }
  Option1_[0]->setChecked(true);
}

// The source box and buttons, the status line, the progress bar and the result box.
void Form1::buildResultControls() {
  Text1_ = new QLineEdit(this);
  Text1_->setObjectName(QStringLiteral("Text1"));
  placeTwips(Text1_, 240, 3120, 4935, 375);
  Command1_ =
      make<QPushButton>(this, "Command1", "浏 览...", "选择要进行脚本编写或升迁的Access数据库文件");
  placeTwips(Command1_, 5400, 3120, 1215, 375);
  Command4_ = make<QPushButton>(this, "Command4", "取 消", nullptr);
  placeTwips(Command4_, 6840, 2640, 1335, 375);
  Command2_ = make<QPushButton>(this, "Command2", "确 定", nullptr);
  placeTwips(Command2_, 6840, 3120, 1335, 375);
  Command2_->setEnabled(false);
  CmdSaveAs_ = make<QPushButton>(this, "CmdSaveAs", "保存为", nullptr);
  placeTwips(CmdSaveAs_, 6840, 3600, 1335, 375);
  CmdSaveAs_->hide();

  Label1_ = new QLabel(this);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  placeTwips(Label1_, 240, 3600, 6375, 255);
  Label1_->hide();

  Shape2_ = new QFrame(this);
  Shape2_->setObjectName(QStringLiteral("Shape2"));
  Shape2_->setFrameShape(QFrame::Box);
  placeTwips(Shape2_, 240, 3960, 6349, 135);
  Shape1_ = new QFrame(this);
  Shape1_->setObjectName(QStringLiteral("Shape1"));
  Shape1_->setAutoFillBackground(true);
  QPalette fill = Shape1_->palette();
  fill.setColor(QPalette::Window, QColor(0, 0, 128));
  Shape1_->setPalette(fill);
  placeTwips(Shape1_, 240, 3960, 0, 135);

  Text2_ = new QPlainTextEdit(this);
  Text2_->setObjectName(QStringLiteral("Text2"));
  Text2_->setLineWrapMode(QPlainTextEdit::NoWrap);
  Text2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab goes on to the next control, as in every other box: the result holds no typed tabs.
  Text2_->setTabChangesFocus(true);
  placeTwips(Text2_, kText2Left, kText2Top, 7935, 3015);
  Text2_->hide();

  Text3_ = new QLineEdit(this);
  Text3_->setObjectName(QStringLiteral("Text3"));
  Text3_->hide();
  GetInput_ = new QLineEdit(this);
  GetInput_->setObjectName(QStringLiteral("GetInput"));
  GetInput_->hide();
}

void Form1::setTabOrders() {
  setTabOrder(Text1_, Command1_);
  setTabOrder(Command1_, Option1_[0]);
  setTabOrder(Option1_[0], Option1_[1]);
  setTabOrder(Option1_[1], Command2_);
  setTabOrder(Command2_, Text2_);
  setTabOrder(Text2_, Command4_);
  setTabOrder(Command4_, CmdSaveAs_);
  setTabOrder(CmdSaveAs_, Option1_[2]);
  setTabOrder(Option1_[2], Check1_);
  setTabOrder(Check1_, Check2_);
  setTabOrder(Check2_, Check3_);
  setTabOrder(Check3_, Check4_);
  setTabOrder(Check4_, Check5_);
}

void Form1::Form_Load() {
  // Placed with the design size, centred across the screen and a third of the way down.
  if (const QScreen* shown = screen()) {
    const QRect area = shown->geometry();
    const int width = twipsToPx(this, kDesignWidth);
    const int height = twipsToPx(this, kDesignHeight);
    move(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 3);
  }
  setOuterSizeTwips(kDesignWidth, kStartHeight);
  setProgressWidth(0);
  setProgressVisible(false);
  Label1_->setAutoFillBackground(false);
  Text1_->clear();
}

int Form1::windowHeightTwips() const {
  return pxToTwips(this, frameGeometry().height());
}

void Form1::setOuterSizeTwips(int width, int height) {
  outerTwips_ = QSize(width, height);
  applyOuterSize();
}

namespace {

// The frame the desktop draws around the window, as far as it has told it yet.
QMargins frameOf(const QWidget* window) {
  const QRect outer = window->frameGeometry();
  const QRect inner = window->geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

bool normalState(const QWidget* window) {
  return !(window->windowState() &
           (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

}  // namespace

void Form1::applyOuterSize() {
  const QMargins frame = frameOf(this);
  appliedFrame_ = frame;
  resize(std::max(0, twipsToPx(this, outerTwips_.width()) - frame.left() - frame.right()),
         std::max(0, twipsToPx(this, outerTwips_.height()) - frame.top() - frame.bottom()));
}

void Form1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The minimum is tested on the client area and applied to the outer size.
  // A minimised or maximised window's size is the desktop's to set: only Text2 follows it.
  const bool normal =
      !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  const bool narrow = width() < twipsToPx(this, kMinWidth);
  const bool low = height() < twipsToPx(this, kMinHeight);
  if (normal && (narrow || low)) {
    setOuterSizeTwips(narrow ? kMinWidth : pxToTwips(this, frameGeometry().width()),
                      low ? kMinHeight : pxToTwips(this, frameGeometry().height()));
  } else if (normal && frameOf(this) != appliedFrame_) {
    applyOuterSize();
  }
  const int clientWidth = pxToTwips(this, width());
  const int clientHeight = pxToTwips(this, height());
  const int text2Width = std::max(0, clientWidth - kText2WidthMargin);
  const int text2Height = std::max(0, clientHeight - kText2HeightMargin);
  Text2_->resize(twipsToPx(this, text2Width), twipsToPx(this, text2Height));
}

// A window manager tells the frame only after the window is shown, when it has framed it: the
// outer size asked for is set again once the frame is known, and whenever it changes.
void Form1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (normalState(this) && frameOf(this) != appliedFrame_) {
    applyOuterSize();
  }
}

void Form1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (normalState(this) && frameOf(this) != appliedFrame_) {
    applyOuterSize();
  }
}

bool Form1::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate && normalState(this) &&
      frameOf(this) != appliedFrame_) {
    applyOuterSize();
  }
  return handled;
}

void Form1::closeEvent(QCloseEvent* event) {
  // A run holds the source and the server connection: closing is refused while it goes on, and
  // not put off until it is over (RunGuard refuses it before it gets here).
  if (running_) {
    event->ignore();
    return;
  }
  unloadDialog();
  event->accept();
}

std::string Form1::sourcePathText() const {
  return Text1_->text().toStdString();
}

bool Form1::directModeSelected() const {
  return Option1_[2]->isChecked();
}

dialogs::Dialog& Form1::dialog() {
  if (dialog_ == nullptr) {
    dialog_ = new dialogs::Dialog(*this, prompter_, this);
  }
  return *dialog_;
}

void Form1::unloadDialog() {
  if (dialog_ != nullptr) {
    dialog_->hide();
    // Deleted later: the dialog's own OK handler may still be on the stack.
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
}

void Form1::Check1_Click() {
  const Qt::CheckState state = Check1_->checkState();
  if (state == Qt::PartiallyChecked) {
    return;
  }
  const bool ticked = state == Qt::Checked;
  for (QWidget* control : {static_cast<QWidget*>(Check2_), static_cast<QWidget*>(Check3_),
                           static_cast<QWidget*>(Check4_), static_cast<QWidget*>(Check5_),
                           static_cast<QWidget*>(Command1_)}) {
    control->setEnabled(ticked);
  }
  Command2_->setEnabled(ticked && !blankOnly(Text1_->text()));
}

void Form1::Text1_Change() {
  Command2_->setEnabled(!blankOnly(Text1_->text()));
}

void Form1::Command1_Click() {
  const auto chosen = prompter_.openFile(
      "选择一个Accesss数据库", ".", "Access数据库(*.MDB;*.ACCDB)|*.MDB;*.ACCDB|所有文件(*.*)|*.*");
  if (chosen) {
    Command2_->setEnabled(true);
    Text1_->setText(QString::fromStdString(*chosen));
    dialogs::Dialog& details = dialog();
    details.show();
    Set_SubmitStats();
    details.fillDefaults();
  } else {
    Command2_->setEnabled(false);
    Text1_->clear();
  }
  resetResultArea();
}

void Form1::resetResultArea() {
  setOuterSizeTwips(pxToTwips(this, frameGeometry().width()), kStartHeight);
  Text2_->clear();
  Text2_->hide();
  showStatus(QString());
  Label1_->hide();
  setProgressWidth(0);
  setProgressVisible(false);
  Text3_->clear();
  CmdSaveAs_->hide();
}

void Form1::Command2_Click() {
  GetInput_Change();
}

void Form1::Command4_Click() {
  close();
}

void Form1::paintNow(bool always) {
  if (!running_) {
    return;
  }
  unpainted_ = true;
  // Texts and the bar change often: they are painted at most every few hundredths of a second,
  // and what is left waiting before the run blocks (paintPending).
  if (!always && sincePaint_.isValid() && sincePaint_.elapsed() < kPaintIntervalMs) {
    return;
  }
  paintPending();
}

void Form1::paintPending() {
  if (!running_ || !unpainted_) {
    return;
  }
  // Every event is handled, so that a close request is refused at once; RunGuard drops the
  // user's input to the windows meanwhile instead of keeping it for after the run.
  QCoreApplication::processEvents();
  repaint();
  unpainted_ = false;
  sincePaint_.start();
}

void Form1::showStatus(const QString& text) {
  Label1_->setText(text);
  Label1_->setToolTip(text);
}

// RunView: the run's view of this window.

void Form1::setStatus(const std::string& text) {
  // The connection texts end in a line break, which a one-line status does not show.
  QString shown = displayText(text);
  while (shown.endsWith(u'\n')) {
    shown.chop(1);
  }
  showStatus(shown);
  paintNow();
}

void Form1::setStatusVisible(bool visible) {
  Label1_->setVisible(visible);
  paintNow(true);
}

void Form1::setLog(std::string text) {
  Text2_->setPlainText(displayText(text));
  paintNow();
}

void Form1::appendLog(const std::string& text) {
  QTextCursor end(Text2_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(displayText(text));
  Text2_->verticalScrollBar()->setValue(Text2_->verticalScrollBar()->maximum());
  paintNow();
}

std::string Form1::log() const {
  // The raw text keeps no-break spaces, which toPlainText would turn into blanks; its blocks
  // are lines, and the system's texts break lines with CR LF.
  QString text = Text2_->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return text.toStdString();
}

void Form1::setLogVisible(bool visible) {
  Text2_->setVisible(visible);
  paintNow(true);
}

void Form1::setProgressWidth(int twips) {
  progressTwips_ = twips;
  Shape1_->resize(twipsToPx(this, twips), Shape1_->height());
  paintNow();
}

void Form1::setProgressVisible(bool visible) {
  Shape2_->setVisible(visible);
  Shape1_->setVisible(visible);
  Shape1_->raise();
  paintNow(true);
}

void Form1::setWindowHeight(int twips) {
  setOuterSizeTwips(pxToTwips(this, frameGeometry().width()), twips);
  paintNow(true);
}

void Form1::setProposedFileName(const std::string& name) {
  Text3_->setText(QString::fromStdString(name));
}

void Form1::setSaveVisible(bool visible) {
  CmdSaveAs_->setVisible(visible);
  paintNow(true);
}

bool Form1::confirm(const std::string& text, const std::string& title) {
  return prompter_.message(text, title, MessageIcon::None, Buttons::OkCancel) == Answer::Ok;
}

Answer Form1::askYesNoCancel(const std::string& text) {
  return prompter_.message(text, kAppTitle, MessageIcon::None, Buttons::YesNoCancel);
}

bool Form1::askOkCancel(const std::string& text) {
  return prompter_.message(text, kAppTitle, MessageIcon::None, Buttons::OkCancel) == Answer::Ok;
}

void Form1::showMessage(const std::string& text, MessageIcon icon) {
  prompter_.message(text, kAppTitle, icon, Buttons::Ok);
}

void Form1::beep() {
  QApplication::beep();
}

}  // namespace lumbrel::app
