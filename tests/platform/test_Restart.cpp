// Work kept for the next restart and the restart itself: delayed moves (NT), WININIT.INI (9x),
// RunOnce commands, the reboot request with the shutdown privilege, and the machine tool.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "platform/Restart.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

using vantrell::testing::ScratchMachineTest;
using namespace std::string_literals;

// Host folder with the two programs these tests start, vantrell-testprog and vantrell-machine. The
// build has to define the macro.
const std::string kBin = VANTRELL_BIN_DIR;

// Collects the lines PerformRestart reports, in the order it reports them; the tests rely on that
// order when they look at lines by index. Tests that need only the counts pass nullptr and read
// the returned summary.
std::vector<std::string> Restart() {
  std::vector<std::string> lines;
  PerformRestart([&](const std::string& l) { lines.push_back(l); });
  return lines;
}

// Returns void because ASSERT needs that. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void SetRunOnce(HKEY root, const std::string& name, const std::string& command) {
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyEx(root, kRunOnceKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, command), ERROR_SUCCESS);
  RegCloseKey(key);
}

// A missing RunOnce key and one without values both give an empty list.
std::vector<std::string> RunOnceNames(HKEY root) {
  std::vector<std::string> names;
  HKEY key = 0;
  if (RegOpenKeyEx(root, kRunOnceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  RegEnumValueNames(key, &names);
  RegCloseKey(key);
  return names;
}

class RestartTest : public ScratchMachineTest {
 protected:
  // Without this call a test runs on an NT machine, where delayed moves and process tokens work.
  // Call it before anything that depends on the version.
  void UseWindows98() {
    WindowsVersionSetting version;
    version.platformId = VER_PLATFORM_WIN32_WINDOWS;
    version.major = 4;
    version.minor = 10;
    version.build = 2222;
    CurrentMachine().SetWindowsVersion(version);
  }
};

TEST_F(RestartTest, FileInUseIsReplacedByADelayedMoveAtRestart) {
  machine().WriteFile("C:\\app\\lib.dll", "old");
  machine().WriteFile("C:\\app\\lib.1", "new");
  machine().WriteFile("C:\\app\\junk.tmp", "junk");
  machine().WriteFile("C:\\app\\late.1", "late");
  {
    // Shares reading but not deletion, so lib.dll can't be deleted or replaced while this handle
    // is open. The failing DeleteFile below proves it before the delayed move is asked for.
    UniqueHandle inUse(CreateFile("C:\\app\\lib.dll", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(inUse.Valid());
    ASSERT_FALSE(DeleteFile("C:\\app\\lib.dll"));
    ASSERT_TRUE(MoveFileEx("C:\\app\\lib.1", "C:\\app\\lib.dll",
                           MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    // An empty target asks for the file to be deleted at the restart.
    ASSERT_TRUE(MoveFileEx("C:\\app\\junk.tmp", "", MOVEFILE_DELAY_UNTIL_REBOOT)) << GetLastError();
    // A move after a deletion: the deletion's empty target must not end the list.
    ASSERT_TRUE(MoveFileEx("C:\\app\\late.1", "C:\\app\\late.dll", MOVEFILE_DELAY_UNTIL_REBOOT))
        << GetLastError();
    EXPECT_EQ(machine().ReadFile("C:\\app\\lib.dll"), "old");  // nothing happens before the restart
  }
  // Kept as Windows keeps it.
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(RegQueryValueEx(key, kPendingFileRenameOperations, &type, &data), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // The value is a run of source and target pairs, each text ending in a zero. An empty target
  // means deletion, which is why junk.tmp is followed by two zeros, and the very last zero ends
  // the list. The "!" marks a target that may be replaced; it is expected for late.dll too,
  // although that move was asked for without MOVEFILE_REPLACE_EXISTING. The s suffix keeps the
  // inner zeros, where a plain C string would end at the first one.
  EXPECT_EQ(data, "\\??\\C:\\app\\lib.1\0!\\??\\C:\\app\\lib.dll\0"
                  "\\??\\C:\\app\\junk.tmp\0\0"
                  "\\??\\C:\\app\\late.1\0!\\??\\C:\\app\\late.dll\0\0"s);

  // The handle on lib.dll was closed with the block above, so the file can be replaced now.
  auto lines = Restart();
  EXPECT_EQ(machine().ReadFile("C:\\app\\lib.dll"), "new");
  EXPECT_EQ(GetFileAttributes("C:\\app\\lib.1"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes("C:\\app\\junk.tmp"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(PendingDelayedMoves().empty());
  // The lines follow the order of the requests, deletion included.
  EXPECT_EQ(lines.front(), "moved C:\\app\\lib.1 to C:\\app\\lib.dll");
  EXPECT_EQ(lines[1], "deleted C:\\app\\junk.tmp");
  EXPECT_EQ(lines[2], "moved C:\\app\\late.1 to C:\\app\\late.dll");
  EXPECT_EQ(machine().ReadFile("C:\\app\\late.dll"), "late");
}

TEST_F(RestartTest, FailuresLeaveThePendingListWholeOrReportedOnce) {
  machine().WriteFile("C:\\app\\a.1", "a");
  machine().WriteFile("C:\\app\\b.1", "b");
  ASSERT_TRUE(MoveFileEx("C:\\app\\a.1", "C:\\app\\a.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  {
    // A registry commit that fails keeps the list as it was and says why.
    ScopedFault fault(FaultKind::kRegistryCommit, 1, ERROR_DISK_FULL);
    // The caller gets the error of the commit itself, and the list still holds just the entry for
    // a.1.
    EXPECT_FALSE(MoveFileEx("C:\\app\\b.1", "C:\\app\\b.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  }
  ASSERT_EQ(PendingDelayedMoves().size(), 1u);
  // Windows file names can't contain "|", so this request is refused and adds nothing to the list.
  EXPECT_FALSE(MoveFileEx("C:\\app\\bad|name.1", "C:\\app\\m.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  ASSERT_EQ(PendingDelayedMoves().size(), 1u);

  // A move that fails at the restart (its source went away) is reported once, not kept.
  ASSERT_TRUE(DeleteFile("C:\\app\\a.1"));
  // The entry is taken off the list even though its move failed. That gives one failure here and
  // none in the second restart below.
  RestartSummary summary = PerformRestart(nullptr);
  EXPECT_EQ(summary.failures, 1);
  EXPECT_TRUE(PendingDelayedMoves().empty());
  EXPECT_EQ(PerformRestart(nullptr).failures, 0);
}

TEST_F(RestartTest, FaultsLeaveThePendingWorkUntouched) {
  // A restart that cannot take the list (remove the value) does none of its moves.
  machine().WriteFile("C:\\app\\a.1", "a");
  ASSERT_TRUE(MoveFileEx("C:\\app\\a.1", "C:\\app\\a.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  {
    // Taking the list needs a registry commit, and that commit fails here. Had the move been done
    // anyway, the entry would still be pending and the next restart would try it again.
    ScopedFault fault(FaultKind::kRegistryCommit, 1, ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(PerformRestart(nullptr).failures, 1);
  }
  EXPECT_EQ(machine().ReadFile("C:\\app\\a.1"), "a");
  EXPECT_EQ(PendingDelayedMoves().size(), 1u);

  // Writing WININIT.INI fails whole or succeeds, at every step that can fail.
  const std::string original = "[Rename]\r\nC:\\x.dll=C:\\x.1\r\n";
  // A round for each kind of step: opening, writing and renaming. Whichever call fails, the old
  // text must survive.
  for (FaultKind kind : {FaultKind::kOpen, FaultKind::kWrite, FaultKind::kRename}) {
    bool ok = false;
    int fired = 0;
    // An ASSERT that fails inside the helper only returns from the helper; ASSERT_NO_FATAL_FAILURE
    // passes the stop on to this test.
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
        kind, ERROR_DISK_FULL, 20,
        [&](int) {
          // Written anew each round, because a round that succeeds leaves the y.dll line behind
          // and would spoil the text expected in the next.
          machine().WriteFile("C:\\WINDOWS\\WININIT.INI", original);
          ok = WriteWininitRename("C:\\y.dll", "C:\\y.1");
        },
        [&](int, bool faultFired) {
          // Holds after success and failure alike: no half-written copy may stay beside the real
          // file.
          EXPECT_EQ(GetFileAttributes("C:\\WINDOWS\\WININIT.INI.new"), INVALID_FILE_ATTRIBUTES);
          // Catches both mistakes: success reported although a call failed, and failure reported
          // although none did.
          EXPECT_EQ(ok, !faultFired);
          EXPECT_EQ(machine().ReadFile("C:\\WINDOWS\\WININIT.INI"),
                    faultFired ? original : original + "C:\\y.dll=C:\\y.1\r\n");
        },
        &fired, 0));
  }
}

TEST_F(RestartTest, UnreadableWininitStaysForTheNextRestart) {
  UseWindows98();
  const std::string wininit = "C:\\WINDOWS\\WININIT.INI";
  // Puts everything back to the state before a restart. A finished restart leaves WININIT.BAK and
  // a replaced lib.dll, so each round needs this. The result of DeleteFile is ignored, as there is
  // no WININIT.BAK the first time.
  auto prepare = [&] {
    DeleteFile("C:\\WINDOWS\\WININIT.BAK");
    machine().WriteFile("C:\\app\\lib.dll", "old");
    machine().WriteFile("C:\\app\\lib.1", "new");
    machine().WriteFile(wininit, "[Rename]\r\nC:\\app\\lib.dll=C:\\app\\lib.1\r\n");
  };
  // Held open without sharing: reported, and left whole for the next restart.
  prepare();
  {
    // A share mode of 0 keeps everyone else from opening the file, so the restart can't read its
    // renames while this handle lives.
    UniqueHandle held(CreateFile(wininit, GENERIC_READ, 0, OPEN_EXISTING));
    ASSERT_TRUE(held.Valid());
    RestartSummary summary = PerformRestart(nullptr);
    EXPECT_EQ(summary.failures, 1);
    EXPECT_EQ(summary.renames, 0);
  }
  EXPECT_NE(GetFileAttributes(wininit), INVALID_FILE_ATTRIBUTES);
  // The handle is closed by now, and the same WININIT.INI, not written again, is carried out in
  // full.
  RestartSummary summary = PerformRestart(nullptr);
  EXPECT_EQ(summary.failures, 0);
  EXPECT_EQ(summary.renames, 1);
  EXPECT_EQ(machine().ReadFile("C:\\app\\lib.dll"), "new");

  // A read that fails anywhere in the restart never loses the rename: it is done, or it is still
  // in WININIT.INI.
  int fired = 0;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      FaultKind::kRead, ERROR_READ_FAULT, 20,
      [&](int) {
        prepare();
        PerformRestart(nullptr);
      },
      [&](int, bool) {
        // Doesn't ask whether the fault fired, since the rule is the same either way: lib.dll is
        // new, or WININIT.INI still exists to be used next time.
        EXPECT_TRUE(machine().ReadFile("C:\\app\\lib.dll") == "new" ||
                    GetFileAttributes(wininit) != INVALID_FILE_ATTRIBUTES);
      },
      &fired));
}

TEST_F(RestartTest, Windows98UsesWininitRenamesAndRefusesDelayedMoves) {
  UseWindows98();
  machine().WriteFile("C:\\app\\lib.dll", "old");
  machine().WriteFile("C:\\app\\lib.1", "new");
  machine().WriteFile("C:\\app\\stale.tmp", "x");
  // Delayed moves exist only on NT. The call must fail with ERROR_CALL_NOT_IMPLEMENTED, not take
  // the request and lose it.
  EXPECT_FALSE(MoveFileEx("C:\\app\\lib.1", "C:\\app\\lib.dll",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  // Mixes what the reader has to cope with: a lib.dll line in another section that must not count,
  // a section name in lower case, and both kinds of line end. NUL as the target means that the
  // source is deleted.
  machine().WriteFile("C:\\WINDOWS\\WININIT.INI",
                      "[Other]\nC:\\app\\lib.dll=C:\\nothing\n"
                      "[rename]\r\nC:\\app\\lib.dll=C:\\app\\lib.1\r\nNUL=C:\\app\\stale.tmp\r\n");
  // As the profile call writes it: a new name joins the end of [Rename], a known one is replaced.
  ASSERT_TRUE(WriteWininitRename("C:\\app\\other.dll", "C:\\app\\first.1"));
  // Differs from the first call only in the case of the target, so it counts as the same name. The
  // line is replaced and takes the new spelling, and first.1 disappears from the file.
  ASSERT_TRUE(WriteWininitRename("c:\\APP\\other.dll", "C:\\app\\other.1"));
  // Writing turns every line end into CR LF, but keeps the [Other] section, the spelling of
  // [rename] and the order of the lines.
  EXPECT_EQ(machine().ReadFile("C:\\WINDOWS\\WININIT.INI"),
            "[Other]\r\nC:\\app\\lib.dll=C:\\nothing\r\n[rename]\r\nC:\\app\\lib.dll=C:\\app\\lib.1\r\n"
            "NUL=C:\\app\\stale.tmp\r\nc:\\APP\\other.dll=C:\\app\\other.1\r\n");
  // Created only now: recording a rename doesn't need its source to exist, but performing it does.
  machine().WriteFile("C:\\app\\other.1", "other");
  auto renames = ReadWininitRenames();
  // lib.dll, the NUL deletion and other.dll; the line under [Other] is not among them.
  ASSERT_EQ(renames.size(), 3u);
  EXPECT_EQ(renames[0].target, "C:\\app\\lib.dll");
  EXPECT_EQ(renames[0].source, "C:\\app\\lib.1");

  Restart();
  EXPECT_EQ(machine().ReadFile("C:\\app\\lib.dll"), "new");
  EXPECT_EQ(GetFileAttributes("C:\\app\\lib.1"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes("C:\\app\\stale.tmp"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(machine().ReadFile("C:\\app\\other.dll"), "other");
  // Done once: the file is kept as WININIT.BAK and a second restart has nothing to do.
  EXPECT_EQ(GetFileAttributes("C:\\WINDOWS\\WININIT.INI"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes("C:\\WINDOWS\\WININIT.BAK"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(PerformRestart(nullptr).renames, 0);
}

TEST_F(RestartTest, RunOnceCommandsRunOnceInOrderAfterTheMoves) {
  // Both ways to write the program are covered: in quotes for First, bare for Second.
  std::string program = kBin + "/vantrell-testprog";
  // The test program records its arguments in this file, which is how the test learns what ran and
  // with which words.
  machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
  machine().WriteFile("C:\\app\\a.1", "a");
  ASSERT_TRUE(MoveFileEx("C:\\app\\a.1", "C:\\app\\a.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  SetRunOnce(HKEY_LOCAL_MACHINE, "First", "\"" + program + "\" first");
  // A command that can't start must not hold up the others: Second still has to run.
  SetRunOnce(HKEY_LOCAL_MACHINE, "Broken", "C:\\missing\\prog.exe");
  SetRunOnce(HKEY_CURRENT_USER, "Second", program + " second \"C:\\My Dir\"");

  RestartSummary summary = PerformRestart(nullptr);
  EXPECT_EQ(summary.renames, 1);
  // Counts only the commands that could be started; the missing program goes into failures
  // instead.
  EXPECT_EQ(summary.commands, 2);
  EXPECT_EQ(summary.failures, 1);  // the missing program
  std::string record = machine().ReadFile("C:\\record.txt");
  size_t first = record.find("arg[1]=first");
  size_t second = record.find("arg[1]=second");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // First is stored under HKEY_LOCAL_MACHINE and Second under HKEY_CURRENT_USER, so this shows
  // that the machine's commands run before the user's.
  EXPECT_LT(first, second);
  // The quoted folder has to arrive as one argument, without its quotes, in spite of the space.
  EXPECT_NE(record.find("arg[2]=C:\\My Dir"), std::string::npos);
  // Every value is gone, the one that failed too, so nothing runs twice.
  EXPECT_TRUE(RunOnceNames(HKEY_LOCAL_MACHINE).empty());
  EXPECT_TRUE(RunOnceNames(HKEY_CURRENT_USER).empty());
  EXPECT_EQ(PerformRestart(nullptr).commands, 0);
}

TEST_F(RestartTest, RebootNeedsTheShutdownPrivilegeOnNT) {
  EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  // Passing nullptr only asks whether a request exists. The refused call must not have left one.
  EXPECT_FALSE(GetRebootRequest(nullptr));

  HANDLE token = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  // Owns the handle from here on, so an ASSERT that ends the test early still closes it.
  UniqueHandle owned(token);
  TOKEN_PRIVILEGES privileges;
  ASSERT_TRUE(LookupPrivilegeValue(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));
  // An unknown privilege name fails, and it must leave the Luid alone: the same field still holds
  // the shutdown privilege that is enabled below.
  EXPECT_FALSE(LookupPrivilegeValue(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid));
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // On Windows this call can return true without having enabled the privilege, so the real proof
  // is that ExitWindowsEx succeeds next.
  ASSERT_TRUE(AdjustTokenPrivileges(owned.Get(), false, &privileges, 0, nullptr, nullptr));
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0)) << GetLastError();

  RebootRequest request;
  ASSERT_TRUE(GetRebootRequest(&request));
  EXPECT_EQ(request.flags, EWX_REBOOT);
  EXPECT_EQ(request.program, GetModuleFileName());
  // rfind with position 0 can match only at the start, so this tests for a prefix. The restart
  // also uses up the request, as the next line checks.
  EXPECT_TRUE(Restart().front().rfind("reboot requested by ", 0) == 0);
  EXPECT_FALSE(GetRebootRequest(nullptr));
}

TEST_F(RestartTest, Windows98HasNoTokensAndRebootsWithoutPrivilege) {
  UseWindows98();
  HANDLE token = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  // The same call fails on NT until the privilege is enabled. Here there is no token to enable it
  // in, so it succeeds at once.
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  EXPECT_TRUE(GetRebootRequest(nullptr));
}

// Runs the machine tool with `args` as a user would; answers its exit code and output.
int RunTool(vantrell::testing::ScratchMachine& m, const std::string& args, std::string* output) {
  // Empties the output of an earlier run, so the caller never sees old text.
  m.WriteFile("C:\\out.txt", "");
  std::string out = m.HostPath("C:\\out.txt");
  // The tool is started through a shell script so that its output and errors both land in one
  // file. Its path is quoted and args is not, so the shell splits "restart --pending" into two
  // words.
  m.WriteFile("C:\\run.sh", "#!/bin/sh\n\"" + kBin + "/vantrell-machine\" " + args + " > \"" + out +
                                 "\" 2>&1\n");
  STARTUPINFO startup;
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  if (!CreateProcess("C:\\run.sh", nullptr, nullptr, nullptr, false, 0, nullptr, nullptr, &startup,
                     &info))
    return -1;
  // Both handles are closed on every return from here on.
  UniqueHandle process(info.hProcess), thread(info.hThread);
  // Gives up after 20 seconds. The -1 can't be mistaken for an exit code of the tool, and output
  // is left as it was.
  if (WaitForSingleObject(process.Get(), 20000) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  *output = m.ReadFile("C:\\out.txt");
  return static_cast<int>(code);
}

TEST_F(RestartTest, MachineToolListsAndPerformsTheRestart) {
  machine().WriteFile("C:\\app\\a.1", "a");
  ASSERT_TRUE(MoveFileEx("C:\\app\\a.1", "C:\\app\\a.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  SetRunOnce(HKEY_CURRENT_USER, "Later", "C:\\missing.exe");
  std::string output;
  // Only lists the work. The plain "restart" below still finds all of it to do.
  EXPECT_EQ(RunTool(machine(), "restart --pending", &output), 0);
  EXPECT_EQ(output,
            "delayed move C:\\app\\a.1 to C:\\app\\a.dll (replacing)\n"
            "RunOnce HKEY_CURRENT_USER Later: C:\\missing.exe\n");
  // One failure is enough for exit code 1, even though the move was done.
  EXPECT_EQ(RunTool(machine(), "restart", &output), 1);  // the RunOnce program is missing
  EXPECT_EQ(output.substr(0, output.find('\n')), "moved C:\\app\\a.1 to C:\\app\\a.dll");
  EXPECT_NE(output.find("restart done: 1 renames, 0 commands, 1 failures\n"), std::string::npos) << output;
  EXPECT_EQ(machine().ReadFile("C:\\app\\a.dll"), "a");
  EXPECT_EQ(RunTool(machine(), "restart --pending", &output), 0);
  // The command that failed was removed as well, so it isn't tried at each restart.
  EXPECT_EQ(output, "nothing pending\n");
}

}  // namespace
}  // namespace vantrell::platform
