// The program launcher and the attribute routines, and the road of a file in use that is replaced
// at the restart with a RunOnce command beside it.
#include "system/routines_FileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Properties.h"
#include "framework/StoredForms.h"
#include "i18n/cmp_TTranslator.h"
#include "i18n/exceptions_Vantrell.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "platform/Restart.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

namespace pf = vantrell::platform;
using vantrell::testing::ScratchMachineTest;

// A folder of the host, set by the build, where the compiled test program and the restart tool are
// found.
const std::string kBin = VANTRELL_BIN_DIR;

// Runs a real child process and judges it by the record it writes. Install puts the program in
// place and names the record through the environment, Args and Recorded read it back, and
// WaitForEnd polls it. Tests that start the program more than once have to empty the record in
// between.
class LauncherTest : public ScratchMachineTest {
 protected:
  // The test program, copied to a path with blanks (a copy has no host execute bit).
  std::string Install(const std::string& path = "C:\\Program Files\\My App\\setup.exe") {
    // The target folder has to exist before the copy is made.
    pf::ForceDirectories(pf::ExtractFileDir(path));
    EXPECT_TRUE(pf::CopyFile(kBin + "/vantrell-testprog", path, false)) << pf::GetLastError();
    machine().SetEnv("VANTRELL_TESTPROG_LOG", "C:\\record.txt");
    return path;
  }
  // Collects the arguments in the order recorded. A line "arg[1]=-c" yields "-c": the text after
  // the first "]=" is kept, so a later "]=" inside an argument does no harm. Other lines are
  // passed over.
  std::vector<std::string> Args() {
    std::vector<std::string> args;
    std::string text = machine().ReadFile("C:\\record.txt");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      if (line.rfind("arg[", 0) == 0) args.push_back(line.substr(line.find("]=") + 2));
      start = end + 1;
    }
    return args;
  }
  // Matches a whole line only. The newline put in front lets the first line match too, and the one
  // required behind it keeps a half-written last line from counting.
  bool Recorded(const std::string& line) {
    return ("\n" + machine().ReadFile("C:\\record.txt")).find("\n" + line + "\n") != std::string::npos;
  }
  // The child ends soon after idle unless told to wait; the record is complete once "end" is in.
  void WaitForEnd() {
    // Gives up after 2000 waits of 10 ms, about 20 seconds, without reporting a failure; the
    // caller's next expectation does that. A program that ends with another code also uses up the
    // whole time.
    for (int i = 0; i < 2000 && !Recorded("end code=0"); ++i) pf::ProcessHost().sleep_ms(10);
  }
};

TEST_F(LauncherTest, DefaultsAndPublishedProperties) {
  TProgramLauncher launcher(nullptr);
  EXPECT_EQ(launcher.Action(), "Open");
  EXPECT_EQ(launcher.FileName(), "");
  EXPECT_EQ(launcher.Parameters(), "");
  EXPECT_EQ(launcher.ShowMode(), smNormal);
  EXPECT_EQ(launcher.StartDir(), "");
  EXPECT_EQ(launcher.Timeout(), -1);
  EXPECT_TRUE(launcher.Wait());
  // Looks the properties up by their published names, the ones a stored form uses.
  TPropertyList list;
  launcher.DeclareProperties(list);
  for (const char* name : {"Action", "FileName", "Parameters", "ShowMode", "StartDir", "Timeout", "Wait"})
    EXPECT_NE(list.Find(name), nullptr) << name;
  // These are the Win32 show commands: SW_SHOWNORMAL is 1, SW_SHOWMINIMIZED 2, SW_SHOWMAXIMIZED 3
  // and SW_HIDE 0.
  EXPECT_EQ(ShowCommandOf(smNormal), 1);
  EXPECT_EQ(ShowCommandOf(smMaximized), 3);
  EXPECT_EQ(ShowCommandOf(smMinimized), 2);
  EXPECT_EQ(ShowCommandOf(smHide), 0);
}

TEST_F(LauncherTest, StoredFormKeepsTheSevenProperties) {
  TProgramLauncher launcher(nullptr);
  launcher.SetName("Launcher1");
  // Properties still at their defaults are not written, so an untouched launcher leaves only its
  // object and end lines. The values set below therefore all differ from the defaults checked in
  // the test above.
  EXPECT_EQ(ComponentToString(&launcher), "object Launcher1: TProgramLauncher\r\nend\r\n");
  launcher.SetAction("Print");
  launcher.SetFileName("C:\\Program Files\\App\\app.exe");
  launcher.SetParameters("/REGSERVER");
  launcher.SetShowMode(smHide);
  launcher.SetStartDir("C:\\Temp");
  launcher.SetTimeout(500);
  launcher.SetWait(false);
  std::string text = ComponentToString(&launcher);
  EXPECT_NE(text.find("ShowMode = smHide"), std::string::npos) << text;
  // The text alone decides which class is created. The component has no owner, so the unique_ptr
  // must free it, and the cast confirms its type before the properties are compared.
  std::unique_ptr<TComponent> read(CreateComponentFromString(text, nullptr));
  auto* copy = dynamic_cast<TProgramLauncher*>(read.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Action(), "Print");
  EXPECT_EQ(copy->FileName(), launcher.FileName());
  EXPECT_EQ(copy->Parameters(), "/REGSERVER");
  EXPECT_EQ(copy->ShowMode(), smHide);
  EXPECT_EQ(copy->StartDir(), "C:\\Temp");
  EXPECT_EQ(copy->Timeout(), 500);
  EXPECT_FALSE(copy->Wait());
}

// The command line is the quoted program, one blank and the parameters unchanged. The quotes keep
// "C:\Program Files\My App\setup.exe" together as argument 0, and the quotes in the first row do
// the same for "-sC:\My Dir". Parameters that begin with a blank give two blanks in the raw line
// but no extra argument.
TEST_F(LauncherTest, ParametersReachTheProgramAsItsArguments) {
  std::string program = Install();
  struct Case {
    std::string parameters;
    std::vector<std::string> args;
  } cases[] = {
      {" -c \"-sC:\\My Dir\"", {"-c", "-sC:\\My Dir"}},
      {"/REGSERVER", {"/REGSERVER"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Without this, the end line of the previous run would still be there, and WaitForEnd would
    // return before the new program had written its own.
    machine().WriteFile("C:\\record.txt", "");
    TProgramLauncher launcher(nullptr);
    launcher.SetFileName(program);
    launcher.SetParameters(c.parameters);
    launcher.SetShowMode(smHide);
    launcher.Execute();
    WaitForEnd();
    // Argument 0 is the program's path without its quotes; the parameters follow it.
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Args(), expected) << c.parameters;
    EXPECT_TRUE(Recorded("show=0"));
    EXPECT_TRUE(Recorded("flags=65"));
    EXPECT_TRUE(Recorded("cmdline=\"" + program + "\" " + c.parameters));
  }
}

TEST_F(LauncherTest, ExecuteReturnsOnceOurProgramIsIdleBeforeItEnds) {
  std::string program = Install();
  // Holds the program back from ending until the file C:\go appears, which makes the moment
  // between idle and end observable.
  machine().SetEnv("VANTRELL_TESTPROG_WAIT_FOR", "C:\\go");
  TProgramLauncher launcher(nullptr);
  launcher.SetFileName(program);
  launcher.Execute();
  // Wait is on by default, and what Execute waits for is the idle state: the record already has
  // "idle" when it returns, but no end line yet.
  EXPECT_TRUE(Recorded("idle"));
  EXPECT_FALSE(Recorded("end code=0"));  // it is waiting for the cue
  // Counted while the program still runs. The count must be the same after it has ended, so its
  // end neither frees nor adds a handle in this process.
  size_t handles = pf::OpenHandleCount();
  machine().WriteFile("C:\\go", "");
  WaitForEnd();
  EXPECT_TRUE(Recorded("end code=0"));
  EXPECT_EQ(pf::OpenHandleCount(), handles);
}

TEST_F(LauncherTest, ExecuteOfAConsoleProgramReturnsAtOnce) {
  // The script runs in the host's shell, which knows nothing of drive letters, so it is given host
  // paths for both files.
  std::string cue = machine().HostPath("C:\\go");
  std::string done = machine().HostPath("C:\\done");
  machine().WriteFile("C:\\tools\\console.sh", "#!/bin/sh\nwhile [ ! -e \"" + cue +
                                                   "\" ]; do sleep 0.01; done\ntouch \"" + done + "\"\n");
  TProgramLauncher launcher(nullptr);
  launcher.SetFileName("C:\\tools\\console.sh");
  launcher.Execute();  // would never return if it waited for the script
  // INVALID_FILE_ATTRIBUTES stands for "no such file" here. The script cannot have made C:\done
  // yet, because its cue is written only on the next line.
  EXPECT_EQ(pf::GetFileAttributes("C:\\done"), pf::INVALID_FILE_ATTRIBUTES);
  machine().WriteFile("C:\\go", "");
  for (int i = 0; i < 2000 && pf::GetFileAttributes("C:\\done") == pf::INVALID_FILE_ATTRIBUTES; ++i)
    pf::ProcessHost().sleep_ms(10);
  EXPECT_NE(pf::GetFileAttributes("C:\\done"), pf::INVALID_FILE_ATTRIBUTES);
}

// A missing folder, a missing file and a file that is no program end alike: code 0 and its
// message, not the "Path not found" or "File not found" that the table below has for codes 3 and
// 2.
TEST_F(LauncherTest, AProgramThatCannotStartRaisesOutOfMemoryWithCodeZero) {
  machine().WriteFile("C:\\text.exe", "not a program");
  for (const char* name : {"C:\\missing\\setup.exe", "C:\\nothing.exe", "C:\\text.exe"}) {
    TProgramLauncher launcher(nullptr);
    launcher.SetFileName(name);
    try {
      launcher.Execute();
      ADD_FAILURE() << name << " started";
    } catch (const EProgramLauncherFailed& e) {
      EXPECT_STREQ(e.what(), "Out of memory") << name;
      EXPECT_EQ(e.ErrorCode(), 0) << name;
    }
  }
}

// Covers the codes with a message, the gaps between them and values outside the range on both
// sides. An unlisted code gets "Unknown error", yet the exception still carries the number it was
// given, down to INT32_MIN.
TEST(RaiseLaunchError, GivesTheTableMessageAndTheCode) {
  struct Case {
    int32_t code;
    const char* message;
  } cases[] = {
      {0, "Out of memory"},  {8, "Out of memory"},
      {2, "File not found"}, {3, "Path not found"},
      {5, "Sharing violation"}, {6, "Library/Segment error"},
      {10, "Incorrect version of windows"}, {11, "Invalid file"},
      {12, "Invalid DOS version"}, {13, "Invalid DOS version"},
      {14, "File type has no association"}, {31, "File type has no association"},
      {15, "Cannot load a Real-mode application"},
      {16, "Invalid attempt to launch second instance"},
      {19, "Cannot load a compressed executable file"},
      {20, "Invalid dynamic link library"}, {21, "Application requires Win32"},
      {1, "Unknown error"},  {4, "Unknown error"}, {7, "Unknown error"}, {9, "Unknown error"},
      {17, "Unknown error"}, {18, "Unknown error"}, {22, "Unknown error"}, {30, "Unknown error"},
      {32, "Unknown error"}, {-1, "Unknown error"}, {INT32_MIN, "Unknown error"},
  };
  for (const Case& c : cases) {
    try {
      RaiseLaunchError(c.code);
    } catch (const EProgramLauncherFailed& e) {
      EXPECT_STREQ(e.what(), c.message) << c.code;
      EXPECT_EQ(e.ErrorCode(), c.code);
      // Skips the failure at the end of the loop, which is reached only when RaiseLaunchError
      // returns without raising.
      continue;
    }
    ADD_FAILURE() << c.code;
  }
}

// ---- Attributes ---------------------------------------------------------------------------------

class AttributesTest : public ScratchMachineTest {};

// Two different numberings are checked. WindowsAttributesOf gives the system's attribute bits, and
// atCompressed adds none: nine members go in and eight bits come out. FileAttributeSetToBits uses
// one bit for each member's place in the set instead.
TEST_F(AttributesTest, SetMapsToWindowsAttributes) {
  EXPECT_EQ(WindowsAttributesOf({}), 0u);
  EXPECT_EQ(WindowsAttributesOf({atReadOnly, atHidden}), 0x03u);
  EXPECT_EQ(WindowsAttributesOf({atArchive, atCompressed, atDirectory, atHidden, atNormal, atOffline,
                                 atReadOnly, atSystem, atTemporary}),
            0x20u | 0x10u | 0x02u | 0x80u | 0x1000u | 0x01u | 0x04u | 0x100u);
  // atArchive is bit 0 and atTemporary bit 8, so 0x001 + 0x100 = 0x101. The other way, 0x148 is
  // 0x100 + 0x40 + 0x08: atTemporary, atReadOnly and atHidden.
  EXPECT_EQ(FileAttributeSetToBits({atArchive, atTemporary}), 0x101);
  EXPECT_EQ(FileAttributeSetFromBits(0x148), (TFileAttributeSet{atHidden, atReadOnly, atTemporary}));
}

TEST_F(AttributesTest, ApplyAndReadRoundTripAndTheEmptySetClears) {
  machine().WriteFile("C:\\f.txt", "x");
  ApplyFileAttributes("C:\\f.txt", {atReadOnly, atHidden});
  EXPECT_EQ(pf::GetFileAttributes("C:\\f.txt"), pf::FILE_ATTRIBUTE_READONLY | pf::FILE_ATTRIBUTE_HIDDEN);
  TFileAttributeSet read;
  ReadFileAttributes("C:\\f.txt", read);
  EXPECT_EQ(read, (TFileAttributeSet{atReadOnly, atHidden}));

  // The file is read-only by now, and that must not stop its attributes from being changed again.
  ApplyFileAttributes("C:\\f.txt", {atArchive, atReadOnly, atHidden});
  ReadFileAttributes("C:\\f.txt", read);
  EXPECT_EQ(read, (TFileAttributeSet{atArchive, atReadOnly, atHidden}));

  ApplyFileAttributes("C:\\f.txt", {});
  // Starts from a flag the file does not have, which shows that reading replaces the set and does
  // not add to it.
  read = {atSystem};
  ReadFileAttributes("C:\\f.txt", read);
  EXPECT_EQ(read, (TFileAttributeSet{atNormal}));  // nothing left: the system reports normal
}

// The two directions treat failure differently: writing raises with the system's error text, while
// reading is silent and leaves the caller's set as it was. A caller that must notice a failed read
// has to put a recognisable value in the set first.
TEST_F(AttributesTest, FailuresRaiseOnWriteAndLeaveFlagsOnRead) {
  try {
    ApplyFileAttributes("C:\\missing.txt", {atHidden});
    ADD_FAILURE() << "no error";
  } catch (const IEfcSetAttributes& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot set file attributes. Error : " +
                                         pf::SysErrorMessage(pf::ERROR_FILE_NOT_FOUND));
  }
  TFileAttributeSet flags{atSystem, atTemporary};
  ReadFileAttributes("C:\\missing.txt", flags);
  EXPECT_EQ(flags, (TFileAttributeSet{atSystem, atTemporary}));
  // A file open without sharing cannot be opened to read its attributes: flags stay too.
  machine().WriteFile("C:\\busy.txt", "x");
  // The share mode of 0 shuts out other opens for as long as the handle lives, here until the test
  // ends.
  pf::UniqueHandle busy(pf::CreateFile("C:\\busy.txt", pf::GENERIC_READ, 0, pf::OPEN_EXISTING));
  ASSERT_TRUE(busy.Valid());
  ReadFileAttributes("C:\\busy.txt", flags);
  EXPECT_EQ(flags, (TFileAttributeSet{atSystem, atTemporary}));
}

// ---- A file in use replaced at the restart ------------------------------------------------------

class ReplaceAtRestartTest : public LauncherTest {
 protected:
  // Runs `vantrell-machine restart` as a user would and answers its output.
  std::string RunRestartTool() {
    // The same file under two names: the shell writes to the host path, and the test reads it back
    // as C:\restart.txt.
    std::string out = machine().HostPath("C:\\restart.txt");
    machine().WriteFile("C:\\restart.sh", "#!/bin/sh\n\"" + kBin + "/vantrell-machine\" restart > \"" +
                                              out + "\" 2>&1\n");
    pf::STARTUPINFO startup;
    startup.cb = sizeof startup;
    pf::PROCESS_INFORMATION info;
    EXPECT_TRUE(pf::CreateProcess("C:\\restart.sh", nullptr, nullptr, nullptr, false, 0, nullptr,
                                  nullptr, &startup, &info));
    // Both handles belong to the caller once the process is created; the holders close them on
    // leaving the function.
    pf::UniqueHandle process(info.hProcess), thread(info.hThread);
    // The output is complete only after the script has ended, so the file is read after this wait
    // of at most 30 seconds.
    EXPECT_EQ(pf::WaitForSingleObject(process.Get(), 30000), pf::WAIT_OBJECT_0);
    return machine().ReadFile("C:\\restart.txt");
  }

  // Starts the program in C:\app and keeps it running until the cue; its executable is in use.
  std::string StartProgramInUse() {
    // Leaves the state the replacement tests need: prog.exe running and therefore locked, with its
    // successor prog.1 beside it. Returns the path of the running program. EndProgram has to
    // follow before the restart.
    std::string program = Install("C:\\app\\prog.exe");
    machine().SetEnv("VANTRELL_TESTPROG_WAIT_FOR", "C:\\go");
    TProgramLauncher launcher(nullptr);
    launcher.SetFileName(program);
    launcher.Execute();
    // Proves that the file really is in use; otherwise a replacement at the restart would show
    // nothing. The error code is read straight away, before another call can change it.
    EXPECT_FALSE(pf::DeleteFile(program));
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_SHARING_VIOLATION);
    machine().WriteFile("C:\\app\\prog.1", "the new program");
    return program;
  }

  // Gives the cue and then waits twice, first for the record's end line and then for the
  // executable itself.
  void EndProgram() {
    machine().WriteFile("C:\\go", "");
    WaitForEnd();
    // The record says "end" just before the program ends; wait until its executable is free.
    for (int i = 0; i < 2000; ++i) {
      // Opening with share mode 0 succeeds only when nobody else has the file open. The handle
      // closes again at the end of each pass, so the probe does not itself keep the file in use.
      pf::UniqueHandle h(pf::CreateFile("C:\\app\\prog.exe", pf::GENERIC_READ, 0, pf::OPEN_EXISTING));
      if (h.Valid()) break;
      pf::ProcessHost().sleep_ms(10);
    }
  }

  void RegisterCommand() {
    // The RunOnce command: the test program from the build, recording into its own file.
    ASSERT_TRUE(RegisterRunOnce("VantrellUnfinished",
                                "\"" + kBin + "/vantrell-testprog\" -r \"-sC:\\My Dir\"", true));
  }

  // Expects the command in the tool's output and its arguments in the record, with the quotes
  // around "-sC:\My Dir" gone. It runs the restart tool a second time, so checks on the first
  // restart belong before this call.
  void ExpectCommandRanOnce(const std::string& output) {
    EXPECT_NE(output.find("ran VantrellUnfinished: "), std::string::npos) << output;
    std::string record = machine().ReadFile("C:\\record.txt");
    EXPECT_NE(record.find("arg[1]=-r\narg[2]=-sC:\\My Dir\n"), std::string::npos) << record;
    // Gone: a second restart runs nothing.
    std::string again = RunRestartTool();
    EXPECT_EQ(again.find("ran "), std::string::npos) << again;
  }
};

TEST_F(ReplaceAtRestartTest, WindowsNTReplacesThroughADelayedMove) {
  std::string program = StartProgramInUse();
  // Only notes the move for the next restart. The running program stays as it is until then.
  ASSERT_TRUE(pf::MoveFileEx("C:\\app\\prog.1", program,
                             pf::MOVEFILE_DELAY_UNTIL_REBOOT | pf::MOVEFILE_REPLACE_EXISTING))
      << pf::GetLastError();
  RegisterCommand();
  EndProgram();
  // Clears what the first program recorded, so the arguments found later can only come from the
  // RunOnce command. It has to wait for EndProgram, which reads the same record.
  machine().WriteFile("C:\\record.txt", "");

  std::string output = RunRestartTool();
  EXPECT_EQ(machine().ReadFile(program), "the new program");
  EXPECT_EQ(pf::GetFileAttributes("C:\\app\\prog.1"), pf::INVALID_FILE_ATTRIBUTES);
  // Position 0 means the move is the first thing reported, ahead of the "ran" line: the command
  // already finds the new program in place.
  EXPECT_EQ(output.find("moved C:\\app\\prog.1 to C:\\app\\prog.exe\n"), 0u) << output;
  ExpectCommandRanOnce(output);
}

TEST_F(ReplaceAtRestartTest, Windows98ReplacesThroughWininit) {
  // The version is set before anything is started or registered, since it decides which way of
  // replacing applies.
  machine().SetWindowsVersion(pf::VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  std::string program = StartProgramInUse();
  // The target comes first and the new file second, the reverse of MoveFileEx.
  ASSERT_TRUE(pf::WriteWininitRename(program, "C:\\app\\prog.1"));
  RegisterCommand();
  EndProgram();
  machine().WriteFile("C:\\record.txt", "");

  std::string output = RunRestartTool();
  EXPECT_EQ(machine().ReadFile(program), "the new program");
  EXPECT_EQ(pf::GetFileAttributes("C:\\app\\prog.1"), pf::INVALID_FILE_ATTRIBUTES);
  ExpectCommandRanOnce(output);
}

TEST_F(ReplaceAtRestartTest, WindowsMeFallsBackToARunOnceBatch) {
  // Me has no delayed moves; the replacement goes into a batch file run once at the next start.
  machine().SetWindowsVersion(pf::VER_PLATFORM_WIN32_WINDOWS, 4, 90);
  std::string program = StartProgramInUse();
  // The refusal is what makes the batch file necessary; the caller learns of it from the return
  // value.
  EXPECT_FALSE(pf::MoveFileEx("C:\\app\\prog.1", program,
                              pf::MOVEFILE_DELAY_UNTIL_REBOOT | pf::MOVEFILE_REPLACE_EXISTING));
  // The old program is erased before the new one is moved to its name. The paths contain no
  // blanks, so they need no quotes.
  machine().WriteFile("C:\\WINDOWS\\TEMP\\vtl3.bat",
                      "erase " + program + "\r\nmove C:\\app\\prog.1 " + program + "\r\n");
  ASSERT_TRUE(RegisterRunOnce("VantrellBatFile", "C:\\WINDOWS\\TEMP\\vtl3.bat", true));
  // The batch can erase the old program only once it has stopped running.
  EndProgram();

  std::string output = RunRestartTool();
  EXPECT_EQ(machine().ReadFile(program), "the new program");
  EXPECT_NE(output.find("ran VantrellBatFile: C:\\WINDOWS\\TEMP\\vtl3.bat (exit code 0)"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace vantrell
