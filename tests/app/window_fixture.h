#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/form1.h"
#include "app/scripted_prompter.h"
#include "support/recording_connection.h"

namespace lumbrel::testing {

// A main window with scripted message boxes and file dialogs, and a recording connection for
// direct mode that the test can prepare before a run and inspect afterwards.
struct WindowFixture {
  ScriptedPrompter prompter;
  // Set up by the test; handed to the window at the next direct-mode run.
  std::function<void(RecordingConnection&)> prepareConnection;
  // The connection of the last direct-mode run (owned by the window's run until it ends;
  // copied here so the test can read what happened).
  RecordingConnection lastConnection;
  app::Form1 window{prompter, [this] {
                      auto connection = std::make_unique<ForwardingConnection>(lastConnection);
                      lastConnection = RecordingConnection{};
                      if (prepareConnection) {
                        prepareConnection(lastConnection);
                      }
                      return connection;
                    }};

  WindowFixture() {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }

  template <typename T>
  T* control(const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }
  template <typename T>
  T* dialogControl(const char* name) {
    return window.loadedDialog() == nullptr
               ? nullptr
               : window.loadedDialog()->findChild<T*>(QString::fromLatin1(name));
  }
  // Chooses a source file through the browse button.
  void browse(const std::string& path) {
    prompter.files.push_back(path);
    click("Command1");
  }
  void click(const char* name);
  // Chooses the file, completes the details dialog (a login password always) and presses its
  // OK button; empty texts keep the dialog's defaults.
  void requestRun(const std::string& path, const std::string& database = "",
                  const std::string& login = "", const std::string& sa = "");
  void type(const char* dialogBox, const std::string& text) {
    auto* box = dialogControl<QLineEdit>(dialogBox);
    box->setText(QString::fromStdString(text));
  }
  std::string text(const char* name) { return control<QLineEdit>(name)->text().toStdString(); }

 private:
  // Hands every call to the fixture's recording connection, so that it outlives the run.
  class ForwardingConnection : public TargetConnection {
   public:
    explicit ForwardingConnection(RecordingConnection& target) : target_(target) {}
    void open(const std::string& d, const std::string& l, const std::string& p) override {
      target_.open(d, l, p);
    }
    void close() override { target_.close(); }
    void execute(const std::string& sql) override { target_.execute(sql); }
    bool returnsRow(const std::string& sql) override { return target_.returnsRow(sql); }
    int commandTimeout() const override { return target_.commandTimeout(); }
    void setCommandTimeout(int seconds) override { target_.setCommandTimeout(seconds); }
    BulkTarget* bulk() override { return target_.bulk(); }

   private:
    RecordingConnection& target_;
  };
};

// The name of the next control that the Tab key reaches, skipping those that take no focus and
// the inner parts of the control itself.
QString nextInTabOrder(QWidget* control);

// A fixture file's full path; fails the test when it is missing.
std::string fixture(const std::string& name);

}  // namespace lumbrel::testing
