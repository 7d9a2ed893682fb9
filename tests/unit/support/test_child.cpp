// A small program for the process tests, driven by its arguments:
//   exit N            end with status N
//   signal N          raise signal N
//   wait-stdin-eof    read standard input until end of file, then exit 0
//   count-stdin       print how many bytes standard input holds
//   spam N            write N bytes to standard output and to standard error, interleaved
//   env NAME...       print each NAME=value (or NAME unset) on its own line
//   fds               print the open descriptors, space-separated
//   sigpipe           print "ignored" or "default" for SIGPIPE's disposition
//   ignore-term       ignore SIGTERM, print "ready" and wait for end of input
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n <= 0) std::exit(90);
    data.remove_prefix(static_cast<size_t>(n));
  }
}

long count_stdin() {
  char buffer[4096];
  long total = 0;
  while (true) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string_view command = argv[1];
  if (command == "exit" && argc == 3) return std::atoi(argv[2]);
  if (command == "signal" && argc == 3) {
    raise(std::atoi(argv[2]));
    return 65;
  }
  if (command == "wait-stdin-eof") {
    count_stdin();
    return 0;
  }
  if (command == "count-stdin") {
    std::printf("%ld", count_stdin());
    return 0;
  }
  if (command == "spam" && argc == 3) {
    long remaining = std::atol(argv[2]);
    std::string chunk(1000, 'o');
    std::string err_chunk(1000, 'e');
    while (remaining > 0) {
      long n = remaining < 1000 ? remaining : 1000;
      write_all(STDOUT_FILENO, std::string_view(chunk).substr(0, static_cast<size_t>(n)));
      write_all(STDERR_FILENO, std::string_view(err_chunk).substr(0, static_cast<size_t>(n)));
      remaining -= n;
    }
    return 3;
  }
  if (command == "env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::printf("%s%s%s\n", argv[i], value ? "=" : " unset", value ? value : "");
    }
    return 0;
  }
  if (command == "fds") {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 66;
    std::string listed;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (std::atoi(entry->d_name) == dirfd(dir)) continue;
      if (!listed.empty()) listed += ' ';
      listed += entry->d_name;
    }
    closedir(dir);
    std::printf("%s", listed.c_str());
    return 0;
  }
  if (command == "ignore-term") {
    signal(SIGTERM, SIG_IGN);
    write_all(STDOUT_FILENO, "ready\n");
    count_stdin();
    return 0;
  }
  if (command == "sigpipe") {
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    std::printf("%s", action.sa_handler == SIG_IGN ? "ignored" : "default");
    return 0;
  }
  return 64;
}
