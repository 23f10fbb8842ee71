// One program per controller: a lock on each controller a program uses, so that a second
// program never interleaves its exchanges with the first one's.
#pragma once

#include <memory>
#include <string>

// The lock of one controller: an flock'd file in the user's runtime directory, named
// after the controller's path and holding "<program> <pid>" of its owner. The kernel
// drops the lock with the owner's last descriptor, so a dead program never blocks.
class ControllerLock {
public:
  ~ControllerLock();
  ControllerLock(const ControllerLock&) = delete;
  ControllerLock& operator=(const ControllerLock&) = delete;

  // Takes the lock of the controller at path. nullptr when another program holds it
  // (*owner = "KYController (pid 4711)") or when the lock cannot be made (*owner says
  // why, *failed true). waitMs > 0: tries again until it is free or the time is up.
  static std::unique_ptr<ControllerLock> acquire(const std::string& path, int waitMs,
                                                 std::string* owner, bool* failed = nullptr);
  const std::string& path() const { return path_; }

private:
  ControllerLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

// The program named in the locks this process takes ("kyctl", "KYController").
void setLockOwnerName(const std::string& name);
// The folder of the locks: $XDG_RUNTIME_DIR when it is the user's own, else a folder of
// the user's own under the temporary folder. "" (and *why) when none is safe.
std::string lockDirectory(std::string* why = nullptr);
// The lock file of the controller at path (a hash of the path, so any path is a safe name).
std::string lockFileOf(const std::string& path);
// "controller 1-3.2 is in use by KYController (pid 4711)": port when known, else path.
std::string inUseText(const std::string& pathOrPort, const std::string& owner);
