// Processes of the machine: starting programs with a Windows command line, the idle wait, show
// modes, exit codes.
//
// Starting a program (CreateProcess) takes the application name and a Windows command line, as
// the Windows call does. The child is a host process whose arguments are the command line split
// the way this system's runtime splits one (SplitCommandLine): argument 0 is the program as the
// command line names it, not the host path. What the application name points at decides how it
// runs:
//   - an ELF executable or a script with a "#!" line runs directly. Windows has no execute
//     permission, so a file without the host execute bit (extracted by the loader or the engine)
//     gets it before it starts;
//   - a ".bat" or ".cmd" file runs in the layer's batch interpreter (Batch.h) in a child process;
//   - anything else fails with ERROR_BAD_EXE_FORMAT (193), as a file that is not a Win32 image.
//
// What reaches the child:
//   - the show command of the start-up record (STARTF_USESHOWWINDOW) and the raw command line,
//     through GetStartupInfo and GetCommandLine in the child (environment variables of ours,
//     VANTRELL_STARTUP and VANTRELL_COMMAND_LINE, read once and removed);
//   - the emulated current directory (lpCurrentDirectory, else the caller's), as VANTRELL_CWD; the
//     host working directory is set to the folder it shows when there is one;
//   - no handle of the parent: every descriptor above standard error is closed in the child.
//
// The idle wait (WaitForInputIdle). A program of ours carries a marker section in its image (any
// program that links this unit does) and gets the write end of a handshake pipe (VANTRELL_IDLE_FD).
// It reports idle with SignalInputIdle when its message loop first waits for input; one that never
// does (a program whose user interface is the terminal) reports it by ending. Any other program
// (foreign executables, scripts, batch files) counts as a console program: the wait returns at
// once, as Windows returns at once for a process without a message queue.
//
// Failures answer false and leave the Windows code CreateProcess leaves: ERROR_FILE_NOT_FOUND (2),
// ERROR_PATH_NOT_FOUND (3), ERROR_ACCESS_DENIED (5, a directory or an unreadable file),
// ERROR_NOT_ENOUGH_MEMORY (8), ERROR_BAD_FORMAT (11, an ELF image the host cannot run),
// ERROR_BAD_EXE_FORMAT (193), ERROR_INVALID_PARAMETER (87), ERROR_INVALID_NAME (123). A fault of
// kind kProcessStart (HostCalls.h) fails the start with its code before anything runs.
//
// Handles of processes are handles of the layer (Files.h): CloseHandle closes them. Closing every
// handle of a running child leaves it running; it is reaped once it ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "platform/Files.h"

namespace vantrell::platform {

using WORD = uint16_t;

// Show commands.
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWNORMAL = 1;
inline constexpr WORD SW_SHOWMINIMIZED = 2;
inline constexpr WORD SW_SHOWMAXIMIZED = 3;
inline constexpr WORD SW_SHOWDEFAULT = 10;

// Start-up record flags.
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
inline constexpr DWORD STARTF_FORCEONFEEDBACK = 0x40;

// Creation flags (priority classes are accepted and have no effect).
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;

// Waits.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD STILL_ACTIVE = 259;

// The 32-bit start-up record, 68 bytes as on Win32; pointer and handle fields are kept as 32-bit
// numbers and ignored.
struct STARTUPINFO {
  DWORD cb = 0;
  uint32_t lpReserved = 0;
  uint32_t lpDesktop = 0;
  uint32_t lpTitle = 0;
  DWORD dwX = 0, dwY = 0, dwXSize = 0, dwYSize = 0;
  DWORD dwXCountChars = 0, dwYCountChars = 0, dwFillAttribute = 0;
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
  WORD cbReserved2 = 0;
  uint32_t lpReserved2 = 0;
  uint32_t hStdInput = 0, hStdOutput = 0, hStdError = 0;
};
static_assert(sizeof(STARTUPINFO) == 68, "the start-up record keeps its Win32 size");

struct PROCESS_INFORMATION {
  HANDLE hProcess = INVALID_HANDLE_VALUE;
  HANDLE hThread = INVALID_HANDLE_VALUE;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

// Starts a program (see the top of this file). `applicationName` may be null: the first argument
// of the command line names the program then; when that names no file and is not quoted, ever
// longer runs of the line's words are tried ("C:\My", "C:\My Temp\job.bat"), as Windows reads an
// unquoted path with blanks, and the child still gets the line split as usual. `commandLine` may be null: the application name
// alone is the command line then. `environment` is null (the caller's) or a block of "NAME=value"
// strings each ended by a zero byte, the block ended by one more. `currentDirectory` is null (the
// caller's emulated current directory) or a Windows path. `startupInfo` must not be null and its
// cb must be at least 68 (ERROR_INVALID_PARAMETER). Security attributes and handle inheritance
// are accepted and ignored: no handle is inherited. On success fills `info` with two handles
// (process and its main thread; both must be closed) and the process id.
bool CreateProcess(const char* applicationName, const char* commandLine,
                   const void* processAttributes, const void* threadAttributes, bool inheritHandles,
                   DWORD creationFlags, const char* environment, const char* currentDirectory,
                   const STARTUPINFO* startupInfo, PROCESS_INFORMATION* info);

// Waits until the program is idle (see the top of this file). Answers 0 once it is idle or has
// ended, and at once for a console program; WAIT_TIMEOUT when the time ran out; WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that is not a process.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);
// Waits until the process has ended: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds);
// STILL_ACTIVE while it runs; its exit code afterwards (128 + signal number for a process the
// host killed; the given code after TerminateProcess).
bool GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// Ends the process at once; its exit code becomes `exitCode`.
bool TerminateProcess(HANDLE process, UINT exitCode);
// The host process id of a process handle; 0 when it is not one.
DWORD GetProcessId(HANDLE process);

// ---- The running program's side ------------------------------------------------------------

// The start-up record this program was started with: dwFlags and wShowWindow as its starter gave
// them; a program not started through CreateProcess sees STARTF_USESHOWWINDOW with SW_SHOWDEFAULT.
void GetStartupInfo(STARTUPINFO* startupInfo);
// The command line this program was started with; for a program started by the host, its host
// arguments joined with blanks, each one holding a blank or being empty in double quotes.
std::string GetCommandLine();
// Reports to the starter that this program is idle and waits for input. The first call counts;
// later calls and calls in a program not started through CreateProcess do nothing. A starter that
// no longer listens (it ended, or closed its handles) does not hurt: the report is dropped.
void SignalInputIdle();

// ---- Helpers -------------------------------------------------------------------------------

// Splits a command line as the runtime does: characters 1 to 32 separate arguments; a double quote
// switches quoting on or off and is removed; inside quotes a blank belongs to the argument; there
// is no escape character; a zero byte ends the line. "" alone is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// True when the host file at `hostPath` is a program of ours (carries the marker section).
bool IsProgramOfOurs(const std::string& hostPath);

// The host calls of process control. They sit beside the file calls of HostCalls.h; tests may
// swap entries.
struct ProcessHostCalls {
  pid_t (*fork)();
  int (*execve)(const char* path, char* const argv[], char* const envp[]);
  int (*pipe2)(int fds[2], int flags);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*kill)(pid_t pid, int signal);
  int (*poll_one)(int fd, int timeoutMs);  // > 0 readable, 0 time-out, < 0 error (errno)
  int (*chdir)(const char* path);
  pid_t (*getpid)();
  pid_t (*getppid)();
  int (*close_from)(int lowest);  // closes every descriptor >= lowest
  int (*set_cloexec)(int fd, bool on);
  void (*sleep_ms)(int milliseconds);
  void (*exit_now)(int code);  // never returns
};
ProcessHostCalls& ProcessHost();

}  // namespace vantrell::platform
