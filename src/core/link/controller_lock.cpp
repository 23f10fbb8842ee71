// The per-controller lock files.
#include "core/link/controller_lock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string& ownerName() {
  static std::string name = "KYController";
  return name;
}

#ifndef _WIN32
// A folder that only this user may write: ours, a folder (not a link), no access for others.
bool ownPrivateFolder(const std::string& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}
#endif

// 64-bit FNV-1a: a stable file name for any path.
std::string hashName(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

#ifndef _WIN32
// "<program> (pid N)" from the lock file of a lock held now. The holder writes its name
// just after it took the lock, so a name of a program that has ended is the one before it:
// read again for a moment until the live holder's name is there.
std::string readOwner(int fd) {
  std::string found = "another program";
  for (int attempt = 0; attempt < 20; ++attempt) {
    char buf[128] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
      text.pop_back();
    const size_t space = text.rfind(' ');
    if (space != std::string::npos) {
      const long pid = std::strtol(text.c_str() + space + 1, nullptr, 10);
      if (pid > 0) {
        found = text.substr(0, space) + " (pid " + text.substr(space + 1) + ")";
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
          return found;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return found;
}
#endif

} // namespace

void setLockOwnerName(const std::string& name) {
  ownerName() = name;
}

std::string lockDirectory(std::string* why) {
#ifdef _WIN32
  if (why)
    *why = "no runtime folder on this system";
  return {};
#else
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && ownPrivateFolder(runtime))
    return runtime;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kycontroller-" +
                          std::to_string(static_cast<unsigned long>(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why)
      *why = "cannot make the lock folder " + dir + ": " + std::strerror(errno);
    return {};
  }
  if (!ownPrivateFolder(dir)) {
    if (why)
      *why = "the lock folder " + dir + " is not this user's own";
    return {};
  }
  return dir;
#endif
}

std::string lockFileOf(const std::string& path) {
  const std::string dir = lockDirectory();
  if (dir.empty())
    return {};
  return dir + "/kycontroller-" + hashName(path) + ".lock";
}

std::string inUseText(const std::string& pathOrPort, const std::string& owner) {
  return "controller " + pathOrPort + " is in use by " + owner;
}

ControllerLock::~ControllerLock() {
#ifndef _WIN32
  if (fd_ >= 0)
    ::close(fd_); // drops the flock; the file stays for the next owner
#endif
}

std::unique_ptr<ControllerLock> ControllerLock::acquire(const std::string& path, int waitMs,
                                                        std::string* owner, bool* failed) {
  if (failed)
    *failed = false;
#ifdef _WIN32
  (void)waitMs;
  (void)owner;
  return std::unique_ptr<ControllerLock>(new ControllerLock(path, -1));
#else
  std::string why;
  const std::string dir = lockDirectory(&why);
  if (dir.empty()) {
    if (owner)
      *owner = why;
    if (failed)
      *failed = true;
    return nullptr;
  }
  const std::string file = dir + "/kycontroller-" + hashName(path) + ".lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (owner)
      *owner = "cannot open the lock file " + file + ": " + std::strerror(errno);
    if (failed)
      *failed = true;
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      if (owner)
        *owner = "cannot lock " + file + ": " + std::strerror(errno);
      if (failed)
        *failed = true;
      ::close(fd);
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (owner)
        *owner = readOwner(fd);
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string me = ownerName() + " " + std::to_string(static_cast<long>(::getpid())) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, me.data(), me.size(), 0) < 0) {
    // The lock holds all the same; only the owner's name in the message is missing.
  }
  return std::unique_ptr<ControllerLock>(new ControllerLock(path, fd));
#endif
}
