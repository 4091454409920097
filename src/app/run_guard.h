#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "script/target_connection.h"

namespace lumbrel::app {

// Holds the windows still while a run goes on. A run is one synchronous call in which the user
// may act only in the message boxes it shows; the windows keep painting. For as long as the guard
// lives, user input (mouse, keys, wheel, drops) to every window but the open message box is
// dropped, not kept for later, a close request to the guarded windows is refused, and the guarded
// windows show the busy cursor.
class RunGuard : public QObject {
 public:
  explicit RunGuard(const std::vector<QWidget*>& windows);
  ~RunGuard() override;

  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Saved {
    QPointer<QWidget> window;
    bool hadCursor = false;
    QCursor cursor;
  };
  bool isGuarded(const QObject* target) const;
  std::vector<Saved> saved_;
};

// A target connection that lets the window paint what the run has shown before each call that
// may block on the server: the status and the progress bar set for a statement are on screen
// while the server works on it.
class PaintingConnection : public TargetConnection {
 public:
  PaintingConnection(std::unique_ptr<TargetConnection> inner, std::function<void()> beforeBlocking)
      : inner_(std::move(inner)), beforeBlocking_(std::move(beforeBlocking)) {}

  void open(const std::string& databasename, const std::string& loginName,
            const std::string& loginPassword) override {
    beforeBlocking_();
    inner_->open(databasename, loginName, loginPassword);
  }
  void close() override {
    beforeBlocking_();
    inner_->close();
  }
  void execute(const std::string& sql) override {
    beforeBlocking_();
    inner_->execute(sql);
  }
  bool returnsRow(const std::string& sql) override {
    beforeBlocking_();
    return inner_->returnsRow(sql);
  }
  int commandTimeout() const override { return inner_->commandTimeout(); }
  void setCommandTimeout(int seconds) override { inner_->setCommandTimeout(seconds); }
  // The data copy's bulk loads go to the wrapped connection; the window is painted before each
  // step that waits on the server (a load's start, each commit, the count).
  BulkTarget* bulk() override {
    BulkTarget* inner = inner_->bulk();
    if (inner == nullptr) {
      return nullptr;
    }
    bulk_.inner = inner;
    bulk_.beforeBlocking = &beforeBlocking_;
    return &bulk_;
  }

 private:
  struct PaintingLoad : TableLoad {
    PaintingLoad(std::unique_ptr<TableLoad> inner, const std::function<void()>& before)
        : inner_(std::move(inner)), before_(before) {}
    void addRow(const Row& row) override { inner_->addRow(row); }
    std::int64_t commit() override {
      before_();
      return inner_->commit();
    }
    std::int64_t finish() override {
      before_();
      return inner_->finish();
    }
    std::unique_ptr<TableLoad> inner_;
    const std::function<void()>& before_;
  };
  struct PaintingBulk : BulkTarget {
    std::unique_ptr<TableLoad> beginLoad(const Table& table, bool keepIdentity) override {
      (*beforeBlocking)();
      return std::make_unique<PaintingLoad>(inner->beginLoad(table, keepIdentity), *beforeBlocking);
    }
    std::int64_t countRows(const std::string& tablename) override {
      (*beforeBlocking)();
      return inner->countRows(tablename);
    }
    BulkTarget* inner = nullptr;
    const std::function<void()>* beforeBlocking = nullptr;
  };

  std::unique_ptr<TargetConnection> inner_;
  std::function<void()> beforeBlocking_;
  PaintingBulk bulk_;
};

}  // namespace lumbrel::app
