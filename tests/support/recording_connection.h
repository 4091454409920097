#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "script/target_connection.h"

namespace lumbrel::testing {

// A TargetConnection that records every call and answers from a script: which queries return a
// row, and which statements fail (with a description, or as a time-out) and how many times.
class RecordingConnection : public TargetConnection {
 public:
  struct Failure {
    std::string description;
    bool timeout = false;
    int times = 1;  // how many executions fail before the statement succeeds; -1 for always
  };

  void open(const std::string& databasename, const std::string& loginName,
            const std::string& loginPassword) override {
    events.push_back("open " + databasename + " as " + loginName);
    lastPassword = loginPassword;
    if (failOpen) {
      throw TargetError(openFailure);
    }
    isOpen = true;
    timeout = 30;
  }
  void close() override {
    events.push_back("close");
    isOpen = false;
  }
  void execute(const std::string& sql) override {
    events.push_back("exec " + sql);
    statements.push_back(sql);
    timeouts.push_back(timeout);
    if (whileRunning) {
      whileRunning(sql);
    }
    failIfScripted(sql);
  }
  bool returnsRow(const std::string& sql) override {
    events.push_back("query " + sql);
    statements.push_back(sql);
    timeouts.push_back(timeout);
    if (whileRunning) {
      whileRunning(sql);
    }
    failIfScripted(sql);
    return rows.count(sql) > 0;
  }
  int commandTimeout() const override { return timeout; }
  void setCommandTimeout(int seconds) override { timeout = seconds; }
  BulkTarget* bulk() override {
    bulkSide.owner = this;
    return &bulkSide;
  }

  // Loads record "load t" among the events, count the rows each table took, and end with a
  // statement-like "INSERT BULK [dbo].[t]" that scripted failures (failOn) can match.
  struct RecordingBulk : BulkTarget {
    RecordingConnection* owner = nullptr;
    std::unique_ptr<TableLoad> beginLoad(const Table& table, bool) override {
      owner->events.push_back("load " + table.name);
      return std::make_unique<Load>(*owner, table.name);
    }
    std::int64_t countRows(const std::string& tablename) override {
      return owner->loadedRows[tablename];
    }
    struct Load : TableLoad {
      Load(RecordingConnection& owner, std::string table)
          : owner_(owner), table_(std::move(table)) {}
      void addRow(const Row&) override { ++pending_; }
      std::int64_t commit() override {
        const std::string sql = "INSERT BULK [dbo].[" + table_ + "]";
        owner_.statements.push_back(sql);
        owner_.timeouts.push_back(owner_.timeout);
        if (owner_.whileRunning) {
          owner_.whileRunning(sql);
        }
        owner_.failIfScripted(sql);
        owner_.loadedRows[table_] += pending_;
        return std::exchange(pending_, 0);
      }
      std::int64_t finish() override { return commit(); }
      RecordingConnection& owner_;
      std::string table_;
      std::int64_t pending_ = 0;
    };
  };

  // Queries (by whole text) that return a row.
  std::set<std::string> rows;
  // Statements (matched by a predicate on the text) that fail.
  std::vector<std::pair<std::function<bool(const std::string&)>, Failure>> failures;
  bool failOpen = false;
  // Called while each statement runs, before it succeeds or fails: the server is busy with it.
  std::function<void(const std::string&)> whileRunning;
  std::string openFailure = "connection refused";

  std::vector<std::string> events;
  std::vector<std::string> statements;
  std::vector<int> timeouts;  // the command time-out in force at each statement
  std::string lastPassword;
  bool isOpen = false;
  int timeout = 30;
  std::map<std::string, std::int64_t> loadedRows;  // rows each table took in bulk
  RecordingBulk bulkSide;

  // Fail every statement that contains `fragment`.
  void failOn(const std::string& fragment, Failure f) {
    failures.emplace_back(
        [fragment](const std::string& sql) { return sql.find(fragment) != std::string::npos; },
        std::move(f));
  }

 private:
  void failIfScripted(const std::string& sql) {
    for (auto& [match, failure] : failures) {
      if (failure.times != 0 && match(sql)) {
        if (failure.times > 0) {
          --failure.times;
        }
        throw TargetError(failure.description, failure.timeout);
      }
    }
  }
};

}  // namespace lumbrel::testing
