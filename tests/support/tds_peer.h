#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace lumbrel::testing {

// How a peer starts: its sa password, its state and its scripted failures.
struct TdsPeerOptions {
  std::string password = "pa;ss=w{rd 口令";
  std::vector<std::string> databases;  // existing besides the system databases
  std::vector<std::string> logins;     // existing besides sa
  // Statements matching a regular expression fail with a number and message, `times` times
  // (-1 always).
  struct Fail {
    std::string pattern;
    int number;
    std::string message;
    int times = -1;
  };
  std::vector<Fail> fails;
  // Replies to statements matching a pattern are held back for some seconds, `times` times.
  struct Hold {
    std::string pattern;
    double seconds;
    int times = 1;
  };
  std::vector<Hold> holds;
  bool silent = false;  // accept connections but never answer
  // Rows, bulk-loaded or inserted by prepared statements, are counted but neither kept nor
  // recorded (for the largest files).
  bool fast = false;
  // Seconds the rest of a started packet may take to arrive before it is a protocol error.
  double packetWait = 5;
};

// A batch the peer ran: its SQL text and every database it ran in, in order: the connection's
// current database when it began, then each one a `use` in it moved to.
struct TdsBatch {
  std::string sql;
  std::vector<std::string> databases;
};

// The scripted SQL Server of tests/tds-peer/, started on 127.0.0.1 on a free port for one test
// and stopped when the object goes. The peer also ends by itself after its lifetime.
class TdsPeer {
 public:
  static constexpr const char* kPassword = "pa;ss=w{rd 口令";

  TdsPeer() : TdsPeer(TdsPeerOptions{}) {}
  explicit TdsPeer(const TdsPeerOptions& options) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("lumbrel-peer-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    record_ = dir_ / "record.jsonl";

    std::vector<std::string> argv = {LUMBREL_PYTHON3, LUMBREL_TDS_PEER,
                                     "--password",    options.password,
                                     "--record",      record_.string(),
                                     "--lifetime",    "120",
                                     "--packet-wait", std::to_string(options.packetWait)};
    for (const auto& d : options.databases) {
      argv.insert(argv.end(), {"--database", d});
    }
    for (const auto& l : options.logins) {
      argv.insert(argv.end(), {"--login", l});
    }
    for (const auto& f : options.fails) {
      argv.insert(argv.end(), {"--fail", f.pattern, std::to_string(f.number), f.message,
                               std::to_string(f.times)});
    }
    for (const auto& h : options.holds) {
      argv.insert(argv.end(),
                  {"--hold", h.pattern, std::to_string(h.seconds), std::to_string(h.times)});
    }
    if (options.silent) {
      argv.push_back("--silent");
    }
    if (options.fast) {
      argv.push_back("--fast");
    }
    process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, true);
    const auto line = process_->readLine(std::chrono::seconds(20));
    if (!line || line->rfind("PORT ", 0) != 0) {
      throw std::runtime_error("the TDS peer did not start (no PORT line)");
    }
    port_ = std::stoi(line->substr(5));
  }

  ~TdsPeer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1," + std::to_string(port_); }

  // Every login and batch the peer saw, in order.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> found;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
      found.push_back(nlohmann::json::parse(line));
    }
    return found;
  }

  // The SQL text of every batch, in order.
  std::vector<std::string> batches() const {
    std::vector<std::string> found;
    for (const auto& r : records()) {
      if (r.contains("sql")) {
        found.push_back(r["sql"].get<std::string>());
      }
    }
    return found;
  }

  // Every batch with the databases it ran in, in order.
  std::vector<TdsBatch> batchesWithDatabases() const {
    std::vector<TdsBatch> found;
    for (const auto& r : records()) {
      if (r.contains("sql")) {
        found.push_back(
            {r["sql"].get<std::string>(), r["databases"].get<std::vector<std::string>>()});
      }
    }
    return found;
  }

  // The rows the peer took into `table`, in the order they arrived: in bulk loads (those it
  // accepted) and in INSERT statements.
  std::vector<nlohmann::json> receivedRows(const std::string& table) const {
    std::vector<nlohmann::json> rows;
    for (const auto& r : records()) {
      if (r.contains("bulk") && r["bulk"] == table && r.value("ok", false) && r.contains("rows")) {
        for (const auto& row : r["rows"]) {
          rows.push_back(row);
        }
      } else if (r.contains("insert") && r["insert"] == table) {
        rows.push_back(r["row"]);
      }
    }
    return rows;
  }

  // What the peer refused as a breach of the protocol (each ended its connection), in order.
  std::vector<std::string> protocolErrors() const {
    std::vector<std::string> found;
    for (const auto& r : records()) {
      if (r.contains("protocol_error")) {
        found.push_back(r["protocol_error"].get<std::string>());
      }
    }
    return found;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path record_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace lumbrel::testing
