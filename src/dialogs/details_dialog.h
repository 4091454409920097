#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumbrel::app {
class Prompter;
}

namespace lumbrel::dialogs {

// What the details dialog reads from the main window and how it signals it.
class DialogHost {
 public:
  // The main window's source path box (Text1).
  virtual std::string sourcePathText() const = 0;
  // Whether the direct-import mode (Option1(2)) is selected.
  virtual bool directModeSelected() const = 0;
  // The main window's hidden run trigger (GetInput); its change event starts the run.
  virtual QLineEdit* getInputBox() = 0;

 protected:
  ~DialogHost() = default;
};

// The details dialog (Dialog): the new database name, login, login password and, for direct
// import, the sa password. Modeless; it never starts a run itself, it toggles GetInput.
class Dialog : public QDialog {
  Q_OBJECT

 public:
  // Loads the dialog: places it and fills its defaults from the host.
  Dialog(DialogHost& host, app::Prompter& prompter, QWidget* parent);

  // Defaults from the main window's source path: database name, login, empty passwords.
  void fillDefaults();
  // Shows the sa password row (Label5, Text4) or hides it.
  void setSaRowVisible(bool visible);

  std::string databaseName() const;   // Text1
  std::string loginName() const;      // Text2
  std::string loginPassword() const;  // Text3
  std::string saPassword() const;     // Text4

 private:
  void OKButton_Click();
  void CancelButton_Click();
  QLineEdit* makeBox(const char* name, int top, bool masked);
  QLabel* makeLabel(const char* name, const char* caption, int top);

  DialogHost& host_;
  app::Prompter& prompter_;
  QLabel* Label4_ = nullptr;
  QLabel* Label5_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLineEdit* Text1_ = nullptr;
  QLineEdit* Text2_ = nullptr;
  QLineEdit* Text3_ = nullptr;
  QLineEdit* Text4_ = nullptr;
  QPushButton* OKButton_ = nullptr;
  QPushButton* CancelButton_ = nullptr;
};

}  // namespace lumbrel::dialogs
