#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace lumbrel::testing {

// A program started by a test, with its stdout and stderr read through pipes. Every wait has a
// deadline; a child still running when its owner goes is killed, so no test can hang on it.
class ChildProcess {
 public:
  struct Result {
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
  };

  // argv[0] is the program's path. `env` entries ("NAME=value") are added to this process's
  // environment, replacing entries of the same name. Stderr is captured unless `inheritErr`.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               bool inheritErr = false) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!inheritErr) {
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    std::vector<std::string> environment = mergedEnvironment(env);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    const int rc =
        posix_spawn(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(rc));
    }
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ~ChildProcess() {
    stop(SIGKILL);
    closeFd(outFd_);
    closeFd(errFd_);
  }

  // The next line of stdout (without its line break), or nothing when none came in time.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto nl = out_.find('\n');
      if (nl != std::string::npos) {
        std::string line = out_.substr(0, nl);
        out_.erase(0, nl + 1);
        return line;
      }
      if (!pump(deadline)) {
        return std::nullopt;
      }
    }
  }

  // Reads stdout and stderr until the child exits; kills it at the deadline.
  Result wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Result result;
    while (pump(deadline)) {
    }
    if (outFd_ >= 0 || errFd_ >= 0) {
      result.timedOut = true;
      stop(SIGKILL);
    } else {
      result.exitCode = reap();
    }
    result.out = std::move(out_);
    result.err = std::move(err_);
    return result;
  }

  // Asks the child to end and waits for it.
  void terminate() { stop(SIGTERM); }

 private:
  static std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& x : extra) {
        replaced = replaced || x.compare(0, name.size(), name) == 0;
      }
      if (!replaced) {
        merged.push_back(entry);
      }
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
  }

  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) {
      p.push_back(t.data());
    }
    p.push_back(nullptr);
    return p;
  }
  static std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (const auto& t : texts) {
      p.push_back(const_cast<char*>(t.c_str()));
    }
    p.push_back(nullptr);
    return p;
  }

  static void closeFd(int& fd) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }

  // Reads what is there; false when both pipes are closed or the deadline passed.
  bool pump(std::chrono::steady_clock::time_point deadline) {
    if (outFd_ < 0 && errFd_ < 0) {
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      return errno == EINTR;
    }
    if (ready == 0) {
      return false;
    }
    drain(fds[0], outFd_, out_);
    drain(fds[1], errFd_, err_);
    return true;
  }

  static void drain(const pollfd& p, int& fd, std::string& into) {
    if (fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      return;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else {
      closeFd(fd);
    }
  }

  int reap() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) {
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void stop(int signal) {
    if (pid_ > 0) {
      kill(pid_, signal);
      reap();
    }
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace lumbrel::testing
