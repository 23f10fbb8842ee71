// The one writer: temporary file beside the target, checked through to the rename.
#include "core/link/file_writer.h"

#include "core/link/regular_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex faultMutex;
WriteFault writeFault;

int faultAt(const std::string& path, WriteStep step) {
  const std::lock_guard<std::mutex> lock(faultMutex);
  return writeFault ? writeFault(path, step) : 0;
}

std::string reason(const char* step, int err) {
  return std::string(step) + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? std::string(".") : parent;
}

// Six characters that make the temporary name unlikely to be taken; O_EXCL decides.
std::string randomSuffix() {
  static std::atomic<unsigned> counter{0};
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::minstd_rand gen(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                            (static_cast<unsigned>(::getpid()) << 16) ^ counter.fetch_add(7919)));
  std::string s(6, 'x');
  for (char& c : s)
    c = chars[gen() % (sizeof chars - 1)];
  return s;
}

// write() until all is written; an interrupted call is repeated.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The rename is on the disk only when its folder is; a folder that cannot be synced
// (some file systems) does not make the written file wrong.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Puts the finished temporary file under path. keepExisting: never over a file, with a
// hard link (atomic, fails on an existing name); where the file system has none, the
// check and the rename follow each other as closely as they can.
bool placeFile(const std::string& temp, const std::string& path, bool keepExisting, int* err) {
  if (!keepExisting) {
    if (::rename(temp.c_str(), path.c_str()) == 0)
      return true;
    *err = errno;
    return false;
  }
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
    *err = errno;
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    *err = EEXIST;
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) == 0)
    return true;
  *err = errno;
  return false;
}

bool writeFile(const std::string& path, const std::string& bytes, std::string& why,
               const WriteOptions& options, bool* exists);

} // namespace

void setWriteFault(WriteFault fault) {
  const std::lock_guard<std::mutex> lock(faultMutex);
  writeFault = std::move(fault);
}

bool writeFileSafely(const std::string& path, const std::string& bytes, std::string* error,
                     const WriteOptions& options) {
  std::string ignored;
  bool exists = false;
  return writeFile(path, bytes, error ? *error : ignored, options, &exists);
}

namespace {

bool writeFile(const std::string& path, const std::string& bytes, std::string& why,
               const WriteOptions& options, bool* exists) {
  if (path.empty()) {
    why = "no file name";
    return false;
  }
  const std::string folder = folderOf(path);
  if (options.createFolder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      why = "creating the folder: " + ec.message();
      return false;
    }
  }

  // What is there now: nothing, a regular file (its permissions carry over) or a link
  // (replaced, or refused). Anything else is refused: a rename would put a regular file in
  // the place of a FIFO or a device.
  mode_t mode = options.ownerOnly ? 0600 : 0666;
  bool keepMode = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (options.keepExisting) {
      *exists = true;
      why = std::strerror(EEXIST);
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      if (options.refuseLink) {
        why = "a symbolic link, not a regular file";
        return false;
      }
    } else if (!S_ISREG(st.st_mode)) {
      why = notRegularFileText(st.st_mode);
      return false;
    } else if (!options.ownerOnly) {
      mode = st.st_mode & 07777;
      keepMode = true;
    }
  } else if (errno != ENOENT) {
    why = reason("checking the file", errno);
    return false;
  }

  std::string temp;
  int fd = -1;
  int err = faultAt(path, WriteStep::Open);
  for (int attempt = 0; err == 0 && fd < 0 && attempt < 100; ++attempt) {
    temp = path + "." + randomSuffix();
    fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno != EEXIST)
      err = errno;
  }
  if (fd < 0) {
    why = reason("creating the temporary file", err ? err : EEXIST);
    return false;
  }

  auto abandon = [&](const char* step, int e) {
    if (fd >= 0)
      ::close(fd);
    ::unlink(temp.c_str());
    why = reason(step, e);
    return false;
  };
  // The new file takes the permissions of the one it replaces, as an edit in place would.
  if (keepMode && ::fchmod(fd, mode) != 0)
    return abandon("setting the permissions", errno);
  if ((err = faultAt(path, WriteStep::Write)) != 0 || !writeAll(fd, bytes))
    return abandon("writing", err ? err : errno);
  if ((err = faultAt(path, WriteStep::Flush)) != 0 || ::fsync(fd) != 0)
    return abandon("flushing", err ? err : errno);
  err = faultAt(path, WriteStep::Close);
  const int closed = ::close(fd);
  fd = -1;
  if (err != 0 || closed != 0)
    return abandon("closing", err ? err : errno);
  if ((err = faultAt(path, WriteStep::Rename)) != 0 ||
      !placeFile(temp, path, options.keepExisting, &err)) {
    ::unlink(temp.c_str());
    *exists = options.keepExisting && err == EEXIST;
    why = *exists ? std::string(std::strerror(EEXIST)) : reason("renaming into place", err);
    return false;
  }
  syncFolder(folder);
  return true;
}

} // namespace

std::string freeStem(const std::string& dir, const std::string& stem,
                     const std::vector<std::string>& suffixes) {
  const std::filesystem::path d(dir);
  auto taken = [&](const std::string& s) {
    for (const std::string& suffix : suffixes) {
      std::error_code ec;
      if (std::filesystem::symlink_status(d / (s + suffix), ec).type() !=
          std::filesystem::file_type::not_found)
        return true;
    }
    return false;
  };
  if (!taken(stem))
    return stem;
  for (int n = 2;; ++n) {
    const std::string s = stem + "_" + std::to_string(n);
    if (!taken(s))
      return s;
  }
}

std::string writeFileUnique(const std::string& dir, const std::string& stem,
                            const std::string& suffix, const std::string& bytes, std::string* error,
                            const std::vector<std::string>& alsoFree, const WriteOptions& options) {
  std::vector<std::string> suffixes = alsoFree;
  suffixes.push_back(suffix);
  WriteOptions o = options;
  o.keepExisting = true;
  const std::filesystem::path d(dir.empty() ? std::string(".") : dir);
  // A name taken between the choice and the write (another program writing the same
  // folder) moves on to the next free one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = freeStem(d.string(), stem, suffixes) + suffix;
    const std::string path = dir.empty() ? name : (d / name).string();
    std::string why;
    bool exists = false;
    if (writeFile(path, bytes, why, o, &exists))
      return path;
    if (!exists) {
      if (error)
        *error = why;
      return std::string();
    }
  }
  if (error)
    *error = std::strerror(EEXIST);
  return std::string();
}
