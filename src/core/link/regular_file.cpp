// Bounded reading of outside files: regular files only, never past the format's bound.
#include "core/link/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode))
    return "not a regular file (a folder)";
  if (S_ISFIFO(mode))
    return "not a regular file (a FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "not a regular file (a device)";
  if (S_ISSOCK(mode))
    return "not a regular file (a socket)";
  return "not a regular file";
}

std::string tooLarge(size_t maxBytes) {
  return "larger than " + std::to_string(maxBytes) + " bytes, more than such a file holds";
}

} // namespace

bool checkRegularFile(const std::string& path, size_t maxBytes, std::string* error, bool* missing) {
  if (missing)
    *missing = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (missing)
      *missing = errno == ENOENT;
    *error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = kindOf(st.st_mode);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    *error = tooLarge(maxBytes);
    return false;
  }
  return true;
}

bool readRegularFile(const std::string& path, size_t maxBytes, std::string* data,
                     std::string* error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the
  // open descriptor, so a file swapped after a check cannot slip through.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = kindOf(st.st_mode);
    ::close(fd);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    *error = tooLarge(maxBytes);
    ::close(fd);
    return false;
  }
  // The size may change while the file is read: the bound holds for what is read.
  std::string out;
  out.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() > maxBytes)
        break;
      out.resize(std::min(maxBytes + 1, out.size() * 2 + 4096));
    }
    const ssize_t n = ::read(fd, &out[have], out.size() - have);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0)
      break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (have > maxBytes) {
    *error = tooLarge(maxBytes);
    return false;
  }
  out.resize(have);
  *data = std::move(out);
  return true;
}
