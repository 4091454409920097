#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/form1.h"
#include "app/run_guard.h"
#include "dialogs/prompter.h"
#include "output/save_text.h"
#include "script/run_control.h"

// Run requests and saving: the OK buttons of both windows end in GetInput_Change.
namespace lumbrel::app {

namespace {

OptionBox optionBox(const QCheckBox* box) {
  return {.enabled = box->isEnabled(), .ticked = box->checkState() == Qt::Checked};
}

// The characters GB2312 cannot hold, quoted one by one for the question.
std::string listed(const std::vector<std::string>& characters) {
  std::string text;
  for (const std::string& character : characters) {
    text += "“" + character + "” ";
  }
  return text;
}

}  // namespace

RunRequest Form1::runRequest() {
  RunRequest req;
  req.mode = std::nullopt;
  if (Option1_[0]->isChecked()) {
    req.mode = ExecMode::Script;
  } else if (Option1_[1]->isChecked()) {
    req.mode = ExecMode::Asp;
  } else if (Option1_[2]->isChecked()) {
    req.mode = ExecMode::Direct;
  }
  req.Check1 = optionBox(Check1_);
  req.Check2 = optionBox(Check2_);
  req.Check3 = optionBox(Check3_);
  req.Check4 = optionBox(Check4_);
  req.Check5 = optionBox(Check5_);
  req.sourcePath = Text1_->text().toStdString();
  const dialogs::Dialog& details = dialog();
  req.databaseName = details.databaseName();
  req.loginName = details.loginName();
  req.loginPassword = details.loginPassword();
  req.saPassword = details.saPassword();
  return req;
}

void Form1::GetInput_Change() {
  if (SubmitStats()) {
    CmdSaveAs_->hide();
    Label1_->hide();
    Label1_->setAutoFillBackground(false);
    // A new run's status is no longer the saved message: back to the window's own font and colour.
    Label1_->setFont(QFont());
    Label1_->setPalette(QPalette());
    ExecuteTrans();
    // The next request starts again from the dialog's defaults.
    unloadDialog();
  } else {
    dialog().show();
    Set_SubmitStats();
  }
}

bool Form1::SubmitStats() {
  return lumbrel::SubmitStats(runRequest());
}

void Form1::Set_SubmitStats() {
  dialog().setSaRowVisible(lumbrel::Set_SubmitStats(runRequest()));
}

void Form1::ExecuteTrans() {
  const RunRequest req = runRequest();
  std::unique_ptr<TargetConnection> target;
  if (req.mode == ExecMode::Direct) {
    try {
      target = std::make_unique<PaintingConnection>(targetFactory_(), [this] { paintPending(); });
    } catch (const LumbrelError& error) {
      showMessage(error.what(), MessageIcon::Exclamation);
      return;
    }
  }
  const RunGuard guard({this, dialog_.data()});
  running_ = true;
  unpainted_ = false;
  sincePaint_.invalidate();
  try {
    lumbrel::ExecuteTrans(req, settings_, *this, target.get());
  } catch (const std::exception& failure) {
    // The run reports its own failures; anything else still must not take the window down.
    beep();
    showMessage(failure.what(), MessageIcon::Exclamation);
  }
  running_ = false;
}

void Form1::CmdSaveAs_Click() {
  const char* filter = "Access数据库(*.sql)|*.sql|所有文件(*.*)|*.*";
  if (Option1_[1]->isChecked()) {
    filter = "Active Server Pages(*.asp)|*.asp|所有文件(*.*)|*.*";
  } else if (Option1_[2]->isChecked()) {
    filter = "文本文件(*.txt)|*.txt|所有文件(*.*)|*.*";
  }
  const auto file =
      prompter_.saveFile("选择一个Accesss数据库", Text3_->text().toStdString(), filter);
  if (!file) {
    return;
  }
  const std::string text = log();
  try {
    try {
      Ados_Write(text, *file, kCharsetGb2312);
    } catch (const EncodingError& refused) {
      const std::string question =
          "结果中有GB2312字符集不能表示的字符: " + listed(refused.unwritable()) +
          "\r\n要改为以UTF-8(带字节顺序标记)保存吗?";
      if (prompter_.message(question, kAppTitle, MessageIcon::Exclamation, Buttons::YesNo) !=
          Answer::Yes) {
        return;
      }
      Ados_Write(text, *file, kCharsetUtf8);
    }
  } catch (const LumbrelError& failure) {
    // A result the user believes saved must not be lost without a word.
    showMessage(std::string("保存失败: ") + failure.what(), MessageIcon::Exclamation);
    return;
  }
  QFont bold = Label1_->font();
  bold.setBold(true);
  Label1_->setFont(bold);
  QPalette green = Label1_->palette();
  green.setColor(QPalette::WindowText, QColor(0, 128, 0));
  Label1_->setPalette(green);
  showStatus(QString::fromStdString("编写结果成功保存为" + *file));
}

}  // namespace lumbrel::app
