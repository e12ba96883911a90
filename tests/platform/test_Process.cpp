// Starting programs on the machine: argument splitting, what the child sees, the idle wait,
// start failures, and hidden batch files that clean up after the program that started them.
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Batch.h"
#include "platform/Files.h"
#include "platform/FileUtils.h"
#include "platform/HostCalls.h"
#include "support/ScratchMachine.h"
#include "support/Waiting.h"

namespace vantrell::platform {
namespace {

using vantrell::testing::ScratchMachineTest;
using vantrell::testing::WaitUntil;

const std::string kTestProgram = std::string(VANTRELL_BIN_DIR) + "/vantrell-testprog";

// The test program copied onto the machine: a copy has no host execute bit, as an extracted file.
void InstallTestProgram(const std::string& windowsPath) {
  // Everything before the last backslash is the folder. The search for the next backslash begins
  // at index 3, past "C:\", so for "C:\Program Files\Test Prog\prog.exe" the loop creates
  // "C:\Program Files" first and then the full folder, where find returns npos and substr takes
  // the whole text. The results of CreateDirectory are ignored, since a parent may exist already.
  size_t slash = windowsPath.rfind('\\');
  std::string folder = windowsPath.substr(0, slash);
  for (size_t p = folder.find('\\', 3); ; p = folder.find('\\', p + 1)) {
    CreateDirectory(folder.substr(0, p));
    if (p == std::string::npos) break;
  }
  // A fatal assertion in a void helper leaves just the helper, so after a failed copy the calling
  // test goes on and fails again at its own start call.
  ASSERT_TRUE(CopyFile(kTestProgram, windowsPath, false)) << GetLastError();
}

std::vector<std::string> RecordLines(vantrell::testing::ScratchMachine& m, const std::string& path) {
  std::vector<std::string> lines;
  std::string text = m.ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Turns record lines such as "arg[1]=-c" into "-c", in the order of the record. The cut is made at
// the first "]=", so an argument that itself contains "]=" comes back whole. The number in the
// brackets is not compared with the position.
std::vector<std::string> RecordedArgs(const std::vector<std::string>& lines) {
  std::vector<std::string> args;
  for (const std::string& line : lines)
    if (line.rfind("arg[", 0) == 0) args.push_back(line.substr(line.find("]=") + 2));
  return args;
}

// Compares whole lines, so looking for "idle" is not satisfied by a longer line that merely
// contains the word.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// Owns both handles of a started program. Leaving the scope lets go of them without ending the
// program, which the test of the abandoned idle wait depends on.
struct Started {
  UniqueHandle process, thread;
};

// Wraps CreateProcess with the start-up settings the tests share. An empty app is passed as null,
// so the program has to be found from the command line. On failure it returns at once with *out
// untouched, leaving the error code of CreateProcess for the caller to read. A null cwd gives the
// child the starter's current directory.
bool Start(const std::string& app, const std::string& line, WORD show, Started* out,
           const char* cwd = nullptr) {
  STARTUPINFO startup;
  startup.cb = sizeof startup;
  // The show mode counts only with STARTF_USESHOWWINDOW set. The two flags are 1 and 64, which is
  // the "flags=65" that the child's record is checked for.
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
  startup.wShowWindow = show;
  PROCESS_INFORMATION info;
  if (!CreateProcess(app.empty() ? nullptr : app.c_str(), line.c_str(), nullptr, nullptr, false,
                     NORMAL_PRIORITY_CLASS, nullptr, cwd, &startup, &info))
    return false;
  out->process = UniqueHandle(info.hProcess);
  out->thread = UniqueHandle(info.hThread);
  return true;
}

// Quotes toggle a state and are dropped, while blanks, tabs and control characters end a word
// outside quotes. For a\"b c" the backslash is kept, the quote opens, the blank is inside, and the
// last quote closes: one argument, a\b c. The literal with \x01 and \x1f is written in pieces
// because a hex escape would otherwise swallow the following b or c as further digits.
TEST(SplitCommandLine, SplitsAsTheRuntimeDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"C:\\My Dir\\p.exe\"  -c \"-sC:\\My Dir\"", {"C:\\My Dir\\p.exe", "-c", "-sC:\\My Dir"}},
      {"a\\\"b c\"", {"a\\b c"}},        // no escapes: the backslash stays, the quote toggles
      {"x\"y z\"w", {"xy zw"}},           // quotes inside a word join it
      {"\"\" b", {"", "b"}},              // an empty quoted argument
      {"a\x01" "b\x1f" "c", {"a", "b", "c"}},  // control characters separate
      {"\"open", {"open"}},               // an unclosed quote runs to the end
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// Adds nothing to the scratch machine fixture; it gives these tests a suite name of their own.
class ProcessTest : public ScratchMachineTest {};

TEST_F(ProcessTest, ChildSeesItsArgumentsCurrentDirectoryAndShowMode) {
  const std::string program = "C:\\Program Files\\Test Prog\\prog.exe";
  InstallTestProgram(program);
  struct stat st {};
  ASSERT_EQ(host::Stat(machine().HostPath(program), &st), 0);
  // The mask 0111 covers the execute bits of owner, group and others. The check comes before the
  // start, so that the start below is known to work on a file without them.
  ASSERT_EQ(st.st_mode & 0111, 0u);  // extracted programs carry no execute bit
  ASSERT_TRUE(CreateDirectory("C:\\Work"));
  machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
  // After the C++ escapes the last word is a\"b", which splits to a\b. The two blanks after the
  // program name have to survive in the recorded "cmdline=" line, which shows that the text
  // reaches the child unchanged and is not rebuilt from the split arguments.
  std::string line = "\"" + program + "\"  -c \"-sC:\\My Dir\" a\\\"b\"";
  Started p;
  ASSERT_TRUE(Start(program, line, SW_HIDE, &p, "C:\\Work")) << GetLastError();
  // The limit is 20 seconds in milliseconds, so a child that hangs fails the test instead of
  // blocking the run.
  EXPECT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
  // Starts at a value other than the expected 0, so a call that stored nothing could not pass for
  // success.
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
  EXPECT_EQ(code, 0u);
  auto lines = RecordLines(machine(), "C:\\record.txt");
  EXPECT_EQ(RecordedArgs(lines),
            (std::vector<std::string>{program, "-c", "-sC:\\My Dir", "a\\b"}));
  EXPECT_TRUE(Has(lines, "cmdline=" + line));
  EXPECT_TRUE(Has(lines, "cwd=C:\\Work"));
  // SW_HIDE is 0, so this proves that the show mode given to Start arrived.
  EXPECT_TRUE(Has(lines, "show=0"));
  EXPECT_TRUE(Has(lines, "flags=65"));
}

// The program reports idle, then waits for the cue file C:\go, and then ends with code 4. The
// checks before the cue see it running and those after it see it ended, so a wait that returned at
// the end of the program would be noticed.
TEST_F(ProcessTest, IdleWaitReturnsWhenOurProgramReportsIdleNotWhenItEnds) {
  const std::string program = "C:\\apps\\prog.exe";
  InstallTestProgram(program);
  machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
  machine().SetEnv("VANTRELL_TESTPROG_WAIT_FOR", "C:\\go");
  machine().SetEnv("VANTRELL_TESTPROG_EXIT", "4");
  Started p;
  ASSERT_TRUE(Start(program, "\"" + program + "\"", SW_SHOWNORMAL, &p)) << GetLastError();
  // With no time limit, coming back at all while the cue is missing means that the report ended
  // the wait.
  EXPECT_EQ(WaitForInputIdle(p.process.Get(), INFINITE), 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);  // it waits for the cue, which is not there yet
  // The record is read once without polling, so the "idle" line has to be in the file by the time
  // the wait returns.
  auto lines = RecordLines(machine(), "C:\\record.txt");
  EXPECT_TRUE(Has(lines, "idle"));
  EXPECT_FALSE(Has(lines, "end code=4"));
  // While it runs, its executable is in use.
  EXPECT_FALSE(DeleteFile(program));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

  // The file is empty because its presence is the cue.
  machine().WriteFile("C:\\go", "");
  EXPECT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
  EXPECT_EQ(code, 4u);
  // The same delete that failed with a sharing violation succeeds once the process has ended.
  EXPECT_TRUE(DeleteFile(program)) << GetLastError();
}

TEST_F(ProcessTest, ProgramLivesOnWhenItsStarterStoppedWaitingForIdle) {
  // The starter gives up on the idle wait and lets go of the program before it reports idle.
  InstallTestProgram("C:\\apps\\prog.exe");
  machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
  machine().SetEnv("VANTRELL_TESTPROG_IDLE_AFTER", "C:\\go");
  {
    Started p;
    ASSERT_TRUE(Start("C:\\apps\\prog.exe", "prog", SW_SHOWNORMAL, &p)) << GetLastError();
    // The program holds back its idle report until C:\go exists, so a wait of 0 milliseconds has
    // to time out. The handles are dropped at the end of this block, before the cue is written, so
    // the report is made after the starter has let go.
    EXPECT_EQ(WaitForInputIdle(p.process.Get(), 0), WAIT_TIMEOUT);
  }
  machine().WriteFile("C:\\go", "");
  // Nobody holds a handle to wait on: the record shows when it has ended.
  WaitUntil([&] { return Has(RecordLines(machine(), "C:\\record.txt"), "end code=0"); });
  // The result of WaitUntil is not asserted. Reading the record once more lets the checks below
  // decide, and they fail here if the program did not get to its end.
  auto lines = RecordLines(machine(), "C:\\record.txt");
  EXPECT_TRUE(Has(lines, "idle"));
  EXPECT_TRUE(Has(lines, "end code=0"));  // not ended by the report that nobody reads
}

// C:\never is not created in this test, so the program would keep waiting and cannot end by itself
// before it is terminated.
TEST_F(ProcessTest, TerminateEndsARunningProgramWithTheGivenCode) {
  InstallTestProgram("C:\\apps\\prog.exe");
  machine().SetEnv("VANTRELL_TESTPROG_WAIT_FOR", "C:\\never");
  Started p;
  ASSERT_TRUE(Start("C:\\apps\\prog.exe", "prog", SW_SHOWNORMAL, &p)) << GetLastError();
  EXPECT_NE(GetProcessId(p.process.Get()), 0u);
  // Waiting for idle first makes sure the program is up, so the termination hits a running program
  // and not one that is still starting.
  EXPECT_EQ(WaitForInputIdle(p.process.Get(), INFINITE), 0u);
  EXPECT_EQ(WaitForSingleObject(p.process.Get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(p.process.Get(), 9));
  // A timeout of 0 is enough because TerminateProcess has to return with the process already
  // ended; a caller may delete the executable right afterwards.
  EXPECT_EQ(WaitForSingleObject(p.thread.Get(), 0), WAIT_OBJECT_0);  // the thread handle sees it too
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
  EXPECT_EQ(code, 9u);
  // A process that has ended cannot be terminated again. The call reports failure rather than
  // quietly succeeding.
  EXPECT_FALSE(TerminateProcess(p.process.Get(), 1));
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Without an idle report, the end of the program has to release the wait, or an INFINITE wait
// would hang the caller for good. The result is still 0, the same as for a program that did
// report.
TEST_F(ProcessTest, IdleWaitOfAProgramThatNeverReportsEndsWithIt) {
  const std::string program = "C:\\apps\\prog.exe";
  InstallTestProgram(program);
  machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
  machine().SetEnv("VANTRELL_TESTPROG_NO_IDLE", "1");
  Started p;
  ASSERT_TRUE(Start(program, "prog", SW_SHOWNORMAL, &p)) << GetLastError();
  EXPECT_EQ(WaitForInputIdle(p.process.Get(), INFINITE), 0u);
  // This line is already in the record when the idle wait returns, which shows that the wait
  // lasted until the program was finishing.
  EXPECT_TRUE(Has(RecordLines(machine(), "C:\\record.txt"), "end code=0"));
  EXPECT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
}

TEST_F(ProcessTest, ConsoleProgramWaitReturnsAtOnceAndScriptsRunWithoutExecuteBit) {
  // A script waiting for a cue file: the idle wait must not wait for it.
  std::string cue = machine().HostPath("C:\\go");
  machine().WriteFile("C:\\tools\\wait.sh",
                      "#!/bin/sh\nwhile [ ! -e \"$1\" ]; do sleep 0.01; done\nexit 3\n");
  Started p;
  ASSERT_TRUE(Start("C:\\tools\\wait.sh", "wait.sh " + cue, SW_SHOWNORMAL, &p)) << GetLastError();
  // The script is still looping here. An INFINITE wait that returns 0, followed by STILL_ACTIVE,
  // shows that a console program is not waited for.
  EXPECT_EQ(WaitForInputIdle(p.process.Get(), INFINITE), 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  machine().WriteFile("C:\\go", "");
  EXPECT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
  // The exit code set by the script comes through unchanged.
  EXPECT_EQ(code, 3u);
}

// The caller tells the user why a start failed from these codes, so a missing file, a missing
// folder, a folder in place of a program and two kinds of unusable file must stay distinct.
TEST_F(ProcessTest, StartFailuresLeaveTheWindowsCodes) {
  machine().WriteFile("C:\\data\\notes.txt", "just text");
  machine().WriteFile("C:\\data\\image.exe", "MZ\x90\0 a Windows image");
  // Four magic bytes and 60 zeros make 64 bytes, the size of a 64-bit ELF header, so the file is
  // recognised as ELF but has nothing valid behind the magic. The literal is split after \x7f
  // because E is a hex digit.
  machine().WriteFile("C:\\data\\broken.exe", std::string("\x7f" "ELF", 4) + std::string(60, '\0'));
  ASSERT_TRUE(CreateDirectory("C:\\data\\folder.exe"));
  struct Case {
    const char* application;
    DWORD error;
  } cases[] = {
      {"C:\\data\\missing.exe", ERROR_FILE_NOT_FOUND},
      {"C:\\nowhere\\missing.exe", ERROR_PATH_NOT_FOUND},
      {"C:\\data\\folder.exe", ERROR_ACCESS_DENIED},
      {"C:\\data\\notes.txt", ERROR_BAD_EXE_FORMAT},
      {"C:\\data\\image.exe", ERROR_BAD_EXE_FORMAT},
      {"C:\\data\\broken.exe", ERROR_BAD_FORMAT},  // an ELF image the host cannot load
      {"Q:\\setup.exe", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    Started p;
    // Clears the code of the previous row, so a start that failed without setting one would be
    // caught.
    SetLastError(0);
    EXPECT_FALSE(Start(c.application, std::string("\"") + c.application + "\"", SW_SHOWNORMAL, &p))
        << c.application;
    EXPECT_EQ(GetLastError(), c.error) << c.application;
  }
  InstallTestProgram("C:\\apps\\prog.exe");
  // Counted after the copy, so that the difference below comes from the failed start alone.
  size_t handles = OpenHandleCount();
  {
    // The program itself is startable, so the injected fault is what makes this start fail. The
    // inner block ends the fault and drops p before the handles are counted again; an equal count
    // means the failed start left no handle open.
    ScopedFault fault(FaultKind::kProcessStart, 1, ERROR_NOT_ENOUGH_MEMORY);
    Started p;
    EXPECT_FALSE(Start("C:\\apps\\prog.exe", "prog", SW_SHOWNORMAL, &p));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  EXPECT_EQ(OpenHandleCount(), handles);
}

// "C:\apps\prog" is found as prog.exe, yet the child's first argument stays as it was written,
// without the extension. The rest of the line is passed on as usual.
TEST_F(ProcessTest, ApplicationNameMayComeFromTheCommandLineWithoutExtension) {
  InstallTestProgram("C:\\apps\\prog.exe");
  machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
  Started p;
  ASSERT_TRUE(Start("", "C:\\apps\\prog /REGSERVER", SW_SHOWNORMAL, &p)) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
  EXPECT_EQ(RecordedArgs(RecordLines(machine(), "C:\\record.txt")),
            (std::vector<std::string>{"C:\\apps\\prog", "/REGSERVER"}));
}

// The name is tried up to one blank after another: "C:\My" is a folder and passed over, "C:\My
// Temp\job" does not exist, "C:\My Temp\job one.bat" does. If no try succeeds, the error is the
// one for the first word, so "job two.bat" gives access denied for the folder C:\My, while
// "C:\Their" gives file not found. Quotes end the name and switch this search off.
TEST_F(ProcessTest, UnquotedProgramPathWithBlanksIsFoundAsWindowsFindsIt) {
  // A RunOnce command or a batch name written without quotes, in a folder with blanks.
  machine().WriteFile("C:\\My Temp\\job one.bat", "ERASE C:\\a.txt\r\n");
  ASSERT_TRUE(CreateDirectory("C:\\My"));  // a folder named by the first word is passed over
  struct Case {
    const char* line;
    bool starts;
    DWORD error;
  } cases[] = {
      {"C:\\My Temp\\job one.bat", true, 0},
      {"  C:\\My Temp\\job one.bat /x", true, 0},
      {"C:\\My Temp\\job two.bat", false, ERROR_ACCESS_DENIED},  // what the first word gives
      {"\"C:\\My\" Temp\\job one.bat", false, ERROR_ACCESS_DENIED},  // quoted: taken as it is
      {"C:\\Their Temp\\job one.bat", false, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // The batch erases this file, so it is written anew for each row. Its absence at the end of
    // the row proves that the right batch was found and ran.
    machine().WriteFile("C:\\a.txt", "a");
    Started p;
    SetLastError(0);
    ASSERT_EQ(Start("", c.line, SW_SHOWNORMAL, &p), c.starts) << c.line;
    if (!c.starts) {
      EXPECT_EQ(GetLastError(), c.error) << c.line;
      // After a failed start there is no process to wait for.
      continue;
    }
    ASSERT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(GetFileAttributes("C:\\a.txt"), INVALID_FILE_ATTRIBUTES) << c.line;
  }
}

// ---- Batch files ----------------------------------------------------------------------------------

class BatchTest : public ScratchMachineTest {};

// Runs the batch inside the test process and collects its messages. Commands work in either case,
// "@REM" and blank lines do nothing, wildcards are expanded, and deltree also takes read-only
// files. A missing file for ERASE is reported but the batch still completes with code 0, and a
// missing folder for DELTREE is not even mentioned. An unquoted name with blanks, such as C:\t\Lib
// Two.1, must not be cut at the existing folder C:\t\Lib.
TEST_F(BatchTest, RunsTheCommandsTheLibraryWrites) {
  machine().WriteFile("C:\\t\\a.txt", "a");
  machine().WriteFile("C:\\t\\b.log", "b");
  machine().WriteFile("C:\\t\\c.log", "c");
  machine().WriteFile("C:\\t\\tree\\sub\\deep.txt", "d");
  machine().WriteFile("C:\\t\\tree\\top.txt", "t");
  ASSERT_TRUE(SetFileAttributes("C:\\t\\tree\\top.txt", FILE_ATTRIBUTE_READONLY));
  machine().WriteFile("C:\\t\\new.2", "new");
  machine().WriteFile("C:\\t\\old.dll", "old");
  machine().WriteFile("C:\\t\\My Dir\\x.txt", "x");
  machine().WriteFile("C:\\t\\Lib\\inside.txt", "i");  // a folder named by the first word
  machine().WriteFile("C:\\t\\Lib Two.1", "two");
  std::vector<std::string> said;
  BatchResult r = RunBatchText(
      "@REM cleaning up\r\n"
      "\r\n"
      "erase C:\\t\\a.txt\r\n"
      "DEL C:\\t\\*.log\r\n"
      "ERASE C:\\t\\missing.txt\r\n"
      "DELTREE /Y C:\\t\\tree\r\n"
      "DELTREE /Y C:\\t\\not-there\r\n"
      "erase C:\\t\\old.dll\r\n"
      "move C:\\t\\new.2 C:\\t\\old.dll\r\n"
      "MOVE C:\\t\\My Dir\\x.txt C:\\t\r\n"
      "MOVE C:\\t\\Lib Two.1 C:\\t\\lib2.dll\r\n",
      "C:\\t\\clean.bat", [&](const std::string& s) { said.push_back(s); });
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(GetFileAttributes("C:\\t\\a.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes("C:\\t\\b.log"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes("C:\\t\\c.log"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes("C:\\t\\tree"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes("C:\\t\\new.2"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(machine().ReadFile("C:\\t\\old.dll"), "new");
  // The target of this MOVE was an existing folder, so the file went into it under its own name.
  EXPECT_EQ(machine().ReadFile("C:\\t\\x.txt"), "x");
  EXPECT_EQ(machine().ReadFile("C:\\t\\lib2.dll"), "two");
  EXPECT_EQ(machine().ReadFile("C:\\t\\Lib\\inside.txt"), "i");
  // Only the missing file was worth a word.
  ASSERT_EQ(said.size(), 1u);
  // The remark and the blank line are counted too: ERASE of the missing file is the fifth line of
  // the text.
  EXPECT_NE(said[0].find("Line 5"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("C:\\t\\missing.txt"), std::string::npos) << said[0];
}

TEST_F(BatchTest, DeltreeNeverEmptiesTheRootOfADrive) {
  // The clean-up batch names the folder its program ran from, without the trailing backslash: a
  // program started from the root of C: gives "DELTREE /Y C:".
  struct Case {
    const char* currentDirectory;
    const char* line;
    bool rootKept;     // the file in the root survives
    bool workKept;     // C:\work survives
  } cases[] = {
      {"C:\\", "DELTREE /Y C:", true, true},
      {"C:\\work", "DELTREE /Y C:\\", true, true},
      {"C:\\work", "DELTREE /Y \\", true, true},
      {"C:\\work", "DELTREE /Y C:\\*", true, true},
      {"C:\\work", "DELTREE /Y \"C:\\\"", true, true},
      // A bare "C:" is the root the folder was written for, not the current directory of C.
      {"C:\\work", "DELTREE /Y C:", true, true},
      {"C:\\work", "DELTREE /Y c:", true, true},
      // Below the root everything goes, relative paths included.
      {"C:\\", "DELTREE /Y work", true, false},
      {"C:\\", "DELTREE /Y C:\\work", true, false},
  };
  // Both files are written again for each row, since the last rows delete C:\work.
  for (const Case& c : cases) {
    machine().WriteFile("C:\\keep.txt", "k");
    machine().WriteFile("C:\\work\\w.txt", "w");
    ASSERT_TRUE(SetCurrentDirectory(c.currentDirectory));
    std::vector<std::string> said;
    BatchResult r = RunBatchText(std::string(c.line) + "\r\n", "C:\\clean.bat",
                                 [&](const std::string& s) { said.push_back(s); });
    EXPECT_TRUE(r.completed) << c.line;
    EXPECT_EQ(GetFileAttributes("C:\\keep.txt") != INVALID_FILE_ATTRIBUTES, c.rootKept) << c.line;
    EXPECT_EQ(GetFileAttributes("C:\\work\\w.txt") != INVALID_FILE_ATTRIBUTES, c.workKept)
        << c.line << " in " << c.currentDirectory;
    // Rows in which both files survive are refusals, and a refusal has to be reported once. The
    // batch still counts as completed, so the lines after it would run.
    if (c.rootKept && c.workKept) {
      ASSERT_EQ(said.size(), 1u) << c.line;
      EXPECT_NE(said[0].find("left as it is"), std::string::npos) << said[0];
    }
    ASSERT_TRUE(SetCurrentDirectory("C:\\"));
  }
}

// The share \\Server\Dist is a host folder below the machine's "network" folder. Joined to it as
// plain text, \\.\..\* would name the machine's own folder, with machine.ini and the canary in it,
// and \\..\network\Server\Dist\* would lead out and back into the share. Such paths have to be
// refused even where they end up inside.
TEST_F(BatchTest, NetworkPathsOfDotsReachNothingOutsideTheShare) {
  std::filesystem::create_directories(machine().Directory() + "/network/Server/Dist");
  machine().WriteFile("\\\\Server\\Dist\\keep.txt", "k");
  const std::string ini = machine().Directory() + "/machine.ini";
  // Stands beside machine.ini, outside the network folder. The stream below lives in its own block
  // so that the file is written and closed before the batch runs.
  const std::string canary = machine().Directory() + "/canary.txt";
  { std::ofstream(canary) << "c"; }
  std::vector<std::string> said;
  BatchResult r = RunBatchText(
      "DEL \\\\.\\..\\*\r\n"
      "DEL \\\\..\\network\\Server\\Dist\\*\r\n"
      "DELTREE /Y \\\\Server\\..\\Server\r\n"
      "MOVE \\\\.\\..\\machine.ini C:\\stolen.ini\r\n",
      "C:\\clean.bat", [&](const std::string& s) { said.push_back(s); });
  EXPECT_TRUE(std::filesystem::exists(ini));
  EXPECT_TRUE(std::filesystem::exists(canary));
  EXPECT_EQ(machine().ReadFile("\\\\Server\\Dist\\keep.txt"), "k");
  EXPECT_FALSE(FileExists("C:\\stolen.ini"));
  EXPECT_EQ(said.size(), 4u) << "each refused line is reported";
  // A refused path does not stop the batch, so four messages and exit code 0 go together.
  EXPECT_EQ(r.exitCode, 0);
}

// A missing file lets a batch go on, but a command it does not know ends it: the lines after it
// may depend on what that command should have done. Line numbers start at 1, and this batch uses
// bare line feeds where others end lines with CR LF.
TEST_F(BatchTest, UnknownCommandStopsTheBatchNamingTheLine) {
  machine().WriteFile("C:\\t\\a.txt", "a");
  machine().WriteFile("C:\\t\\b.txt", "b");
  machine().WriteFile("C:\\t\\run.bat", "ERASE C:\\t\\a.txt\nCOPY C:\\t\\b.txt C:\\t\\c.txt\nERASE C:\\t\\b.txt\n");
  std::vector<std::string> said;
  BatchResult r = RunBatchFile("C:\\t\\run.bat", [&](const std::string& s) { said.push_back(s); });
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stoppedAtLine, 2);
  EXPECT_EQ(r.message, "Unknown command in line 2 of C:\\t\\run.bat: COPY C:\\t\\b.txt C:\\t\\c.txt");
  EXPECT_EQ(GetFileAttributes("C:\\t\\a.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(machine().ReadFile("C:\\t\\b.txt"), "b");  // the line after it did not run
  // The text handed to the callback is the same as the one in the result, and it is reported once.
  EXPECT_EQ(said, std::vector<std::string>{r.message});
}

// The batches lie in C:\jobs but name their files relative to C:\work. Since a.txt is found, the
// starter's current directory is used and not the folder of the batch. ECHO is not among the known
// commands, so bad.bat ends with 1 before it reaches b.txt.
TEST_F(BatchTest, StartedBatchRunsInItsOwnProcessWithTheStartersCurrentDirectory) {
  ASSERT_TRUE(CreateDirectory("C:\\work"));
  machine().WriteFile("C:\\work\\a.txt", "a");
  machine().WriteFile("C:\\work\\b.txt", "b");
  machine().WriteFile("C:\\jobs\\good.bat", "ERASE a.txt\r\n");
  machine().WriteFile("C:\\jobs\\bad.bat", "ECHO hello\r\nERASE b.txt\r\n");
  ASSERT_TRUE(SetCurrentDirectory("C:\\work"));
  struct Case {
    const char* batch;
    DWORD exitCode;
  } cases[] = {{"C:\\jobs\\good.bat", 0}, {"C:\\jobs\\bad.bat", 1}};
  for (const Case& c : cases) {
    Started p;
    ASSERT_TRUE(Start(c.batch, c.batch, SW_SHOWNORMAL, &p)) << GetLastError();
    EXPECT_EQ(WaitForInputIdle(p.process.Get(), 0), 0u);  // a console program: no wait at all
    ASSERT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
    // Matches neither expected code, so a value that was not filled in shows up.
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
    EXPECT_EQ(code, c.exitCode) << c.batch;
  }
  EXPECT_EQ(GetFileAttributes("C:\\work\\a.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(machine().ReadFile("C:\\work\\b.txt"), "b");
}

// The first batch line has something to report and so writes to the broken pipe. By default such a
// write ends a process with SIGPIPE; the second line erasing a.txt shows that this one goes on.
TEST_F(BatchTest, BatchGoesOnWhenNobodyReadsItsReports) {
  // The starter's standard error is a pipe whose reader is gone (the starter's own starter ended).
  machine().WriteFile("C:\\t\\a.txt", "a");
  machine().WriteFile("C:\\t\\run.bat", "ERASE C:\\t\\missing.txt\r\nERASE C:\\t\\a.txt\r\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Keeps the test's own standard error, to be put back once the child has inherited the broken
  // one.
  int savedError = ::dup(2);
  ASSERT_GE(savedError, 0);
  ::dup2(fds[1], 2);
  ::close(fds[1]);
  Started p;
  // The result is kept and asserted later, because a fatal assertion here would leave the test
  // process with the broken pipe as its standard error.
  bool started = Start("C:\\t\\run.bat", "C:\\t\\run.bat", SW_SHOWNORMAL, &p);
  ::dup2(savedError, 2);
  ::close(savedError);
  ASSERT_TRUE(started) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  ASSERT_TRUE(GetExitCodeProcess(p.process.Get(), &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(GetFileAttributes("C:\\t\\a.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(BatchTest, HiddenBatchRemovesTheProgramThatStartedItOnceItHasEnded) {
  // The install component's clean-up: the program starts the batch hidden and ends; the batch
  // erases the program's executable (in use until it ends) and its folder, then itself.
  const std::string folder = "C:\\WINDOWS\\TEMP\\vtl1A.tmp";
  const std::string program = folder + "\\setup.exe";
  InstallTestProgram(program);
  machine().WriteFile(folder + "\\setup.1", "presetup");
  const std::string batch = "C:\\WINDOWS\\TEMP\\vtl2B.bat";
  // The order matters: the executable goes first, then its folder, and the batch itself last. The
  // .PIF file does not exist here, and that must not stop the batch before its final line.
  machine().WriteFile(batch, "ERASE " + program + "\r\nDELTREE /Y " + folder +
                                 "\r\nERASE C:\\WINDOWS\\TEMP\\vtl2B.PIF\r\nERASE " + batch + "\r\n");
  machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
  // Makes the test program play the installer: it starts this batch hidden, then waits for C:\go
  // before it ends.
  machine().SetEnv("VANTRELL_TESTPROG_START_HIDDEN", batch);
  machine().SetEnv("VANTRELL_TESTPROG_WAIT_FOR", "C:\\go");
  Started p;
  ASSERT_TRUE(Start(program, "\"" + program + "\"", SW_SHOWNORMAL, &p)) << GetLastError();
  // The program has started the batch and now waits for the cue, its executable in use: a batch
  // that did not wait for its starter would fail on it now and leave the folder behind.
  ASSERT_TRUE(WaitUntil([&] { return Has(RecordLines(machine(), "C:\\record.txt"), "started " + batch); }));
  machine().WriteFile("C:\\go", "");
  EXPECT_EQ(WaitForSingleObject(p.process.Get(), 20000), WAIT_OBJECT_0);
  // The batch was started by the program, so the test has no handle to it. From here on, the
  // vanishing files are the sign that it has done its work.
  p.process.Reset();
  p.thread.Reset();
  WaitUntil([&] {
    return GetFileAttributes(folder) == INVALID_FILE_ATTRIBUTES &&
           GetFileAttributes(batch) == INVALID_FILE_ATTRIBUTES;
  });
  // The result of WaitUntil is not asserted, so these two checks tell which of the two was left
  // behind.
  EXPECT_EQ(GetFileAttributes(folder), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(batch), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace vantrell::platform
