// Last-error codes and their host mapping.
#include "platform/Errors.h"

#include <cerrno>

#include "platform/HostCalls.h"

namespace vantrell::platform {

namespace {
// Each thread starts with ERROR_SUCCESS and sees only its own code, so a failure in one thread
// cannot overwrite the code another is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;
}

// Reading does not reset the code; it stays until the same thread sets another. Save it before
// cleanup work that may set its own.
DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// The texts carry no trailing line break, and the lookup neither reads nor changes the last error.
std::string SysErrorMessage(DWORD code) {
  switch (code) {
    // NO_ERROR has the same value 0, so it shares this text and cannot have a case of its own.
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough storage is available to process this command.";
    case ERROR_INVALID_DRIVE: return "The system cannot find the drive specified.";
    case ERROR_NOT_SAME_DEVICE: return "The system cannot move the file to a different disk drive.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion of the file.";
    // Two distinct codes, 39 and 112, share one text, so the text cannot be turned back into a
    // code.
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_BAD_NETPATH: return "The network path was not found.";
    case ERROR_BAD_NET_NAME: return "The network name cannot be found.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_CALL_NOT_IMPLEMENTED: return "This function is not supported on this system.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_NEGATIVE_SEEK:
      return "An attempt was made to move the file pointer before the beginning of the file.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_CANCELLED: return "The operation was canceled by the user.";
    case ERROR_PRIVILEGE_NOT_HELD: return "A required privilege is not held by the client.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_REGISTRY_CORRUPT: return "The configuration registry database is corrupt.";
    case ERROR_REGISTRY_IO_FAILED: return "An I/O operation initiated by the registry failed unrecoverably.";
    case ERROR_KEY_DELETED: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    // Codes named in the header but without a case above also end here: ERROR_BROKEN_PIPE gives
    // "Error 109".
    default: return "Error " + std::to_string(code);
  }
}

DWORD WindowsErrorFromHost(int hostError) {
  // An injected fault carries its Windows code as the distance from the base, so base + 32 comes
  // back as 32, a sharing violation. It must be tested before the switch, where it would fall to
  // the default and lose its code.
  if (hostError >= kInjectedHostErrorBase) return static_cast<DWORD>(hostError - kInjectedHostErrorBase);
  switch (hostError) {
    case 0: return ERROR_SUCCESS;
    // A missing file and a missing folder on the way to it both give ENOENT on the host. A caller
    // that must report ERROR_PATH_NOT_FOUND has to tell them apart itself.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // Opening a folder as a file for writing gives EISDIR on the host; Windows reports denied
    // access for a folder opened as a file.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    // A file grown past the host's size limit is reported like a full disk.
    case EFBIG: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ETXTBSY:
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    // EOPNOTSUPP has the same value on Linux, so a separate case for it would be a duplicate label
    // and not compile.
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EIO:
    // Expects positive errno values: a negated one such as -ENOENT matches no case and becomes
    // ERROR_GEN_FAILURE. An unknown error is thus never reported as success.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace vantrell::platform
