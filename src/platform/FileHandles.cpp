// The handle table of the process, and the hold on its own executable.
#include "platform/FileHandles.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/FileAttributes.h"
#include "platform/FileSupport.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

using namespace files;

namespace {

struct HandleTable {
  // Guards both the map and the counter. It is not recursive, so code holding it must not call
  // back into the table.
  std::mutex mutex;
  std::map<HANDLE, std::unique_ptr<HandleObject>> objects;
  // Numbers rise in steps of 4 and are not given back on close or reset, so a stale handle does
  // not reach a newer object.
  HANDLE nextHandle = 4;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// The executable hold of this process: outside the handle table so leak checks ignore it.
std::unique_ptr<FileObject>& OwnExecutable() {
  static std::unique_ptr<FileObject> hold;
  return hold;
}

[[maybe_unused]] const int kResetHook = AddResetHook([] {
  // The objects are swapped out under the lock and destroyed after it is released, because their
  // destructors do file work that should not hold up the table.
  std::map<HANDLE, std::unique_ptr<HandleObject>> closing;
  {
    std::lock_guard<std::mutex> lock(Handles().mutex);
    closing.swap(Handles().objects);
  }
  closing.clear();
  OwnExecutable().reset();
});

}  // namespace

namespace files {

FileObject::~FileObject() {
  // The archive mark is set once, when the object goes, rather than at each write.
  if (written && !created) MarkArchived(hostPath);
  if (fd >= 0) host::Close(fd);
}

int FileObject::CloseNow() {
  int error = fd >= 0 ? host::Close(fd) : 0;
  // Cleared even when the close failed, so the destructor does not close the number again; by then
  // it could belong to another open file.
  fd = -1;
  return error;
}

// The table keeps ownership and the lock covers only the search, so the pointer is good only until
// the handle is closed.
HandleObject* FindHandleObject(HANDLE handle) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  auto it = Handles().objects.find(handle);
  return it == Handles().objects.end() ? nullptr : it->second.get();
}

// A handle of another kind fails the cast and gets the same error as an unknown one.
FileObject* LookupFile(HANDLE handle) {
  FileObject* f = Lookup<FileObject>(handle);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

}  // namespace files

HANDLE RegisterHandle(std::unique_ptr<HandleObject> object) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  HANDLE h = Handles().nextHandle;
  Handles().nextHandle += 4;
  Handles().objects.emplace(h, std::move(object));
  return h;
}

HandleObject* LookupHandle(HANDLE handle) {
  HandleObject* o = FindHandleObject(handle);
  if (!o) SetLastError(ERROR_INVALID_HANDLE);
  return o;
}

bool CloseHandle(HANDLE handle) {
  std::unique_ptr<HandleObject> object;
  {
    std::lock_guard<std::mutex> lock(Handles().mutex);
    auto it = Handles().objects.find(handle);
    if (it == Handles().objects.end()) return Fail(ERROR_INVALID_HANDLE);
    // Taking the object out under the lock means that of two closes of one handle, just one gets
    // it and the other fails with ERROR_INVALID_HANDLE.
    object = std::move(it->second);
    Handles().objects.erase(it);
  }
  // The handle is gone whatever the close answers, as on Windows; its failure is still told.
  int error = 0;
  // A destructor cannot return an error, so the descriptor is closed here first. The reset then
  // finds fd at -1 and does the rest of the cleanup.
  if (auto* file = dynamic_cast<FileObject*>(object.get())) error = file->CloseNow();
  object.reset();
  return error == 0 ? Succeed() : Fail(WindowsErrorFromHost(error));
}

size_t OpenHandleCount() {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  return Handles().objects.size();
}

void UniqueHandle::Reset(HANDLE handle) {
  if (handle_ != INVALID_HANDLE_VALUE && handle_ != handle) {
    // Cleanup must not hide the error of the call that failed before it, so the last error is put
    // back after the close.
    DWORD saved = GetLastError();
    CloseHandle(handle_);
    SetLastError(saved);
  }
  handle_ = handle;
}

std::string GetModuleFileName() {
  std::string exe;
  if (host::ReadLink("/proc/self/exe", &exe) != 0) return "";
  return WindowsPathFromHost(exe);
}

void HoldOwnExecutable() {
  if (OwnExecutable()) return;
  std::string exe;
  if (host::ReadLink("/proc/self/exe", &exe) != 0) return;
  auto hold = std::make_unique<FileObject>();
  hold->access = GENERIC_READ;
  hold->hostPath = exe;
  if (host::Open(exe, O_RDONLY, 0, &hold->fd) != 0) return;
  struct stat st;
  // On each early return the local hold is destroyed, which closes the descriptor if it was
  // opened.
  if (host::FStat(hold->fd, &st) != 0) return;
  DWORD saved = GetLastError();
  // Another process writing our executable is no reason to fail; we just do not hold it then.
  if (hold->lock.Acquire(st, GENERIC_READ, FILE_SHARE_READ)) OwnExecutable() = std::move(hold);
  SetLastError(saved);
}

}  // namespace vantrell::platform
