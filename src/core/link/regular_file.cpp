// Bounded reading of outside files: regular files only, never past the format's bound.
#include "core/link/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileProblem problemOf(mode_t mode) {
  if (S_ISDIR(mode))
    return FileProblem::Folder;
  if (S_ISFIFO(mode))
    return FileProblem::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return FileProblem::Device;
  if (S_ISSOCK(mode))
    return FileProblem::Socket;
  return FileProblem::OtherKind;
}

std::string tooLarge(size_t maxBytes) {
  return "larger than " + std::to_string(maxBytes) + " bytes, more than such a file holds";
}

} // namespace

std::string notRegularFileText(unsigned mode) {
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
    *error = notRegularFileText(st.st_mode);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    *error = tooLarge(maxBytes);
    return false;
  }
  return true;
}

namespace {

bool readFile(const std::string& path, size_t maxBytes, bool followLink, std::string* data,
              std::string* error, FileProblem* problem) {
  FileProblem scratch = FileProblem::None;
  FileProblem& why = problem ? *problem : scratch;
  why = FileProblem::None;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the
  // open descriptor, so a file swapped after a check cannot slip through. O_NOFOLLOW
  // refuses a link in the file's own place (a link in a folder above it is the site's).
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int e = errno;
    if (!followLink && e == ELOOP) {
      why = FileProblem::Link;
      *error = "a symbolic link, not a file the program wrote";
      return false;
    }
    why = e == ENOENT ? FileProblem::Missing : FileProblem::SystemError;
    *error = std::strerror(e);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = FileProblem::SystemError;
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = problemOf(st.st_mode);
    *error = notRegularFileText(st.st_mode);
    ::close(fd);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    why = FileProblem::TooLarge;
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
      why = FileProblem::SystemError;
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
    why = FileProblem::TooLarge;
    *error = tooLarge(maxBytes);
    return false;
  }
  out.resize(have);
  *data = std::move(out);
  return true;
}

} // namespace

bool readRegularFile(const std::string& path, size_t maxBytes, std::string* data,
                     std::string* error, FileProblem* problem) {
  return readFile(path, maxBytes, true, data, error, problem);
}

bool readOwnFile(const std::string& path, size_t maxBytes, std::string* data, std::string* error,
                 FileProblem* problem) {
  return readFile(path, maxBytes, false, data, error, problem);
}
