/*
 * Provides small file, process and stderr helpers for tests that start real runtimes. The font
 * builders write their files through write_text(), while the process checks read Linux's /proc
 * through read_text() and take an unreadable file as a process that is gone. StderrCapture
 * redirects the descriptor itself, so it affects the whole process.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "support/temp_dir.hpp"

namespace kavlo::local_test {

namespace fs = std::filesystem;

// Replaces existing content but creates no folders. The temporary stream closes at the end of the
// statement, so the text is written out before returning.
inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string. Reading to the end, not by file size,
// matters for /proc, where sizes are reported as 0.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

// The smallest UFO 3 package a runtime accepts: no glyphs.
inline void make_ufo(const fs::path& folder) {
  // Creates `folder` as well, which the writes below need.
  fs::create_directories(folder / "glyphs");
  write_text(folder / "metainfo.plist",
             std::string(kPlistHead) +
                 "<dict><key>creator</key><string>kavlo tests</string>"
                 "<key>formatVersion</key><integer>3</integer></dict></plist>\n");
  write_text(folder / "layercontents.plist",
             std::string(kPlistHead) +
                 "<array><array><string>public.default</string><string>glyphs</string></array>"
                 "</array></plist>\n");
  write_text(folder / "glyphs" / "contents.plist", std::string(kPlistHead) + "<dict/></plist>\n");
}

// A designspace beside its masters; each master is (source name, UFO file name).
inline void make_designspace(const fs::path& path,
                             const std::vector<std::pair<std::string, std::string>>& masters) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<designspace format=\"5.0\">\n"
      "<axes><axis tag=\"wght\" name=\"Weight\" minimum=\"400\" maximum=\"700\" "
      "default=\"400\"/></axes>\n<sources>\n";
  // The first master sits at 400, the axis default and minimum, and the second at 700, its
  // maximum. A third would get 1000, outside the axis.
  int weight = 400;
  for (const auto& [name, file] : masters) {
    make_ufo(path.parent_path() / file);
    // Names go into the XML unescaped, so they must not hold quotes, "&" or "<".
    xml += "<source filename=\"" + file + "\" name=\"" + name +
           "\"><location><dimension name=\"Weight\" xvalue=\"" + std::to_string(weight) +
           "\"/></location></source>\n";
    weight += 300;
  }
  write_text(path, xml + "</sources>\n</designspace>\n");
}

// True while a process with this id exists and has not ended (zombies count as ended).
inline bool running(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  // The line reads like "42 (name) S 1", and the name may itself hold spaces or parentheses, so
  // the last ")" is the one that ends it. The state letter comes two characters later.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

// Ids of running processes whose command line holds `argument`.
inline std::vector<pid_t> processes_with_argument(const std::string& argument) {
  std::vector<pid_t> found;
  std::error_code error;
  // With the error code, a /proc that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_text(entry.path() / "cmdline");
    // Arguments end in NUL. Turning these into newlines and adding one in front makes the search
    // match whole arguments: "--port" is found in "\nkavlo\n--port\n", but "--po" is not.
    std::replace(cmdline.begin(), cmdline.end(), '\0', '\n');
    if (("\n" + cmdline).find("\n" + argument + "\n") == std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (running(pid)) found.push_back(pid);
  }
  return found;
}

// This process's standard error, sent to a file while the capture lives.
class StderrCapture {
 public:
  StderrCapture() : m_file(*support::TempDir::create("kavlo-stderr-")) {
    // Text buffered earlier still goes to the old destination.
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    // O_CLOEXEC covers just this descriptor; the dup2() copy lacks it, so child processes write to
    // the capture too.
    int fd = ::open((m_file.path() / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
  }
  // A copy would restore and close the same saved descriptor twice.
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Can be called during the capture: the file is opened afresh and read from its start.
  std::string text() const { return read_text(m_file.path() / "err"); }

 private:
  support::TempDir m_file;
  int m_saved = -1;
};

using support::testing::eventually;

}  // namespace kavlo::local_test
