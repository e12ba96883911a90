// Work for the next restart of the machine, the reboot request, and the restart itself.
//
// What Windows keeps for its next start, kept the same way on the machine:
//   - delayed moves (NT versions): MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT appends to the
//     REG_MULTI_SZ value PendingFileRenameOperations of
//     HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager: pairs of strings, the
//     source as "\??\C:\dir\file" and the target as "!\??\C:\dir\file" (the "!" asks to replace an
//     existing target) or an empty string (delete the source). On 9x versions the call fails with
//     ERROR_CALL_NOT_IMPLEMENTED, as it does there; programs write WININIT.INI instead.
//   - WININIT.INI in the Windows directory (9x versions): section [Rename], entries
//     "target=source" in file order; the target "NUL" deletes the source.
//   - RunOnce commands: the values of Software\Microsoft\Windows\CurrentVersion\RunOnce under
//     HKEY_LOCAL_MACHINE, then under HKEY_CURRENT_USER.
//   - a reboot request (ExitWindowsEx), kept in the file reboot-request of the machine directory.
//
// The shutdown privilege is emulated per process on NT versions: ExitWindowsEx fails with
// ERROR_PRIVILEGE_NOT_HELD until the process has enabled "SeShutdownPrivilege" in its token
// (OpenProcessToken, LookupPrivilegeValue, AdjustTokenPrivileges). On 9x versions there is no
// token (those calls fail with ERROR_CALL_NOT_IMPLEMENTED) and no privilege is needed.
//
// A restart (PerformRestart, the machine tool's "restart") does what the next start of Windows
// does, in this order:
//   1. 9x versions: the [Rename] entries of WININIT.INI in order; the file is renamed WININIT.BAK
//      before they run (one that cannot be read is reported and left for the next restart). NT versions: the pending delayed moves in order; the value is removed first,
//      so a move that fails is not tried again at every start.
//   2. Every RunOnce command present when this step begins, HKEY_LOCAL_MACHINE first, each in the
//      order of the values: the value is removed, then its command runs (CreateProcess with the
//      value as command line) and the restart waits until it has ended. Commands registered while
//      this runs wait for the next restart, as on Windows.
//   3. The reboot request is cleared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/RegistryStore.h"

namespace vantrell::platform {

inline constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char kPendingFileRenameOperations[] = "PendingFileRenameOperations";
inline constexpr char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr char kWininitFileName[] = "WININIT.INI";

// ---- Delayed moves -------------------------------------------------------------------------

// Records a move (newName empty: a deletion) for the next restart, replacing an existing target
// when `replaceExisting`. Both names are made full. The source need not exist yet (as on Windows:
// an installer asks for the move of a file it is about to write); the restart reports one that is
// missing then. Fails with ERROR_CALL_NOT_IMPLEMENTED on 9x versions, the path's error for a name
// that is no valid path (ERROR_INVALID_NAME, ...), or the registry's error code.
bool AddDelayedMove(const std::string& existing, const std::string& newName, bool replaceExisting);

struct DelayedMove {
  std::string source;   // full Windows path
  std::string target;   // full Windows path, empty = delete the source
  bool replaceExisting = false;
};
// The pending delayed moves in order (empty when there are none or the value cannot be read).
std::vector<DelayedMove> PendingDelayedMoves();

// Makes MoveFileEx (Files.h) hand its MOVEFILE_DELAY_UNTIL_REBOOT requests to AddDelayedMove.
// Done when this unit is linked; safe to call again.
void InstallDelayedMoveHook();

// ---- WININIT.INI ---------------------------------------------------------------------------

struct WininitRename {
  std::string target;  // "NUL" for a deletion
  std::string source;
};
// The [Rename] entries of WININIT.INI in the Windows directory, in file order (none when it
// cannot be read).
std::vector<WininitRename> ReadWininitRenames();
// The [Rename] entries of a WININIT.INI text, in order.
std::vector<WininitRename> ParseWininitRenames(const std::string& text);
// Writes the entry target=source into the [Rename] section of WININIT.INI in the Windows
// directory, as the profile-writing call of Windows does: an entry of the same name (without
// regard to case) is replaced in place, a new one goes to the end of the section; the file and the
// section are created when missing; other sections and lines are kept. False with the file API's
// error code when the file cannot be read or written (it is then unchanged).
bool WriteWininitRename(const std::string& target, const std::string& source);

// ---- Reboot request and the shutdown privilege ---------------------------------------------

inline constexpr UINT EWX_LOGOFF = 0x0;
inline constexpr UINT EWX_SHUTDOWN = 0x1;
inline constexpr UINT EWX_REBOOT = 0x2;
inline constexpr UINT EWX_FORCE = 0x4;
inline constexpr UINT EWX_POWEROFF = 0x8;

inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x2;
inline constexpr char SE_SHUTDOWN_NAME[] = "SeShutdownPrivilege";
inline constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
inline constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;

struct LUID {
  DWORD LowPart = 0;
  LONG HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes = 0;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount = 0;
  LUID_AND_ATTRIBUTES Privileges[1];
};

// The pseudo handle of the calling process, as Windows gives it.
HANDLE GetCurrentProcess();
// Opens the token of the calling process (only GetCurrentProcess() is accepted:
// ERROR_INVALID_HANDLE otherwise). The handle is closed with CloseHandle.
bool OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// Knows "SeShutdownPrivilege" (case-insensitive) on the local system (systemName null or empty);
// ERROR_NO_SUCH_PRIVILEGE otherwise.
bool LookupPrivilegeValue(const char* systemName, const char* name, LUID* luid);
// Enables or disables the listed privileges of the process. ERROR_ACCESS_DENIED when the token
// was opened without TOKEN_ADJUST_PRIVILEGES. `previous` and `returnLength` may be null.
bool AdjustTokenPrivileges(HANDLE token, bool disableAll, const TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previous, DWORD* returnLength);
// Asks for the end of the session: with EWX_REBOOT (or EWX_SHUTDOWN, EWX_POWEROFF) the request is
// recorded for the machine tool and the call returns true; the program goes on, as it does on
// Windows until the system ends it. NT versions: ERROR_PRIVILEGE_NOT_HELD unless this process has
// enabled the shutdown privilege. EWX_LOGOFF alone records nothing.
bool ExitWindowsEx(UINT flags, DWORD reason);

struct RebootRequest {
  UINT flags = 0;
  std::string program;  // the Windows path of the program that asked
  uint32_t processId = 0;
  std::string time;     // local time, "YYYY-MM-DD HH:MM:SS"
};
// The recorded request, if any.
bool GetRebootRequest(RebootRequest* request);
void ClearRebootRequest();

// ---- The restart ---------------------------------------------------------------------------

struct RunOnceCommand {
  HKEY root = 0;        // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
  std::string name;
  std::string command;
};
// The RunOnce commands a restart would run now, in the order it would run them.
std::vector<RunOnceCommand> PendingRunOnceCommands();

struct RestartSummary {
  int renames = 0;           // WININIT.INI entries and delayed moves done
  int commands = 0;          // RunOnce commands started
  int failures = 0;          // renames, moves and commands that failed
  bool rebootRequested = false;
};

// Performs a restart (see the top of this file). Each step is reported to `report`, one line
// each. Never raises; failures are counted and reported.
RestartSummary PerformRestart(const std::function<void(const std::string&)>& report);

}  // namespace vantrell::platform
