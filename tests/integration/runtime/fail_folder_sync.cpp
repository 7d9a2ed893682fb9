// Preloaded into the runtime by a test: every fsync of a folder fails with EIO, as on a disk
// that is failing, while files still sync.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

extern "C" int fsync(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EIO;
    return -1;
  }
  using Fsync = int (*)(int);
  static const auto kReal = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return kReal(fd);
}
