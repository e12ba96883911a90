// The objects behind file handles and the process's handle table. Internal to the machine layer.
#pragma once

#include <string>

#include "platform/DriveSpace.h"
#include "platform/Files.h"
#include "platform/ShareLocks.h"

namespace vantrell::platform::files {

struct FileObject : HandleObject {
  int fd = -1;
  DWORD access = 0;
  std::string windowsPath;
  std::string hostPath;
  DriveSpace space;
  bool written = false;
  // Made by this handle, with the archive attribute already set: writing it changes no attribute.
  bool created = false;
  ShareLock lock;

  ~FileObject() override;

  // Closes the descriptor now and answers the host's verdict on it (0 or an error): a close can
  // be where the host reports written data it could not keep.
  int CloseNow();
};

// The object of an open handle, or nullptr; sets no error.
HandleObject* FindHandleObject(HANDLE handle);

template <typename T>
T* Lookup(HANDLE handle) {
  return dynamic_cast<T*>(FindHandleObject(handle));
}

// The file object of a handle, or nullptr with ERROR_INVALID_HANDLE.
FileObject* LookupFile(HANDLE handle);

}  // namespace vantrell::platform::files
