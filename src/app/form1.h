#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/details_dialog.h"
#include "script/run_control.h"
#include "script/run_settings.h"
#include "script/run_view.h"
#include "script/target_connection.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QFrame;

namespace lumbrel::app {

class Banner;
class Prompter;

// The main window (Form1): options, mode, source file, OK and cancel, and the run's status line,
// progress bar and result. It is the RunView of the runs it starts.
class Form1 : public QWidget, public RunView, public dialogs::DialogHost {
  Q_OBJECT

 public:
  // Makes the connection of a direct-mode run.
  using TargetFactory = std::function<std::unique_ptr<TargetConnection>()>;

  Form1(Prompter& prompter, TargetFactory targetFactory, QWidget* parent = nullptr);
  ~Form1() override;

  // The details dialog when it is loaded, null otherwise.
  dialogs::Dialog* loadedDialog() const { return dialog_; }
  // The run settings of the last request (kept between runs).
  const RunSettings& runSettings() const { return settings_; }
  // The window's outer height in twips.
  int windowHeightTwips() const;

  // RunView
  void setStatus(const std::string& text) override;
  void setStatusVisible(bool visible) override;
  void setLog(std::string text) override;
  void appendLog(const std::string& text) override;
  std::string log() const override;
  void setLogVisible(bool visible) override;
  void setProgressWidth(int twips) override;
  int progressWidth() const override { return progressTwips_; }
  void setProgressVisible(bool visible) override;
  void setWindowHeight(int twips) override;
  void setProposedFileName(const std::string& name) override;
  void setSaveVisible(bool visible) override;
  bool confirm(const std::string& text, const std::string& title) override;
  Answer askYesNoCancel(const std::string& text) override;
  bool askOkCancel(const std::string& text) override;
  void showMessage(const std::string& text, MessageIcon icon) override;
  void beep() override;

  // DialogHost
  std::string sourcePathText() const override;
  bool directModeSelected() const override;
  QLineEdit* getInputBox() override { return GetInput_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void buildControls();
  void buildOptionBoxes();
  void buildModeButtons();
  void buildResultControls();
  void setTabOrders();
  void Form_Load();
  void Check1_Click();
  void Text1_Change();
  void Command1_Click();
  void Command2_Click();
  void Command4_Click();
  void CmdSaveAs_Click();
  void GetInput_Change();
  bool SubmitStats();
  // What both windows hold at this moment.
  RunRequest runRequest();
  void Set_SubmitStats();
  void ExecuteTrans();

  // Loads the details dialog on first touch.
  dialogs::Dialog& dialog();
  void unloadDialog();
  void resetResultArea();
  // Sets the outer size, frame included; the client area is what is left inside the frame. Until
  // the desktop has told the frame, the size is set again when it does (applyOuterSize).
  void setOuterSizeTwips(int width, int height);
  void applyOuterSize();
  // Lets the window repaint during a run (RunGuard drops the user's input meanwhile). Visibility
  // and size changes paint at once, text changes at most every kPaintIntervalMs; what is left
  // waiting is painted by paintPending before the run blocks.
  void paintNow(bool always = false);
  void paintPending();
  // The status line's text, with the whole text as its tool tip for when it is cut off.
  void showStatus(const QString& text);

  Prompter& prompter_;
  TargetFactory targetFactory_;
  RunSettings settings_;
  QPointer<dialogs::Dialog> dialog_;
  int progressTwips_ = 0;
  bool running_ = false;
  bool unpainted_ = false;
  QElapsedTimer sincePaint_;
  // The outer size last asked for, in twips, and the frame it was applied with.
  QSize outerTwips_;
  QMargins appliedFrame_;

  QGroupBox* Frame1_ = nullptr;
  QGroupBox* Frame2_ = nullptr;
  QCheckBox* Check1_ = nullptr;
  QCheckBox* Check2_ = nullptr;
  QCheckBox* Check3_ = nullptr;
  QCheckBox* Check4_ = nullptr;
  QCheckBox* Check5_ = nullptr;
  QRadioButton* Option1_[3] = {};
  QLineEdit* Text1_ = nullptr;
  QPushButton* Command1_ = nullptr;
  QPushButton* Command2_ = nullptr;
  QPushButton* Command4_ = nullptr;
  QPushButton* CmdSaveAs_ = nullptr;
  QLabel* Label1_ = nullptr;
  QFrame* Shape1_ = nullptr;
  QFrame* Shape2_ = nullptr;
  QPlainTextEdit* Text2_ = nullptr;
  QLineEdit* Text3_ = nullptr;
  QLineEdit* GetInput_ = nullptr;
  Banner* banner_ = nullptr;
};

}  // namespace lumbrel::app
