// Processes of the machine. See Process.h for what a started program gets.
//
// A child's life as this file sees it:
//   started   fork done, exec succeeded (or the batch child runs); two handles refer to one
//             ChildState; for a program of ours the read end of the handshake pipe is open.
//   idle      a byte (or the end of the pipe) arrived on the handshake pipe; the pipe is closed.
//             Console programs are idle from the start.
//   ended     waitpid has collected the exit status; exitCode is final.
// Invariants: a ChildState is reaped at most once; a child whose last handle closes before it
// ends goes to the abandoned list and is reaped by a later call, so no zombie outlives the next
// start. The parent never keeps a write end of a handshake pipe, so the end of a child always
// ends its pipe.
#include "platform/Process.h"

#include <elf.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/Batch.h"
#include "platform/HostCalls.h"
#include "platform/Paths.h"
#include "platform/Restart.h"

// Every program that links this unit carries this section; the starter looks for it to know that
// the program will report idle through the handshake.
[[gnu::used, gnu::section(".vtrlidle")]] const char kVantrellIdleHandshake[] =
    "vantrell launch handshake 1";

namespace vantrell::platform {

namespace {

// Programs of ours link this unit; this reference links the delayed moves with it, so that
// MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT works in each of them (Restart.cpp installs the hook
// when it is linked).
[[gnu::used]] void (*const kDelayedMovesLinked)() = &InstallDelayedMoveHook;

constexpr char kIdleFdVariable[] = "VANTRELL_IDLE_FD";
constexpr char kStartupVariable[] = "VANTRELL_STARTUP";
constexpr char kCommandLineVariable[] = "VANTRELL_COMMAND_LINE";
constexpr char kCwdVariable[] = "VANTRELL_CWD";
constexpr char kMarkerSection[] = ".vtrlidle";

// A hidden batch waits this long at most for the program that started it to end.
constexpr int kBatchStarterWaitMs = 30000;

int HostPollOne(int fd, int timeoutMs) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}
int HostCloseFrom(int lowest) {
  return static_cast<int>(::syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0u, 0u));
}
int HostSetCloexec(int fd, bool on) { return ::fcntl(fd, F_SETFD, on ? FD_CLOEXEC : 0); }
void HostSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
pid_t HostFork() { return ::fork(); }
pid_t HostGetpid() { return ::getpid(); }
pid_t HostGetppid() { return ::getppid(); }
[[noreturn]] void HostExitNow(int code) { ::_exit(code); }

// Marks every descriptor from `lowest` close-on-exec (the child keeps only what it re-enables).
int CloexecFrom(int lowest) {
  return static_cast<int>(::syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0u,
                                    static_cast<unsigned>(CLOSE_RANGE_CLOEXEC)));
}

DWORD FromHost(int error) { return WindowsErrorFromHost(error); }

// Pipes and the standard streams are not files of the machine: they go to the host table directly,
// so that file faults a test arms are not spent on them (nor make a handshake vanish).
void PipeClose(int fd) { Host().close(fd); }
ssize_t PipeRead(int fd, void* buffer, size_t count) {
  for (;;) {
    ssize_t r = Host().read(fd, buffer, count);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}
ssize_t PipeWrite(int fd, const void* buffer, size_t count) {
  for (;;) {
    ssize_t r = Host().write(fd, buffer, count);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// ---- The running program's own start-up ------------------------------------------------------

struct OwnStartup {
  int idleFd = -1;
  bool idleSignalled = false;
  DWORD flags = STARTF_USESHOWWINDOW;
  WORD show = SW_SHOWDEFAULT;
  bool haveCommandLine = false;
  std::string commandLine;
};

bool ParseUnsigned(const char* text, unsigned long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  if (errno || *end) return false;
  *value = v;
  return true;
}

OwnStartup CaptureOwnStartup() {
  OwnStartup own;
  unsigned long fd = 0;
  if (ParseUnsigned(std::getenv(kIdleFdVariable), &fd) && fd > 2 && fd < 1u << 20) {
    // Only a pipe is ours to write to: a stale variable must not make us write into some file.
    struct stat st {};
    if (host::FStat(static_cast<int>(fd), &st) == 0 && S_ISFIFO(st.st_mode)) {
      own.idleFd = static_cast<int>(fd);
      ProcessHost().set_cloexec(own.idleFd, true);
    }
  }
  if (const char* startup = std::getenv(kStartupVariable)) {
    std::string text(startup);
    size_t comma = text.find(',');
    unsigned long flags = 0, show = 0;
    if (comma != std::string::npos && ParseUnsigned(text.substr(0, comma).c_str(), &flags) &&
        ParseUnsigned(text.substr(comma + 1).c_str(), &show)) {
      own.flags = static_cast<DWORD>(flags);
      own.show = static_cast<WORD>(show);
    }
  }
  if (const char* line = std::getenv(kCommandLineVariable)) {
    own.haveCommandLine = true;
    own.commandLine = line;
  }
  // Grandchildren started by other means must not take our starter's settings for theirs.
  ::unsetenv(kIdleFdVariable);
  ::unsetenv(kStartupVariable);
  ::unsetenv(kCommandLineVariable);
  return own;
}

OwnStartup& Own() {
  static OwnStartup own = CaptureOwnStartup();
  return own;
}

std::string QuoteArgument(const std::string& arg) {
  bool needs = arg.empty();
  for (unsigned char c : arg)
    if (c >= 1 && c <= 32) needs = true;
  return needs ? "\"" + arg + "\"" : arg;
}

std::string CommandLineFromHost() {
  int fd = -1;
  if (host::Open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC, 0, &fd) != 0) return {};
  std::string raw;
  char buffer[4096];
  for (;;) {
    size_t done = 0;
    if (host::Read(fd, buffer, sizeof buffer, &done) != 0 || done == 0) break;
    raw.append(buffer, done);
  }
  host::Close(fd);
  std::string line;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    if (!line.empty()) line += ' ';
    line += QuoteArgument(raw.substr(start, end - start));
    start = end + 1;
  }
  return line;
}

// ---- Children ---------------------------------------------------------------------------------

struct ChildState {
  pid_t pid = -1;
  int idleFd = -1;  // read end of the handshake pipe, -1 once idle or for console programs
  bool reaped = false;
  bool terminated = false;
  DWORD terminateCode = 0;
  DWORD exitCode = STILL_ACTIVE;

  ~ChildState();
};

std::vector<pid_t>& Abandoned() {
  static std::vector<pid_t> pids;
  return pids;
}

void ReapAbandoned() {
  auto& pids = Abandoned();
  for (size_t i = 0; i < pids.size();) {
    int status = 0;
    pid_t r = ProcessHost().waitpid(pids[i], &status, WNOHANG);
    if (r == pids[i] || (r < 0 && errno == ECHILD)) {
      pids.erase(pids.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void RecordStatus(ChildState& child, int status) {
  child.reaped = true;
  if (child.terminated) {
    child.exitCode = child.terminateCode;
  } else if (WIFEXITED(status)) {
    child.exitCode = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    child.exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
  } else {
    child.exitCode = 1;
  }
}

// Collects the child's status when it has ended (or waits for it with `block`). True when ended.
bool Reap(ChildState& child, bool block) {
  if (child.reaped) return true;
  int status = 0;
  for (;;) {
    pid_t r = ProcessHost().waitpid(child.pid, &status, block ? 0 : WNOHANG);
    if (r == child.pid) {
      RecordStatus(child, status);
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // Someone else collected it (a handler of SIGCHLD): it has ended, its code is lost.
    child.reaped = true;
    child.exitCode = child.terminated ? child.terminateCode : 1;
    return true;
  }
}

ChildState::~ChildState() {
  if (idleFd >= 0) PipeClose(idleFd);
  if (!Reap(*this, false)) Abandoned().push_back(pid);
}

class ProcessObject : public HandleObject {
 public:
  explicit ProcessObject(std::shared_ptr<ChildState> child) : child_(std::move(child)) {}
  ChildState& Child() { return *child_; }

 private:
  std::shared_ptr<ChildState> child_;
};

ChildState* LookupChild(HANDLE handle) {
  auto* object = dynamic_cast<ProcessObject*>(LookupHandle(handle));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &object->Child();
}

// ---- Starting ---------------------------------------------------------------------------------

enum class ImageKind { kElf, kScript, kBatch };

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  return SameFileName(text.substr(text.size() - tail.size()), tail);
}

bool LastComponentHasExtension(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string HostParent(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

// Finds the program's host file the way CreateProcess does: the name as given, then with ".exe"
// when it has no extension. Sets the Windows code on failure.
bool LocateProgram(const std::string& application, std::string* hostPath, std::string* windowsPath,
                   struct stat* st) {
  std::vector<std::string> candidates{application};
  if (!LastComponentHasExtension(application)) candidates.push_back(application + ".exe");
  DWORD firstError = ERROR_FILE_NOT_FOUND;
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::string resolved;
    if (!ResolvePath(candidates[i], &resolved)) {
      DWORD error = GetLastError();
      // An unknown drive reads, to CreateProcess, as a path that does not exist.
      if (error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY) error = ERROR_PATH_NOT_FOUND;
      SetLastError(error);
      return false;
    }
    int e = host::Stat(resolved, st);
    if (e == 0) {
      *hostPath = resolved;
      *windowsPath = candidates[i];
      return true;
    }
    DWORD error = FromHost(e);
    if (e == ENOENT) {
      struct stat parent {};
      error = host::Stat(HostParent(resolved), &parent) == 0 && S_ISDIR(parent.st_mode)
                  ? ERROR_FILE_NOT_FOUND
                  : ERROR_PATH_NOT_FOUND;
    } else if (e == ENOTDIR) {
      error = ERROR_PATH_NOT_FOUND;
    }
    if (i == 0) firstError = error;
    if (error != ERROR_FILE_NOT_FOUND) break;
  }
  SetLastError(firstError);
  return false;
}

// Windows reads an unquoted program path with blanks ("C:\My Temp\job.bat" as a RunOnce command)
// by trying ever longer runs of the line's first words until one names a file: "C:\My", then
// "C:\My Temp\job.bat". The first word alone has been tried by the caller.
bool LocateUnquotedProgram(const std::string& line, std::string* application, std::string* hostPath,
                           std::string* windowsPath, struct stat* st) {
  auto blank = [](unsigned char c) { return c >= 1 && c <= 32; };
  size_t start = 0;
  while (start < line.size() && blank(static_cast<unsigned char>(line[start]))) ++start;
  if (start >= line.size() || line[start] == '"') return false;
  size_t end = start;
  while (end < line.size() && !blank(static_cast<unsigned char>(line[end]))) ++end;
  for (;;) {
    while (end < line.size() && blank(static_cast<unsigned char>(line[end]))) ++end;
    if (end >= line.size()) return false;
    while (end < line.size() && !blank(static_cast<unsigned char>(line[end]))) {
      if (line[end] == '"') return false;
      ++end;
    }
    std::string candidate = line.substr(start, end - start);
    if (LocateProgram(candidate, hostPath, windowsPath, st) && !S_ISDIR(st->st_mode)) {
      *application = candidate;
      return true;
    }
  }
}

bool ClassifyImage(const std::string& windowsPath, const std::string& hostPath, ImageKind* kind) {
  if (EndsWithNoCase(windowsPath, ".bat") || EndsWithNoCase(windowsPath, ".cmd")) {
    *kind = ImageKind::kBatch;
    return true;
  }
  int fd = -1;
  int e = host::Open(hostPath, O_RDONLY | O_CLOEXEC, 0, &fd);
  if (e != 0) {
    SetLastError(e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : FromHost(e));
    return false;
  }
  char head[4] = {};
  size_t done = 0;
  e = host::Read(fd, head, sizeof head, &done);
  host::Close(fd);
  if (e != 0) {
    SetLastError(FromHost(e));
    return false;
  }
  if (done == 4 && std::memcmp(head, ELFMAG, SELFMAG) == 0) {
    *kind = ImageKind::kElf;
    return true;
  }
  if (done >= 2 && head[0] == '#' && head[1] == '!') {
    *kind = ImageKind::kScript;
    return true;
  }
  SetLastError(ERROR_BAD_EXE_FORMAT);
  return false;
}

// Windows has no execute permission; the host needs one. Readers get it.
bool EnsureExecutable(const std::string& hostPath, const struct stat& st) {
  if (st.st_mode & S_IXUSR) return true;
  mode_t mode = st.st_mode & 07777;
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  int e = host::Chmod(hostPath, mode);
  if (e != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

DWORD ExecErrorToWindows(int e, ImageKind kind) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;  // for a script: its interpreter is missing
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return kind == ImageKind::kElf ? ERROR_BAD_FORMAT : ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case E2BIG: return ERROR_INVALID_PARAMETER;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return FromHost(e);
  }
}

std::vector<std::string> ChildEnvironment(const char* block) {
  std::vector<std::string> env;
  if (block) {
    for (const char* p = block; *p; p += std::strlen(p) + 1) env.emplace_back(p);
  } else {
    for (char** p = environ; p && *p; ++p) env.emplace_back(*p);
  }
  auto ours = [](const std::string& entry) {
    for (const char* name : {kIdleFdVariable, kStartupVariable, kCommandLineVariable, kCwdVariable}) {
      size_t n = std::strlen(name);
      if (entry.compare(0, n, name) == 0 && entry.size() > n && entry[n] == '=') return true;
    }
    return false;
  };
  std::erase_if(env, ours);
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

HANDLE RegisterChild(const std::shared_ptr<ChildState>& child, PROCESS_INFORMATION* info) {
  info->hProcess = RegisterHandle(std::make_unique<ProcessObject>(child));
  info->hThread = RegisterHandle(std::make_unique<ProcessObject>(child));
  info->dwProcessId = static_cast<DWORD>(child->pid);
  info->dwThreadId = static_cast<DWORD>(child->pid);
  return info->hProcess;
}

// The batch child: a copy of this process that runs the interpreter and ends.
[[noreturn]] void RunBatchChild(pid_t starter, bool waitForStarter, const std::string& batch,
                                const std::string& cwd, const sigset_t& starterMask) {
  // Descriptors of the parent (its executable held in use, its lock files) must not live on here.
  ProcessHost().close_from(3);
  // The starter's standard error may be a pipe nobody reads once the starter has ended: a report
  // written there must not stop the batch halfway.
  ::signal(SIGPIPE, SIG_IGN);
  if (waitForStarter) {
    // Hidden, it has no use for its starter's terminal, and outlives its starter: a session of its
    // own keeps the terminal's hang-up (the end of the session's leader) from ending it halfway.
    // A hang-up that came before the session did waits blocked since the fork; ignoring it drops it.
    ::signal(SIGHUP, SIG_IGN);
    ::setsid();
    ::signal(SIGHUP, SIG_DFL);
  }
  pthread_sigmask(SIG_SETMASK, &starterMask, nullptr);
  if (waitForStarter) {
    for (int waited = 0; ProcessHost().getppid() == starter && waited < kBatchStarterWaitMs;
         waited += 20)
      ProcessHost().sleep_ms(20);
  }
  SetCurrentDirectory(cwd);
  // A hidden batch has no window to show its reports in: they are dropped, as a hidden console's
  // would be, instead of landing on the terminal after the program that started it has ended.
  BatchResult result = RunBatchFile(batch, [waitForStarter](const std::string& line) {
    if (waitForStarter) return;
    std::string text = line + "\n";
    PipeWrite(2, text.data(), text.size());
  });
  ProcessHost().exit_now(result.exitCode);
  std::abort();  // exit_now does not return; this keeps the promise if a replacement does
}

}  // namespace

ProcessHostCalls& ProcessHost() {
  static ProcessHostCalls calls{
      &HostFork,     &::execve,       &::pipe2,          &::waitpid,        &::kill,
      &HostPollOne,  &::chdir,        &HostGetpid,       &HostGetppid,      &HostCloseFrom,
      &HostSetCloexec, &HostSleepMs,  &HostExitNow,
  };
  return calls;
}

bool IsProgramOfOurs(const std::string& hostPath) {
  int fd = -1;
  if (host::Open(hostPath, O_RDONLY | O_CLOEXEC, 0, &fd) != 0) return false;
  struct Closer {
    int fd;
    ~Closer() { host::Close(fd); }
  } closer{fd};
  auto readAt = [&](void* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    return host::ReadAt(fd, buffer, size, static_cast<int64_t>(offset), &done) == 0 && done == size;
  };
  Elf64_Ehdr header{};
  if (!readAt(&header, sizeof header, 0)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shnum > 4096 ||
      header.e_shstrndx >= header.e_shnum)
    return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size == 0 || names.sh_size > (1u << 20)) return false;
  std::string table(names.sh_size, '\0');
  if (!readAt(table.data(), table.size(), names.sh_offset)) return false;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_name >= table.size()) continue;
    if (std::strcmp(table.c_str() + s.sh_name, kMarkerSection) == 0) return true;
  }
  return false;
}

bool CreateProcess(const char* applicationName, const char* commandLine, const void*, const void*,
                   bool, DWORD, const char* environment, const char* currentDirectory,
                   const STARTUPINFO* startupInfo, PROCESS_INFORMATION* info) {
  Own();  // our own handshake descriptor must be close-on-exec before anything is started
  if (!startupInfo || startupInfo->cb < sizeof(STARTUPINFO) || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *info = PROCESS_INFORMATION{};
  if (auto fault = CheckFault(FaultKind::kProcessStart)) {
    SetLastError(*fault);
    return false;
  }
  ReapAbandoned();

  std::string line = commandLine ? commandLine : "";
  std::vector<std::string> args = SplitCommandLine(line);
  std::string application;
  if (applicationName && *applicationName) {
    application = applicationName;
  } else if (!args.empty()) {
    application = args[0];
  } else {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (!commandLine) {
    line = QuoteArgument(application);
    args = {application};
  }
  if (args.empty()) args.push_back(application);

  std::string hostPath, windowsPath;
  struct stat st {};
  bool located = LocateProgram(application, &hostPath, &windowsPath, &st);
  if (!(applicationName && *applicationName) && (!located || S_ISDIR(st.st_mode))) {
    DWORD error = GetLastError();
    if (LocateUnquotedProgram(line, &application, &hostPath, &windowsPath, &st)) {
      located = true;
    } else {
      SetLastError(error);
    }
  }
  if (!located) return false;
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  ImageKind kind;
  if (!ClassifyImage(windowsPath, hostPath, &kind)) return false;

  std::string cwd;
  if (currentDirectory && *currentDirectory) {
    if (!GetFullPathName(currentDirectory, &cwd)) return false;
    std::string hostCwd;
    struct stat cst {};
    if (!ResolvePath(cwd, &hostCwd)) return false;
    if (int e = host::Stat(hostCwd, &cst); e != 0 || !S_ISDIR(cst.st_mode)) {
      SetLastError(e == 0 ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
      return false;
    }
  } else {
    cwd = GetCurrentDirectory();
  }
  std::string hostCwd;
  if (!ResolvePath(cwd, &hostCwd)) hostCwd.clear();

  WORD show = (startupInfo->dwFlags & STARTF_USESHOWWINDOW) ? startupInfo->wShowWindow : SW_SHOWDEFAULT;
  ProcessHostCalls& calls = ProcessHost();

  if (kind == ImageKind::kBatch) {
    pid_t starter = calls.getpid();
    std::string batch;
    if (!GetFullPathName(windowsPath, &batch)) batch = windowsPath;
    // The starter may end, and its terminal hang up, before the child has run a single step: the
    // hang-up must find the child blocking it, so that a hidden one lives to take its own session.
    sigset_t hangUp, starterMask;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hangUp, &starterMask);
    pid_t pid = calls.fork();
    if (pid == 0) RunBatchChild(starter, show == SW_HIDE, batch, cwd, starterMask);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &starterMask, nullptr);
    if (pid < 0) {
      SetLastError(ExecErrorToWindows(forkError, kind));
      return false;
    }
    auto child = std::make_shared<ChildState>();
    child->pid = pid;
    RegisterChild(child, info);
    SetLastError(ERROR_SUCCESS);
    return true;
  }

  if (!EnsureExecutable(hostPath, st)) return false;
  bool ours = kind == ImageKind::kElf && IsProgramOfOurs(hostPath);

  int status[2] = {-1, -1};
  int idle[2] = {-1, -1};
  if (calls.pipe2(status, O_CLOEXEC) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (ours && calls.pipe2(idle, O_CLOEXEC) != 0) {
    PipeClose(status[0]);
    PipeClose(status[1]);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }

  std::vector<std::string> env = ChildEnvironment(environment);
  env.push_back(std::string(kCwdVariable) + "=" + cwd);
  env.push_back(std::string(kStartupVariable) + "=" + std::to_string(startupInfo->dwFlags) + "," +
                std::to_string(show));
  env.push_back(std::string(kCommandLineVariable) + "=" + line);
  if (ours) env.push_back(std::string(kIdleFdVariable) + "=" + std::to_string(idle[1]));
  std::vector<char*> envp = CStrings(env);
  std::vector<char*> argv = CStrings(args);
  const char* hostCwdText = hostCwd.empty() ? nullptr : hostCwd.c_str();
  const char* path = hostPath.c_str();
  int statusWrite = status[1];
  int idleWrite = idle[1];

  pid_t pid = calls.fork();
  if (pid == 0) {
    // Only async-signal-safe steps from here on: the child keeps standard input, output, error
    // and the handshake pipe, nothing else of the parent.
    CloexecFrom(3);
    if (idleWrite >= 0) calls.set_cloexec(idleWrite, false);
    if (hostCwdText) calls.chdir(hostCwdText);
    calls.execve(path, argv.data(), envp.data());
    int error = errno;
    PipeWrite(statusWrite, &error, sizeof error);
    calls.exit_now(127);
  }
  int forkError = errno;
  PipeClose(status[1]);
  if (idle[1] >= 0) PipeClose(idle[1]);
  if (pid < 0) {
    PipeClose(status[0]);
    if (idle[0] >= 0) PipeClose(idle[0]);
    SetLastError(forkError == ENOMEM || forkError == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY
                                                            : FromHost(forkError));
    return false;
  }
  int execError = 0;
  ssize_t got = PipeRead(status[0], &execError, sizeof execError);
  PipeClose(status[0]);

  auto child = std::make_shared<ChildState>();
  child->pid = pid;
  if (got == static_cast<ssize_t>(sizeof execError)) {
    Reap(*child, true);
    if (idle[0] >= 0) PipeClose(idle[0]);
    SetLastError(ExecErrorToWindows(execError, kind));
    return false;
  }
  child->idleFd = idle[0];
  RegisterChild(child, info);
  SetLastError(ERROR_SUCCESS);
  return true;
}

DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds) {
  ChildState* child = LookupChild(process);
  if (!child) return WAIT_FAILED;
  if (child->idleFd < 0) return 0;
  int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
  int r = ProcessHost().poll_one(child->idleFd, timeout);
  if (r == 0) return WAIT_TIMEOUT;
  // A byte is the report; the end of the pipe means the program ended (or closed it) first.
  char byte = 0;
  if (r > 0) PipeRead(child->idleFd, &byte, 1);
  PipeClose(child->idleFd);
  child->idleFd = -1;
  return 0;
}

DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) {
  ChildState* child = LookupChild(process);
  if (!child) return WAIT_FAILED;
  if (milliseconds == INFINITE) {
    Reap(*child, true);
    return WAIT_OBJECT_0;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int pause = 1;
  while (!Reap(*child, false)) {
    if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    ProcessHost().sleep_ms(pause);
    pause = std::min(pause * 2, 20);
  }
  return WAIT_OBJECT_0;
}

bool GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  ChildState* child = LookupChild(process);
  if (!child || !exitCode) {
    if (child) SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Reap(*child, false);
  *exitCode = child->reaped ? child->exitCode : STILL_ACTIVE;
  return true;
}

bool TerminateProcess(HANDLE process, UINT exitCode) {
  ChildState* child = LookupChild(process);
  if (!child) return false;
  if (child->reaped) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  child->terminated = true;
  child->terminateCode = exitCode;
  if (ProcessHost().kill(child->pid, SIGKILL) != 0 && errno != ESRCH) {
    child->terminated = false;
    SetLastError(FromHost(errno));
    return false;
  }
  Reap(*child, true);
  return true;
}

DWORD GetProcessId(HANDLE process) {
  ChildState* child = LookupChild(process);
  return child ? static_cast<DWORD>(child->pid) : 0;
}

void GetStartupInfo(STARTUPINFO* startupInfo) {
  if (!startupInfo) return;
  *startupInfo = STARTUPINFO{};
  startupInfo->cb = sizeof(STARTUPINFO);
  startupInfo->dwFlags = Own().flags;
  startupInfo->wShowWindow = Own().show;
}

std::string GetCommandLine() {
  OwnStartup& own = Own();
  if (!own.haveCommandLine) {
    own.commandLine = CommandLineFromHost();
    own.haveCommandLine = true;
  }
  return own.commandLine;
}

void SignalInputIdle() {
  OwnStartup& own = Own();
  if (own.idleSignalled) return;
  own.idleSignalled = true;
  if (own.idleFd < 0) return;
  // The starter may have stopped listening (it ended, or closed our handles without waiting): the
  // report then goes nowhere, and must not end this program with SIGPIPE.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  bool pending = false;
  {
    sigset_t now;
    pending = sigpending(&now) == 0 && sigismember(&now, SIGPIPE) == 1;
  }
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  char byte = 'I';
  if (PipeWrite(own.idleFd, &byte, 1) < 0 && errno == EPIPE && !pending) {
    struct timespec none {};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  PipeClose(own.idleFd);
  own.idleFd = -1;
}

}  // namespace vantrell::platform
