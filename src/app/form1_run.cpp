#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/form1.h"

// Run requests of the main window: the OK buttons of both windows end here.
namespace lumbrel::app {

void Form1::GetInput_Change() {
  if (SubmitStats()) {
    CmdSaveAs_->hide();
    Label1_->hide();
    Label1_->setAutoFillBackground(false);
    ExecuteTrans();
    // The next request starts again from the dialog's defaults.
    unloadDialog();
  } else {
    dialog().show();
    Set_SubmitStats();
  }
}

bool Form1::SubmitStats() {
  const dialogs::Dialog& details = dialog();
  const bool common = !details.databaseName().empty() && !details.loginName().empty() &&
                      !details.loginPassword().empty();
  if (directModeSelected()) {
    return common && !details.saPassword().empty();
  }
  return common;
}

void Form1::ExecuteTrans() {}

void Form1::CmdSaveAs_Click() {}

}  // namespace lumbrel::app
