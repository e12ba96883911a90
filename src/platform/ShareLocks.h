// Share modes and files in use across processes: the OFD locks every open file handle takes in its
// file's slot of the machine's lock files (layout in Files.h). Internal to the machine layer.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/Errors.h"

namespace vantrell::platform::files {

struct LockFile;

// The locks of one handle: what it opened the file for and what it denies to others. They live on
// the process's descriptor of the lock file, which the process keeps open across its handles; the
// process counts its own holders of each byte, so a byte is taken with the first handle that
// needs it and dropped with the last (and by the kernel when the process dies).
class ShareLock {
 public:
  ShareLock() = default;
  ShareLock(const ShareLock&) = delete;
  ShareLock& operator=(const ShareLock&) = delete;
  ~ShareLock() { Release(); }

  // Takes the locks for a handle with `access` and `share` on the file `st`. Answers false with
  // ERROR_SHARING_VIOLATION when another handle's mode conflicts. `unnamed`: the file was just
  // made without a name, so no other handle can hold it and there is nothing to check (or to
  // guard against) before taking the locks.
  bool Acquire(const struct stat& st, DWORD access, DWORD share, bool unnamed = false);
  // Drops what only this handle held; the lock file stays open for the next handle.
  void Release();

 private:
  std::shared_ptr<LockFile> file_;
  off_t base_ = 0;
  unsigned bytes_ = 0;  // the bytes of the slot this handle holds (bit n = byte n)
};

// Runs `op` (a host call answering 0 or an error) on the file `hostPath` unless a handle that
// denies deletion holds it; the check and the operation happen under the file's guard. Answers
// the Windows code of the outcome.
DWORD UnlessInUse(const std::string& hostPath, const std::function<int()>& op);

// True when a file below the host folder is held by a handle that denies deletion: Windows
// refuses to rename a folder then.
bool HeldBelow(const std::string& dir, int depth = 0);

}  // namespace vantrell::platform::files
