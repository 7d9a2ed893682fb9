#pragma once

// A stand-in for the local runtime's token modes: a small script whose output, error text and
// exit status the test sets per mode, which records every run and can be made to wait until
// the test lets it finish.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kavlo {

// A valid token: 64 hexadecimal digits.
inline std::string hex_token(char digit) { return std::string(64, digit); }

class TokenRuntime {
 public:
  TokenRuntime() {
    const std::string dir = m_dir.path().string();
    std::ofstream script(path());
    script << "#!/bin/sh\n"
           << "d='" << dir << "'\n"
           << "case \"$1\" in --cloud-login) m=login;; --cloud-refresh) m=refresh;; *) m=other;; "
              "esac\n"
           << "echo $$ > \"$d/pid.$m\"\n"
           << "echo \"$# $*\" >> \"$d/runs\"\n"
           << "cat > \"$d/stdin.$m\"\n"
           << "if [ -p \"$d/gate\" ]; then read line < \"$d/gate\"; fi\n"
           << "if [ -f \"$d/out.$m\" ]; then cat \"$d/out.$m\"; fi\n"
           << "if [ -f \"$d/err.$m\" ]; then cat \"$d/err.$m\" >&2; fi\n"
           << "if [ -f \"$d/status.$m\" ]; then exit \"$(cat \"$d/status.$m\")\"; fi\n"
           << "exit 0\n";
    script.close();
    std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
  }

  std::string path() const { return (m_dir.path() / "kavlo-local").string(); }

  // What a run in the mode ("login" or "refresh") prints, writes to standard error and exits
  // with.
  void prints(const std::string& mode, const std::string& out) { write("out." + mode, out); }
  void fails(const std::string& mode, int status, const std::string& err) {
    write("status." + mode, std::to_string(status));
    write("err." + mode, err);
  }

  // Each run as "<argument count> <arguments>".
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::ifstream in(m_dir.path() / "runs");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string stdin_seen(const std::string& mode) const { return read("stdin." + mode); }
  // The process of the latest run in the mode; 0 before there was one.
  pid_t pid(const std::string& mode) const {
    const std::string text = read("pid." + mode);
    return text.empty() || text.back() != '\n' ? 0 : std::stoi(text);
  }

  // From now on each run waits until let_one_finish() is called for it.
  void hold_runs() { ::mkfifo((m_dir.path() / "gate").c_str(), 0600); }
  // Blocks until a run is waiting, then lets it go on.
  void let_one_finish() {
    int fd = ::open((m_dir.path() / "gate").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::write(fd, "go\n", 3);
      ::close(fd);
    }
  }
  void stop_holding() { std::filesystem::remove(m_dir.path() / "gate"); }

 private:
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(m_dir.path() / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(m_dir.path() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  support::TempDir m_dir = *support::TempDir::create("kavlo-token-");
};

}  // namespace kavlo
