// The file API: share modes and files in use (also across processes), dispositions, attributes,
// times, temporary names, emulated capacity, and the failure paths through fault injection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "support/FaultLoop.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

namespace fs = std::filesystem;
using FilesTest = testing::ScratchMachineTest;

// The path is built from a compile-time directory, so the holder program has to be built there
// before these tests run.
const std::string kHolder = std::string(VANTRELL_BIN_DIR) + "/vantrell-file-holder";

// A second process of ours that holds files until it is told to go.
class OtherProcess : public testing::HolderProcess {
 public:
  // In the tests below the arguments are a path, access letters and sharing letters: "r" "rd"
  // reads and shares reading and deleting, "rw" "-" reads and writes and shares nothing. Another
  // program path lets a copy of the holder run from inside the scratch machine.
  explicit OtherProcess(std::vector<std::string> args, const std::string& program = kHolder)
      : HolderProcess(program, std::move(args)) {}
};

// Creates missing parent folders and replaces old content. A failed ASSERT leaves this helper but
// not the calling test, which goes on. The handle closes on return, so the file is not held
// afterwards.
void WriteAll(const std::string& path, const std::string& data) {
  ASSERT_TRUE(ForceDirectories(ExtractFileDir(ExpandFileName(path)))) << path;
  UniqueHandle h(CreateFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
  ASSERT_TRUE(h) << path << ": " << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h.Get(), data.data(), static_cast<DWORD>(data.size()), &written));
  ASSERT_EQ(written, data.size());
}

// A failed open comes back as text such as "<error 32>", so a content comparison in a test fails
// with the code in its message. Only reading is shared, so a file that somebody has open for
// writing is refused.
std::string ReadAll(const std::string& path) {
  UniqueHandle h(CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  if (!h) return "<error " + std::to_string(GetLastError()) + ">";
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h.Get(), buffer, sizeof buffer, &got) && got > 0) data.append(buffer, got);
  return data;
}

// Sharing is checked in both directions: the second access must be allowed by the first share
// mode, and the first access by the second share mode. In {W, SR, R, SR} the first opener permits
// reading, but the second does not tolerate the writer already there, so it is refused.
TEST_F(FilesTest, ShareModesDecideWhoMayOpen) {
  WriteAll("C:\\f.txt", "data");
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
  const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  } cases[] = {
      {R, SR, R, SR, true},          {R, SR, W, SR | SW, false},   {R, SR | SW, W, SR | SW, true},
      {W, SR, R, SR | SW, true},     {W, SR, R, SR, false},        {R, 0, R, SR, false},
      {RW, SR | SW | SD, RW, SR | SW | SD, true},                  {R, SR | SW, R, SR, true},     {RW, SR | SW, R, SR, false},
  };
  for (const Case& c : cases) {
    UniqueHandle first(CreateFile("C:\\f.txt", c.access1, c.share1, OPEN_EXISTING));
    ASSERT_TRUE(first);
    // The other spelling has to reach the same file, so the row also fails if share modes are
    // tracked by the path text instead of by the file.
    UniqueHandle second(CreateFile("c:\\F.TXT", c.access2, c.share2, OPEN_EXISTING));
    EXPECT_EQ(second.Valid(), c.secondOpens) << c.access1 << "/" << c.share1 << " then " << c.access2 << "/"
                                             << c.share2;
    if (!c.secondOpens) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
  }
  EXPECT_EQ(OpenHandleCount(), 0u);
}

TEST_F(FilesTest, HoldsOnDifferentFilesDoNotMeet) {
  // The files of one device share a lock file; each has its own bytes in it.
  std::vector<UniqueHandle> held;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "C:\\many\\f" + std::to_string(i) + ".bin";
    WriteAll(name, "x");
    held.emplace_back(CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
    ASSERT_TRUE(held.back()) << name << " " << GetLastError();
  }
  // The handles share nothing, so deleting is refused. Releasing number 7 must free that file
  // alone; the refusal for f8 straight after shows that dropping one hold leaves its neighbours in
  // the shared lock file intact.
  EXPECT_FALSE(DeleteFile("C:\\many\\f7.bin"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  held[7].Reset();
  EXPECT_TRUE(DeleteFile("C:\\many\\f7.bin"));
  EXPECT_FALSE(DeleteFile("C:\\many\\f8.bin"));
  held.clear();
  EXPECT_EQ(OpenHandleCount(), 0u);
}

TEST_F(FilesTest, FileHeldByAnotherProcessCannotBeDeletedOrReplaced) {
  WriteAll("C:\\App\\data.bin", "held");
  WriteAll("C:\\new.bin", "new");
  {
    OtherProcess holder({"C:\\APP\\DATA.BIN", "r", "r"});
    // The status has to be awaited before the first check. Until the child reports "ready" it may
    // not have opened the file yet, and the calls below could succeed.
    ASSERT_EQ(holder.Status(), "ready");
    EXPECT_FALSE(DeleteFile("C:\\App\\data.bin"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Replacing a file removes the old one, so it needs the same consent from the holder as
    // deleting. This holder shares reading alone.
    EXPECT_FALSE(MoveFileEx("C:\\new.bin", "C:\\App\\data.bin", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFile("C:\\App\\data.bin", "C:\\moved.bin"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(CopyFile("C:\\new.bin", "C:\\App\\data.bin", false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Reading alongside is what the holder allowed.
    EXPECT_EQ(ReadAll("C:\\App\\data.bin"), "held");
    // The refused move must leave its source in place; the repeat after the holder has gone uses
    // the same file.
    EXPECT_TRUE(FileExists("C:\\new.bin"));
    // Nor can the folder holding it be moved.
    EXPECT_FALSE(MoveFile("C:\\App", "C:\\App2"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // The same call that was refused above now succeeds, which shows that the holder was the cause
  // and that the refusals left nothing behind.
  EXPECT_TRUE(MoveFileEx("C:\\new.bin", "C:\\App\\data.bin", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadAll("C:\\App\\data.bin"), "new");
  EXPECT_TRUE(DeleteFile("C:\\App\\data.bin"));
  // Lock files are one per device, not one per file held: opening and closing leaves no more.
  EXPECT_EQ(std::distance(fs::directory_iterator(machine().Directory() + "/locks"), fs::directory_iterator()), 1)
      << "one lock file for the one device of the machine and this program";
}

TEST_F(FilesTest, DeleteSharingAndKilledHolders) {
  WriteAll("C:\\a.txt", "a");
  WriteAll("C:\\b.txt", "b");
  {
    OtherProcess holder({"C:\\a.txt", "r", "rd"});
    ASSERT_EQ(holder.Status(), "ready");
    EXPECT_TRUE(DeleteFile("C:\\a.txt"));  // delete sharing lets it go
  }
  OtherProcess holder({"C:\\b.txt", "rw", "-"});
  ASSERT_EQ(holder.Status(), "ready");
  EXPECT_FALSE(DeleteFile("C:\\b.txt"));
  // This open shares reading and writing, so its own share mode accepts the holder. The refusal
  // comes from the holder, which shares nothing.
  EXPECT_EQ(CreateFile("C:\\b.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A process that dies holds nothing any more.
  holder.Kill();
  EXPECT_TRUE(DeleteFile("C:\\b.txt"));
  // A lock file nobody holds (as an older layout left them) is swept; the one holding this
  // program's own executable stays, and its hold with it.
  const std::string locks = machine().Directory() + "/locks";
  { std::ofstream(locks + "/2049-1234"); }
  // Exactly one file is swept, the stray one created above. The second sweep finding nothing shows
  // that the first one removed it and that the remaining lock file is in use.
  EXPECT_EQ(RemoveStaleLockFiles(), 1u);
  EXPECT_EQ(RemoveStaleLockFiles(), 0u) << "our own executable's hold stays";
  EXPECT_FALSE(fs::exists(locks + "/2049-1234"));
  EXPECT_EQ(std::distance(fs::directory_iterator(locks), fs::directory_iterator()), 1);
  WriteAll("C:\\c.txt", "c");
  UniqueHandle held(CreateFile("C:\\c.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  ASSERT_TRUE(held);
  // With c.txt held, a sweep must not remove the lock file behind that hold. If it did, the
  // deletion below would no longer see the hold and would succeed.
  EXPECT_EQ(RemoveStaleLockFiles(), 0u);
  EXPECT_FALSE(DeleteFile("C:\\c.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

// A racer in a forked child: opens `file` without sharing until it has had `turns` turns, and
// checks through `marker` that no other racer is inside at the same time. Refused opens are quick,
// so the racer tries by the clock, not by a count: a holder the scheduler keeps waiting must not
// use up everybody else's chances. Ends the child: 0 fine, 2 it saw another holder, 3 it never
// got in within a minute.
[[noreturn]] void RaceForExclusiveOpens(const std::string& file, const std::string& marker, int turns) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int overlaps = 0, had = 0;
  while (had < turns && std::chrono::steady_clock::now() < deadline) {
    HANDLE h = CreateFile(file, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) continue;
    ++had;
    // O_CREAT with O_EXCL makes the file or fails in one step, so of two racers inside at once the
    // second finds the marker and counts an overlap. The marker uses plain host calls, which keeps
    // the check independent of the share locks being tested.
    int fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) ++overlaps;
    else close(fd), unlink(marker.c_str());
    // The handle is closed after the marker is gone. In the other order the next racer could get
    // in, find the old marker and report an overlap that never happened.
    CloseHandle(h);
  }
  // _exit ends the forked child without running the exit handlers and static destructors copied
  // from the test process. An overlap outranks the other outcomes; a racer that got in at least
  // once but ran out of time still ends with 0.
  _exit(overlaps > 0 ? 2 : had == 0 ? 3 : 0);
}

constexpr const char* kRaceExit = "exit 2: a child saw another holder; 3: it never got in; here ";

TEST_F(FilesTest, ExclusiveOpensNeverOverlapAcrossProcesses) {
  // Several processes race for one file opened without sharing; the check and the taking of the
  // share locks must be one step, or two of them would hold it at once.
  WriteAll("C:\\race.bin", "");
  const std::string marker = machine().HostPath("C:\\") + "/holder-inside";
  std::vector<pid_t> children;
  for (int c = 0; c < 6; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child does not come back from this call, so the rest of the loop runs in the parent
    // alone and no child forks further children.
    if (pid == 0) RaceForExclusiveOpens("C:\\race.bin", marker, 30);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kRaceExit << WEXITSTATUS(status);
  }
}

// Two creators of one new file meet: the other one opens and locks the file between this
// creator's making it and locking it. The loser must fail without taking the winner's file,
// whether the file system can make unnamed files or not.
namespace create_race {
// The replacement host calls have no parameter for context, so what they share with the test is
// kept in these variables. The test sets them anew for each round.
HANDLE winner = INVALID_HANDLE_VALUE;
bool armed = false;
bool noUnnamedFiles = false;
HostCalls saved;

int FStatLettingTheOtherCreatorIn(int fd, struct stat* st) {
  if (armed) {
    // Disarmed before the nested CreateFile, which may itself reach fstat through the replaced
    // table; otherwise the hook could call itself again and again.
    armed = false;
    // The handle stays open and shares nothing, so the interrupted creator meets a real hold when
    // it goes on. The test closes it later.
    winner = CreateFile("C:\\new.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
    DWORD done = 0;
    if (winner != INVALID_HANDLE_VALUE) WriteFile(winner, "winner", 6, &done);
  }
  return saved.fstat(fd, st);
}
int OpenWithoutUnnamedFiles(const char* path, int flags, mode_t mode) {
  // O_TMPFILE consists of several bits and includes O_DIRECTORY, so the whole mask is compared.
  // Testing for a non-zero result would also refuse ordinary directory opens.
  if (noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return saved.open(path, flags, mode);
}
}  // namespace create_race

TEST_F(FilesTest, LosingCreatorLeavesTheWinnersFile) {
  namespace cr = create_race;
  for (bool noUnnamedFiles : {false, true}) {
    SCOPED_TRACE(noUnnamedFiles ? "file system without unnamed files" : "unnamed files");
    // The original table is saved before the hooks go in, because both hooks forward to it. Saving
    // afterwards would make them forward to themselves.
    cr::saved = Host();
    cr::noUnnamedFiles = noUnnamedFiles;
    cr::armed = true;
    Host().fstat = cr::FStatLettingTheOtherCreatorIn;
    Host().open = cr::OpenWithoutUnnamedFiles;
    HANDLE loser = CreateFile("C:\\new.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
    // The error is read at once, before the clean-up calls below can change it. The host table is
    // then restored ahead of the first ASSERT, so a failing test does not leave the hooks to later
    // ones.
    const DWORD error = GetLastError();
    Host() = cr::saved;
    ASSERT_NE(cr::winner, INVALID_HANDLE_VALUE) << "the other creator did not get in";
    EXPECT_EQ(loser, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
    if (loser != INVALID_HANDLE_VALUE) CloseHandle(loser);
    EXPECT_TRUE(CloseHandle(cr::winner));
    cr::winner = INVALID_HANDLE_VALUE;
    // The content shows that the loser neither truncated, replaced nor removed the file when it
    // gave up.
    EXPECT_EQ(machine().ReadFile("C:\\new.bin"), "winner");
    ASSERT_TRUE(DeleteFile("C:\\new.bin"));
  }
}

TEST_F(FilesTest, SweepingLockFilesWhileOthersOpenKeepsExclusiveOpensApart) {
  // A file on another device (tmpfs) has a lock file of its own; the sweep runs while the racers
  // open and close, and must neither remove a lock file a racer has open nor let two racers in.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // The process id in the name keeps test programs running at the same time from racing on one
  // another's file.
  const std::string host = "/dev/shm/vantrell-sweep-" + std::to_string(getpid()) + ".bin";
  { std::ofstream(host) << ""; }
  const std::string file = WindowsPathFromHost(host);
  const std::string marker = machine().HostPath("C:\\") + "/sweep-inside";
  std::vector<pid_t> children;
  for (int c = 0; c < 4; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RaceForExclusiveOpens(file, marker, 60);
    children.push_back(pid);
  }
  // The parent polls each child without blocking and sweeps between polls, so sweeping goes on for
  // as long as the child being waited for runs. The total is recorded and not checked, since it
  // depends on how the processes are scheduled.
  size_t swept = 0;
  for (pid_t pid : children) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) swept += RemoveStaleLockFiles();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kRaceExit << WEXITSTATUS(status);
  }
  RecordProperty("swept", static_cast<int>(swept));
  fs::remove(host);
}

TEST_F(FilesTest, RunningProgramHoldsItsExecutable) {
  std::string exe = machine().HostPath("C:\\Prog\\holder.exe");
  fs::create_directories(fs::path(exe).parent_path());
  // The holder is copied into the scratch machine so that the running executable has a path that
  // the test may delete and replace.
  fs::copy_file(kHolder, exe);
  WriteAll("C:\\Prog\\update.exe", "update");
  {
    // No files are passed to the holder, so the refusals below come from its running executable
    // alone.
    OtherProcess running({}, exe);
    ASSERT_EQ(running.Status(), "ready");
    EXPECT_FALSE(DeleteFile("C:\\Prog\\holder.exe"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileEx("C:\\Prog\\update.exe", "C:\\Prog\\holder.exe", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CreateFile("C:\\Prog\\holder.exe", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    // Reading a running program stays possible. Comparing sizes is enough to notice a refusal,
    // because ReadAll would then return a short error text.
    EXPECT_EQ(ReadAll("C:\\Prog\\holder.exe").size(), fs::file_size(exe));
  }
  EXPECT_TRUE(DeleteFile("C:\\Prog\\holder.exe"));
  // This process holds its own executable as well.
  std::string self = GetModuleFileName();
  ASSERT_EQ(self.rfind("Z:\\", 0), 0u) << self;
  EXPECT_EQ(CreateFile(self, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(FilesTest, DispositionsAndTheirErrors) {
  struct Case {
    const char* path;
    DWORD disposition;
    bool exists;  // before the call
    // Success may set an error code too: CREATE_ALWAYS and OPEN_ALWAYS on an existing file open it
    // and report ERROR_ALREADY_EXISTS, which tells the caller that the file was there before.
    DWORD error;  // after it
    bool opens;
  } cases[] = {
      {"C:\\d.txt", CREATE_NEW, false, ERROR_SUCCESS, true},
      {"C:\\d.txt", CREATE_NEW, true, ERROR_FILE_EXISTS, false},
      {"C:\\d.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, true},
      {"C:\\d.txt", CREATE_ALWAYS, false, ERROR_SUCCESS, true},
      {"C:\\d.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, false},
      {"C:\\d.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, true},
      {"C:\\d.txt", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, false},
      {"C:\\no\\d.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, false},
      {"C:\\no\\d.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, false},
      {"C:\\WINDOWS", OPEN_EXISTING, true, ERROR_ACCESS_DENIED, false},
  };
  for (const Case& c : cases) {
    // Each row starts without the file, whatever the previous one left. The result is ignored
    // because the file may be missing already.
    DeleteFile("C:\\d.txt");
    if (c.exists && std::string(c.path) == "C:\\d.txt") WriteAll(c.path, "old");
    UniqueHandle h(CreateFile(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition));
    // The code is checked before the handle, directly after the call, because it has to be read
    // before another file call can replace it.
    EXPECT_EQ(GetLastError(), c.error) << c.path << " " << c.disposition;
    EXPECT_EQ(h.Valid(), c.opens) << c.path << " " << c.disposition;
  }
  // Truncating dispositions empty the file; opening ones keep it.
  WriteAll("C:\\d.txt", "old");
  { UniqueHandle h(CreateFile("C:\\d.txt", GENERIC_WRITE, 0, OPEN_ALWAYS)); }
  EXPECT_EQ(ReadAll("C:\\d.txt"), "old");
  { UniqueHandle h(CreateFile("C:\\d.txt", GENERIC_WRITE, 0, TRUNCATE_EXISTING)); }
  EXPECT_EQ(ReadAll("C:\\d.txt"), "");
}

TEST_F(FilesTest, PointerSizeAndEndOfFile) {
  UniqueHandle h(CreateFile("C:\\p.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS));
  ASSERT_TRUE(h);
  DWORD n;
  ASSERT_TRUE(WriteFile(h.Get(), "0123456789", 10, &n));
  // Four bytes back from the end of ten gives position 6, so the next read finds "6789" and stops
  // short of the eight bytes asked for.
  EXPECT_EQ(SetFilePointer(h.Get(), -4, nullptr, FILE_END), 6u);
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h.Get(), buf, 8, &n));
  EXPECT_EQ(std::string(buf, n), "6789");
  ASSERT_TRUE(ReadFile(h.Get(), buf, 8, &n));
  EXPECT_EQ(n, 0u) << "end of file reads nothing and succeeds";
  EXPECT_EQ(SetFilePointer(h.Get(), -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LONG high = 1;
  // The high part goes in and comes back through the pointer: 1 * 4294967296 + 16, with 16 as the
  // returned low part. Moving there writes nothing; SetEndOfFile at position 3 then sets the size.
  EXPECT_EQ(SetFilePointer(h.Get(), 16, &high, FILE_BEGIN), 16u);  // 4 GiB + 16, sparse
  EXPECT_EQ(high, 1);
  EXPECT_EQ(SetFilePointer(h.Get(), 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(SetEndOfFile(h.Get()));
  // Starts at 7 so that the zero checked below must have been written by the call.
  DWORD sizeHigh = 7;
  EXPECT_EQ(GetFileSize(h.Get(), &sizeHigh), 3u);
  EXPECT_EQ(sizeHigh, 0u);
  // Distances that would overflow the position fail and leave it where it was.
  int64_t at = 0;
  ASSERT_TRUE(SetFilePointerEx(h.Get(), 2, &at, FILE_BEGIN));
  // The size is 3 and the position 2, so adding INT64_MAX passes the 64-bit limit from either.
  // INT64_MIN added to 2 still fits but lies before the start, hence the different error for that
  // call.
  EXPECT_FALSE(SetFilePointerEx(h.Get(), INT64_MAX, &at, FILE_END));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetFilePointerEx(h.Get(), INT64_MAX, &at, FILE_CURRENT));
  EXPECT_FALSE(SetFilePointerEx(h.Get(), INT64_MIN, &at, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(SetFilePointerEx(h.Get(), 0, &at, FILE_CURRENT));
  EXPECT_EQ(at, 2);
  EXPECT_FALSE(ReadFile(12345, buf, 1, &n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, AttributesRoundTripAndReadOnlyIsTheWriteBit) {
  WriteAll("C:\\attr.txt", "x");
  EXPECT_EQ(GetFileAttributes("C:\\attr.txt"), FILE_ATTRIBUTE_ARCHIVE) << "new files are archived";
  const DWORD sets[] = {FILE_ATTRIBUTE_NORMAL,
                        FILE_ATTRIBUTE_READONLY,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_READONLY,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_READONLY};
  std::string host = machine().HostPath("C:\\attr.txt");
  for (DWORD a : sets) {
    ASSERT_TRUE(SetFileAttributes("C:\\attr.txt", a));
    // The exact set is expected back, read under a different spelling of the name. The rows
    // combine flags so that one overwriting another would show.
    EXPECT_EQ(GetFileAttributes("c:\\ATTR.txt"), a);
    // Only the read-only flag may change the owner's write permission on the host. Both sides are
    // reduced to true or false, so hidden or system flags without read-only must leave the file
    // writable.
    EXPECT_EQ((fs::status(host).permissions() & fs::perms::owner_write) == fs::perms::none,
              (a & FILE_ATTRIBUTE_READONLY) != 0);
  }
  // Read-only files refuse writing and deleting, but can still be renamed.
  EXPECT_EQ(CreateFile("C:\\attr.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFile("C:\\attr.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(MoveFile("C:\\attr.txt", "C:\\attr2.txt"));
  // Setting attributes replaces the whole set, so asking for hidden alone also clears read-only,
  // and the deletion that was refused above goes through.
  ASSERT_TRUE(SetFileAttributes("C:\\attr2.txt", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(DeleteFile("C:\\attr2.txt"));

  EXPECT_EQ(GetFileAttributes("C:\\WINDOWS"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes("C:\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing last name and a missing folder on the way have different codes; here the folder is
  // what cannot be found.
  EXPECT_EQ(GetFileAttributes("C:\\missing\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A file created with attributes gets them.
  { UniqueHandle h(CreateFile("C:\\h.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN)); }
  // Creation adds the archive flag to the attributes asked for, so hidden alone comes back as
  // hidden and archive.
  EXPECT_EQ(GetFileAttributes("C:\\h.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

// A date the host file system cannot keep (ext4 keeps none before 13 December 1901) is either
// kept by a file system that can, or refused; never stored as another date.
TEST_F(FilesTest, ADateTheHostCannotKeepIsRefusedNotChanged) {
  WriteAll("C:\\old.txt", "x");
  UniqueHandle h(CreateFile("C:\\old.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
  ASSERT_TRUE(h);
  FILETIME before{};
  ASSERT_TRUE(GetFileTime(h.Get(), nullptr, nullptr, &before));
  for (int year : {1899, 1700, 1601}) {
    SCOPED_TRACE(year);
    const FILETIME asked = FileTimeFromDateTime(EncodeDate(year, 12, 31));
    // Either outcome passes, because it depends on the file system below. After success the time
    // is read back and both halves must match, so a date clamped or wrapped on the way fails the
    // test.
    if (SetFileTime(h.Get(), nullptr, nullptr, &asked)) {
      FILETIME kept{};
      ASSERT_TRUE(GetFileTime(h.Get(), nullptr, nullptr, &kept));
      EXPECT_EQ(kept.dwHighDateTime, asked.dwHighDateTime);
      EXPECT_EQ(kept.dwLowDateTime, asked.dwLowDateTime);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
}

TEST_F(FilesTest, FileTimesAndDosStamps) {
  // Local time comes from a fixed rule, not the host's zone file: the C library reads that file
  // again in some calls and not in others, so a zone changed on the host while this runs (or an
  // unusual host zone) would make the round trips below disagree.
  struct PinnedZone {
    std::optional<std::string> saved;
    PinnedZone() {
      if (const char* tz = getenv("TZ")) saved = tz;
      setenv("TZ", "EST5EDT,M4.1.0,M10.5.0", 1);
      tzset();
    }
    // The destructor restores the zone even when a failed ASSERT leaves the test early. An unset
    // TZ is removed again instead of being set to an empty value.
    ~PinnedZone() {
      if (saved) setenv("TZ", saved->c_str(), 1);
      else unsetenv("TZ");
      tzset();
    }
  } zone;
  WriteAll("C:\\t.txt", "x");
  // 2001-02-03 04:05:07 local: the DOS stamp keeps 04:05:06.
  TDateTime when = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 7, 0);
  ASSERT_TRUE(FileSetDateTime("C:\\t.txt", when));
  TDateTime back = 0;
  ASSERT_TRUE(FileAge("C:\\t.txt", &back));
  // The tolerance is in days: 1e-9 is about 0.09 milliseconds, wide enough for rounding in the
  // conversions but far below the second that a DOS stamp would lose.
  EXPECT_NEAR(back, when, 1e-9);
  int32_t age = FileAge("C:\\t.txt");
  EXPECT_EQ(age, DateTimeToFileDate(when));
  EXPECT_NEAR(FileDateToDateTime(age), EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0), 1e-9);

  // The even second 58 fits the two-second steps, so this stamp can be read back unchanged.
  int32_t stamp = DateTimeToFileDate(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0));
  ASSERT_EQ(FileSetDate("C:\\t.txt", stamp), 0);
  EXPECT_EQ(FileAge("C:\\t.txt"), stamp);
  EXPECT_EQ(FileAge("C:\\missing.txt"), -1);
  EXPECT_EQ(FileSetDate("C:\\missing.txt", stamp), static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(SetFileAttributes("C:\\t.txt", FILE_ATTRIBUTE_READONLY));
  // 0x21 << 16 is midnight on 1980-01-01 (month 1, day 1), a valid stamp. The refusal is therefore
  // due to the read-only attribute, and the old time must still be there afterwards.
  EXPECT_EQ(FileSetDate("C:\\t.txt", 0x21 << 16), static_cast<int32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(FileAge("C:\\t.txt"), stamp);
  ASSERT_TRUE(SetFileAttributes("C:\\t.txt", FILE_ATTRIBUTE_NORMAL));

  // Through a handle, as FILETIME.
  UniqueHandle h(CreateFile("C:\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
  FILETIME ft = FileTimeFromDateTime(when), got;
  ASSERT_TRUE(SetFileTime(h.Get(), nullptr, nullptr, &ft));
  ASSERT_TRUE(GetFileTime(h.Get(), nullptr, nullptr, &got));
  // FILETIME is compared exactly, without the two-second rounding of DOS stamps, so the odd second
  // has to survive.
  EXPECT_EQ(FileTimeToUInt64(got), FileTimeToUInt64(ft));
}

TEST_F(FilesTest, ThousandTemporaryNamesAreUniqueAndNeverExisting) {
  ASSERT_TRUE(CreateDirectory("C:\\Tmp"));
  // Every small number is already taken by a file the reservations must leave alone.
  std::set<std::string> existing;
  // The taken names run from VTL1.TMP to VTL258.TMP, as 600 is 0x258. They are in upper case while
  // the names handed out are in lower case, so a search that respects case would miss them.
  for (unsigned n = 1; n <= 600; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "C:\\Tmp\\VTL%X.TMP", n);
    WriteAll(name, "keep");
    existing.insert(ExtractFileName(name));
  }
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    std::string name;
    // Number 0 asks for a free number to be picked and the file to be created. Just the first
    // three letters of the prefix are used, so "vtlxyz" gives names starting with "vtl".
    UINT n = GetTempFileName("C:\\Tmp", "vtlxyz", 0, &name);
    ASSERT_NE(n, 0u) << GetLastError();
    char expected[32];
    std::snprintf(expected, sizeof expected, "C:\\Tmp\\vtl%X.tmp", n);
    ASSERT_EQ(name, expected);
    EXPECT_TRUE(names.insert(name).second) << name << " answered twice";
    std::string upper = ExtractFileName(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(existing.count(upper), 0u) << name << " existed before";
    EXPECT_EQ(ReadAll(name), "") << "the reservation is an empty new file";
  }
  for (const std::string& e : existing) EXPECT_EQ(ReadAll("C:\\Tmp\\" + e), "keep");

  std::string name;
  // A number other than 0 is returned as given and goes into the name in hexadecimal; whether such
  // a file exists is left to the caller.
  EXPECT_EQ(GetTempFileName("C:\\Tmp", "abc", 0x1F2E, &name), 0x1F2Eu);
  EXPECT_EQ(name, "C:\\Tmp\\abc1F2E.tmp");
  EXPECT_FALSE(FileExists(name)) << "a given number creates nothing";
  EXPECT_EQ(GetTempFileName("C:\\NoSuchDir", "vtl", 0, &name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetTempPath(), "C:\\WINDOWS\\TEMP\\");
}

TEST_F(FilesTest, TemporaryNamesStayUniqueAcrossProcesses) {
  ASSERT_TRUE(CreateDirectory("C:\\Shared"));
  const int kChildren = 4, kEach = 250;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      {
        // Each child writes its names to a file, as its memory is not shared with the parent. The
        // inner block closes the stream before _exit, which would otherwise drop the buffered
        // lines.
        std::ofstream out(machine().Directory() + "/names" + std::to_string(c));
        for (int i = 0; i < kEach && ok; ++i) {
          std::string name;
          ok = GetTempFileName("C:\\Shared", "vtl", 0, &name) != 0;
          out << name << "\n";
        }
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names;
  for (int c = 0; c < kChildren; ++c) {
    std::ifstream in(machine().Directory() + "/names" + std::to_string(c));
    for (std::string line; std::getline(in, line);) EXPECT_TRUE(names.insert(line).second) << line << " twice";
  }
  EXPECT_EQ(names.size(), size_t{kChildren * kEach});
  // The folder must hold 4 * 250 = 1000 entries, one for each name handed out, so no lost attempt
  // may leave an extra file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(machine().HostPath("C:\\Shared")), fs::directory_iterator()),
            kChildren * kEach);
}

TEST_F(FilesTest, FloppyCapacityTakesNoMoreAndReportsTheShortWrite) {
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceEx("A:\\", &freeBytes, &total, nullptr));
  EXPECT_EQ(total, 1457664u);
  EXPECT_EQ(freeBytes, 1457664u);
  std::string block(1000000, 'x');
  WriteAll("A:\\setup.1", block);
  UniqueHandle h(CreateFile("A:\\setup.2", GENERIC_WRITE, 0, CREATE_NEW));
  ASSERT_TRUE(h);
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(h.Get(), block.data(), static_cast<DWORD>(block.size()), &written));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  // The write takes what still fits, 1457664 - 1000000 = 457664 bytes, and reports that count
  // together with the failure. The next write finds no room and must set the count to 0.
  EXPECT_EQ(written, 1457664u - 1000000u);
  EXPECT_FALSE(WriteFile(h.Get(), "y", 1, &written));
  EXPECT_EQ(written, 0u);
  h.Reset();
  EXPECT_EQ(fs::file_size(machine().HostPath("A:\\setup.1")) + fs::file_size(machine().HostPath("A:\\setup.2")),
            1457664u);
  DWORD spc, bps, freeClusters, totalClusters;
  ASSERT_TRUE(GetDiskFreeSpace("A:\\", &spc, &bps, &freeClusters, &totalClusters));
  // The first factor is widened so that the product is computed in 64 bits. Sectors per cluster,
  // bytes per sector and clusters together must give the same total as the byte count above.
  EXPECT_EQ(uint64_t{spc} * bps * totalClusters, 1457664u);
  EXPECT_EQ(freeClusters, 0u);

  // Another disk is empty; the first keeps its files.
  CurrentMachine().InsertDisk(2);
  EXPECT_FALSE(FileExists("A:\\setup.1"));
  ASSERT_TRUE(GetDiskFreeSpaceEx("A:\\", &freeBytes, nullptr, nullptr));
  EXPECT_EQ(freeBytes, 1457664u);
  CurrentMachine().InsertDisk(1);
  EXPECT_TRUE(FileExists("A:\\setup.1"));
  // Disk 0 leaves the drive without a disk: files are reported as absent, and creating one fails
  // with ERROR_NOT_READY instead of a path error.
  CurrentMachine().InsertDisk(0);
  EXPECT_FALSE(FileExists("A:\\setup.1"));
  EXPECT_EQ(CreateFile("A:\\x", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

TEST_F(FilesTest, CopyFailsCleanlyWhereverAFaultHits) {
  std::string data;
  // The repeating alphabet makes most lost, repeated or shifted pieces visible when the finished
  // copy is compared with the source.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
  WriteAll("C:\\src.bin", data);
  struct Case {
    FaultKind kind;
    DWORD code;
    int64_t shortBytes;
  } cases[] = {
      {FaultKind::kWrite, ERROR_DISK_FULL, -1},
      {FaultKind::kWrite, ERROR_DISK_FULL, 100},
      {FaultKind::kRead, ERROR_READ_FAULT, -1},
      {FaultKind::kOpen, ERROR_SHARING_VIOLATION, -1},
      {FaultKind::kSetTime, ERROR_ACCESS_DENIED, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("short " + std::to_string(c.shortBytes));
    bool ok = false;
    DWORD error = 0;
    int fired = 0;
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
        c.kind, c.code, 100,
        [&](int) {
          ok = CopyFile("C:\\src.bin", "C:\\dst.bin", false);
          // The error is stored inside the action because the checks afterwards make file calls of
          // their own that may replace it.
          error = GetLastError();
        },
        [&](int, bool faultFired) {
          EXPECT_EQ(OpenHandleCount(), 0u);
          // A run in which the fault did not fire is an undisturbed copy, so it has to succeed and
          // match the source. In the other runs the copy must fail with the injected code, leaving
          // no target and no open handle.
          if (!faultFired) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(ReadAll("C:\\dst.bin"), data);
            return;
          }
          EXPECT_FALSE(ok);
          EXPECT_EQ(error, c.code);
          EXPECT_FALSE(FileExists("C:\\dst.bin")) << "a partial copy";
        },
        &fired, c.shortBytes));
    // This deletion also proves that a complete copy was made at the end, since the failed runs
    // leave no target to delete.
    ASSERT_TRUE(DeleteFile("C:\\dst.bin"));
  }
  EXPECT_EQ(ReadAll("C:\\src.bin"), data);
}

TEST_F(FilesTest, FaultArmedThroughTheEnvironment) {
  // The fields select the second write, error 112 (ERROR_DISK_FULL) and 3 bytes to write before
  // failing. "abc" goes through, "defghi" keeps "def", and the later "x" follows it, which gives
  // "abcdefx".
  machine().SetEnv("VANTRELL_FAULT", "write:2:112:3");
  ClearFaults();
  UniqueHandle h(CreateFile("C:\\e.bin", GENERIC_WRITE, 0, CREATE_NEW));
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h.Get(), "abc", 3, &written));
  EXPECT_FALSE(WriteFile(h.Get(), "defghi", 6, &written));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 3u) << "the short write put its bytes down first";
  EXPECT_TRUE(WriteFile(h.Get(), "x", 1, &written)) << "a fault fires once";
  h.Reset();
  EXPECT_EQ(ReadAll("C:\\e.bin"), "abcdefx");
  // Flushing counts as a write: it is where a full or failing disk shows on a real machine.
  {
    UniqueHandle f(CreateFile("C:\\e.bin", GENERIC_WRITE, 0, OPEN_EXISTING));
    ScopedFault fault(FaultKind::kWrite, 1, ERROR_DISK_FULL);
    EXPECT_FALSE(FlushFileBuffers(f.Get()));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_TRUE(FlushFileBuffers(f.Get()));
  }
  // A failed close is told, and the handle and its share locks are gone all the same.
  {
    HANDLE f = CreateFile("C:\\e.bin", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // Counted while the file is open, so one less after the failed close shows that the handle was
    // removed in spite of the error.
    const size_t open = OpenHandleCount();
    ScopedFault fault(FaultKind::kClose, 1, ERROR_WRITE_FAULT);
    EXPECT_FALSE(CloseHandle(f));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_EQ(OpenHandleCount(), open - 1);
    EXPECT_FALSE(CloseHandle(f));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // This open shares nothing, so it would be refused if the failed close had left a share lock
    // on the file.
    UniqueHandle again(CreateFile("C:\\e.bin", GENERIC_WRITE, 0, OPEN_EXISTING));
    EXPECT_TRUE(again.Valid()) << GetLastError();
  }
  EXPECT_EQ(FaultKindFromName("registry-commit"), FaultKind::kRegistryCommit);
  EXPECT_EQ(FaultKindFromName("nonsense"), std::nullopt);
}

// On a host without a no-replace rename the move is a link and an unlink; when the unlink fails
// the move must fail too and leave the file under its old name only.
TEST_F(FilesTest, NoReplaceMoveWithoutHostSupportUndoesAHalfMove) {
  machine().WriteFile("C:\\from.txt", "data");
  const std::string from = machine().HostPath("C:\\from.txt");
  const std::string to = machine().HostPath("C:\\to.txt");
  HostCalls saved = Host();
  // EINVAL is what renameat2 answers when the file system does not support the no-replace flag; it
  // sends the move to its fallback.
  Host().renameat2_noreplace = [](const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  Host().unlink = [](const char* path) {
    // Removing the old name fails while other removals still work, so the move can take back the
    // new link it has already made.
    if (std::string(path).find("from.txt") != std::string::npos) {
      errno = EACCES;
      return -1;
    }
    return ::unlink(path);
  };
  int error = host::RenameNoReplace(from, to);
  Host() = saved;
  EXPECT_EQ(error, EACCES);
  EXPECT_TRUE(std::filesystem::exists(from));
  EXPECT_FALSE(std::filesystem::exists(to));

  // With the unlink working the fallback moves the file and still refuses to replace.
  Host().renameat2_noreplace = [](const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  machine().WriteFile("C:\\other.txt", "x");
  // A link cannot be made over an existing name, so the fallback keeps the no-replace promise and
  // returns EEXIST. The source is untouched and the next call can still move it.
  EXPECT_EQ(host::RenameNoReplace(from, machine().HostPath("C:\\other.txt")), EEXIST);
  EXPECT_EQ(host::RenameNoReplace(from, to), 0);
  Host() = saved;
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_TRUE(std::filesystem::exists(to));
}

TEST_F(FilesTest, MovesCopiesAndDirectories) {
  WriteAll("C:\\m.txt", "m");
  WriteAll("C:\\n.txt", "n");
  EXPECT_FALSE(MoveFile("C:\\m.txt", "C:\\n.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // C: and A: are different devices, so a plain rename is refused. With MOVEFILE_COPY_ALLOWED the
  // same move is done by copying and deleting the source.
  EXPECT_FALSE(MoveFileEx("C:\\m.txt", "A:\\m.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(MoveFileEx("C:\\m.txt", "A:\\m.txt", MOVEFILE_COPY_ALLOWED));
  EXPECT_FALSE(FileExists("C:\\m.txt"));
  EXPECT_EQ(ReadAll("A:\\m.txt"), "m");
  EXPECT_FALSE(MoveFile("C:\\gone.txt", "C:\\x.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(MoveFile("C:\\n.txt", "c:\\N2.txt"));
  // A drive root never moves, and is refused before anything below it is looked at.
  EXPECT_FALSE(MoveFile("C:\\", "C:\\moved"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DirectoryExists("C:\\WINDOWS"));

  EXPECT_FALSE(CopyFile("C:\\N2.txt", "C:\\N2.txt", false));
  // The last argument set to true means fail if the target exists, so the first copy succeeds and
  // the identical second one is refused.
  EXPECT_TRUE(CopyFile("C:\\N2.txt", "C:\\N3.txt", true));
  EXPECT_FALSE(CopyFile("C:\\N2.txt", "C:\\N3.txt", true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  // The delayed form is handed to whoever keeps the restart work.
  DelayedMoveHook saved = GetDelayedMoveHook();
  SetDelayedMoveHook(nullptr);
  EXPECT_FALSE(MoveFileEx("C:\\N2.txt", "", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  std::vector<std::pair<std::string, std::string>> delayed;
  // The hook refers to a local vector, so the saved hook is put back before the first ASSERT that
  // could leave the test and destroy that vector.
  SetDelayedMoveHook([&](const std::string& from, const std::string& to) {
    delayed.emplace_back(from, to);
    return true;
  });
  EXPECT_TRUE(MoveFileEx("n2.txt", "C:\\WINDOWS\\n.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  SetDelayedMoveHook(saved);
  ASSERT_EQ(delayed.size(), 1u);
  // The relative name is completed with the current directory but keeps the case it was given in,
  // "n2.txt", although the file is called N2.txt. The file itself stays where it is until the
  // delayed work is done.
  EXPECT_EQ(delayed[0].first, "C:\\n2.txt");
  EXPECT_EQ(delayed[0].second, "C:\\WINDOWS\\n.txt");
  EXPECT_TRUE(FileExists("C:\\N2.txt"));

  EXPECT_TRUE(CreateDirectory("C:\\D"));
  EXPECT_FALSE(CreateDirectory("C:\\d"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectory("C:\\x\\y"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(ForceDirectories("C:\\x\\y\\z"));
  EXPECT_TRUE(DirectoryExists("C:\\X\\Y\\Z"));
  EXPECT_FALSE(RemoveDirectory("C:\\x"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectory("C:\\N3.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(RemoveDirectory("C:\\x\\y\\z"));
  EXPECT_FALSE(DeleteFile("C:\\D"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, MoveToADifferentCaseRenames) {
  machine().WriteFile("C:\\T\\App\\readme.txt", "text");
  ASSERT_TRUE(MoveFile("C:\\t\\app\\readme.txt", "C:\\T\\App\\ReadMe.TXT"));
  // Source and target name the same folder when case is ignored, so the move must not refuse it as
  // an existing target.
  ASSERT_TRUE(MoveFile("C:\\T\\App", "C:\\T\\APP"));
  const std::string root = machine().HostPath("C:\\T");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    names.push_back(std::filesystem::relative(e.path(), root).string());
  // Directory iteration has no fixed order, so the names are sorted first. The exact list also
  // shows that no entry is left under an old spelling.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"APP", "APP/ReadMe.TXT"}));
  EXPECT_EQ(ReadAll("C:\\t\\app\\readme.txt"), "text");
  // The same name in the same case stays a harmless no-op.
  EXPECT_TRUE(MoveFile("C:\\T\\APP\\ReadMe.TXT", "C:\\T\\APP\\ReadMe.TXT"));
  EXPECT_TRUE(FileExists("C:\\T\\APP\\ReadMe.TXT"));
}

TEST_F(FilesTest, FindListsMatchesInNameOrder) {
  for (const char* name : {"setup.2", "Setup.1", "files.1", "readme.txt"}) WriteAll(std::string("C:\\dist\\") + name, "x");
  ASSERT_TRUE(CreateDirectory("C:\\dist\\sub"));
  auto list = [](const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATA d;
    UniqueHandle find(FindFirstFile(pattern, &d));
    if (!find) return std::vector<std::string>{"error " + std::to_string(GetLastError())};
    // FindFirstFile has already filled in the first match, so the name is stored before the next
    // one is asked for. Folders get a trailing "/" to tell them from files.
    do names.push_back(d.cFileName + ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    while (FindNextFile(find.Get(), &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    return names;
  };
  // Order and matching ignore case: a byte-wise sort would put "Setup.1" ahead of "files.1". The
  // pattern *.* also matches "sub", which has no dot.
  EXPECT_EQ(list("C:\\DIST\\*.*"), (std::vector<std::string>{"files.1", "readme.txt", "Setup.1", "setup.2", "sub/"}));
  EXPECT_EQ(list("C:\\dist\\SETUP.?"), (std::vector<std::string>{"Setup.1", "setup.2"}));
  // Error 2 means that the folder exists but nothing matches, and error 3 that the folder itself
  // is missing.
  EXPECT_EQ(list("C:\\dist\\*.exe"), (std::vector<std::string>{"error 2"}));
  EXPECT_EQ(list("C:\\nodir\\*"), (std::vector<std::string>{"error 3"}));
  EXPECT_EQ(OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace vantrell::platform
