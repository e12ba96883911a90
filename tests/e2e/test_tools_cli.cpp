// The command-line programs as a user meets them: help, wrong command lines, failures that must
// leave the user's files as they were.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

// What one command leaves for a test to check. The exit code starts at -1, outside the 0 to 255 a
// process can return, so a command that never started, or a shell that did not exit normally,
// matches no expected code.
struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and error
};

// Wraps a word in single quotes, so the backslashes of C:\src\a.txt or HKCU\Software, and spaces,
// reach the program unchanged. A single quote cannot be escaped inside such quotes, so each one
// closes them, adds \' and opens them again: it's becomes 'it'\''s'. An empty string becomes ''
// and still counts as an argument.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Fixture for running the built programs as child processes. A test lays out files through
// machine(), runs a tool on them by their Windows paths, then reads the result back through
// machine() or straight from the host directory, so nothing here depends on the tools' internals.
class ToolsCli : public vantrell::testing::ScratchMachineTest {
 protected:
  // `env` is put before the program as NAME=value words of the shell.
  static ToolResult Run(const std::string& program, const std::vector<std::string>& args,
                        const std::string& env = "") {
    // `env` goes in unquoted, because the shell takes NAME=value as an assignment only when it is
    // a bare word; quoted as a whole it would be taken for the program's name. A value with spaces
    // would therefore split into several words.
    std::string command = env + " " + ShellQuote(std::string(VANTRELL_BIN_DIR) + "/" + program);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    // Standard error joins the pipe, so a test finds a message whichever stream it was printed on.
    // Input comes from /dev/null, so a tool that reads standard input sees its end at once instead
    // of waiting for a terminal.
    return Shell(command + " 2>&1 </dev/null");
  }
  // A shell command line as it is; its standard output and exit code.
  static ToolResult Shell(const std::string& command) {
    ToolResult result;
    // popen catches standard output only. A caller that wants the error text adds 2>&1 to its
    // command, and one that compares exact bytes sends errors to /dev/null.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    // Output is read in blocks by byte count, not as C strings, so zero bytes survive; a test
    // below compares a binary resource section that comes through this pipe.
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // pclose waits for the shell and returns a wait status, not an exit code. The output has to be
    // read to its end first: closing early could end a program that is still writing.
    const int status = pclose(pipe);
    // WEXITSTATUS has a meaning only when WIFEXITED holds; a shell ended by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
  // Lists the direct entries of a folder, subfolders included but not entered. The iterator's
  // order is unspecified, so the names are sorted to compare with a fixed list. A folder that does
  // not exist makes the iterator throw, which fails the test.
  std::vector<std::string> FolderNames(const std::string& windowsFolder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(machine().HostPath(windowsFolder)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ToolsCli, HelpSucceedsAndWrongCommandLinesExitTwo) {
  // One command line with its expected exit code; `says` need only occur somewhere in the combined
  // output, so the rest of a help text can change freely.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  const std::string dist = "vantrell-sample-dist";
  // Code 2 stands for a command line that is refused, while the tests below expect 1 for work that
  // failed. This test makes none of the files the rows name, so a 2 also shows that the wrong
  // option is reported rather than the missing file. "frobnicate --help" shows that --help does
  // not excuse an unknown command.
  const Case cases[] = {
      {"vantrell-machine", {"--help"}, 0, "Commands:"},
      {"vantrell-machine", {}, 2, "Usage"},
      {"vantrell-machine", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {"vantrell-machine", {"frobnicate", "--help"}, 2, "unknown command 'frobnicate'"},
      {"vantrell-machine", {"reg", "frob", "--help"}, 2, "vantrell-machine reg: unknown command 'frob'"},
      {"vantrell-machine", {"reg", "query", "HKXX\\a"}, 2, "not a registry root"},
      {"vantrell-machine", {"--version"}, 0, "vantrell-machine 0."},
      {"vantrell-machine",
       {"reg", "set", "--help"},
       0,
       "vantrell-machine reg set [OPTIONS] KEY NAME"},
      {"vantrell-machine", {"devkit", "--dir"}, 2, "--dir: 1 required DIRECTORY missing"},
      {"vantrell-archive", {"--help"}, 0, "to-disks"},
      {"vantrell-archive",
       {"to-disks", "--help"},
       0,
       "vantrell-archive to-disks [OPTIONS] ARCHIVE DIR"},
      {"vantrell-archive", {"--version"}, 0, "vantrell-archive 0."},
      {"vantrell-archive", {}, 2, "Usage"},
      {"vantrell-archive",
       {"extract", "a.vta", "C:\\out", "--threads=x"},
       2,
       "threads must be a number: x"},
      {"vantrell-archive", {"list", "a.vta", "--bogus"}, 2, "unknown option --bogus"},
      {"vantrell-res", {"--help"}, 0, "[StringFileInfo 040904E4]"},
      {"vantrell-res", {"show", "--help"}, 0, "Usage: vantrell-res show [OPTIONS] FILE"},
      {"vantrell-res", {"--version"}, 0, "vantrell-res 0."},
      {"vantrell-res", {}, 2, "Usage"},
      {"vantrell-res", {"show"}, 2, "vantrell-res show: FILE is required"},
      {"vantrell-res", {"show", "--bogus"}, 2, "unknown option --bogus"},
      {"vantrell-res", {"show", "--bogus=1", "x"}, 2, "unknown option --bogus"},
      {"vantrell-res", {"show", "a", "b"}, 2, "unexpected argument 'b'"},
      {"vantrell-res", {"frob"}, 2, "unknown command 'frob'"},
      {"vantrell-res", {"build", "d.ini", "o.res", "--base"}, 2, "--base: 1 required DIR missing"},
      {dist, {"--help"}, 0, "--separate            setup.exe beside setup.1"},
      {dist, {"--version"}, 0, "vantrell-sample-dist 0."},
      {dist, {}, 2, "Usage"},
      {dist, {"C:\\o", "a", "b"}, 2, "say --separate or --self"},
      {"vantrell-testprog", {"--help"}, 0, "VANTRELL_TESTPROG_LOG"},
      {"vantrell-install", {"--version"}, 0, "vantrell-install 0."},
      {"vantrell-project", {"--version"}, 0, "vantrell-project 0."},
      {"vantrell-project", {"add-file", "C:\\p.vtp", "C:\\a.txt", "--bogus"}, 2,
       "vantrell-project add-file: unknown option --bogus"},
      {"vantrell-project", {"set", "C:\\p.vtp", "--presetup"}, 2,
       "--presetup: 1 required FILE missing"},
  };
  // The checks are EXPECTs, so one wrong row does not hide the later ones; the trace puts the
  // whole command line into each failure message.
  for (const Case& c : cases) {
    std::string line = c.program;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const ToolResult r = Run(c.program, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// The command line the tools share: --opt=value, "--" before a word that starts with a dash, and
// "-" for standard input or output where a file is read or written whole.
TEST_F(ToolsCli, OptionsWithEqualsDoubleDashAndStandardStreams) {
  const std::string description = "[Version]\nFileVersion=1.2.3.4\n";
  machine().WriteFile("C:\\d\\res.ini", description);
  // The section built from a file is the reference for the piped build below.
  ASSERT_EQ(
      Run("vantrell-res", {"build", "C:\\d\\res.ini", "C:\\d\\a.sec", "--base=C:\\d"}).exitCode, 0);
  const std::string section = machine().ReadFile("C:\\d\\a.sec");
  // Without this, two empty results would compare equal below and prove nothing.
  ASSERT_FALSE(section.empty());
  // Inside single quotes the shell leaves \n as two characters and printf turns them into line
  // ends, so the tool reads the same bytes as `description`. Errors are dropped to keep messages
  // out of the binary output. The exit code of a pipeline is that of its last command, here
  // vantrell-res.
  const ToolResult piped =
      Shell("printf '" + std::string("[Version]\\nFileVersion=1.2.3.4\\n") + "' | " +
            ShellQuote(VANTRELL_BIN_DIR "/vantrell-res") + " build - - 2>/dev/null");
  EXPECT_EQ(piped.exitCode, 0);
  // Compared with == inside EXPECT_TRUE, so a mismatch prints the message and not the binary
  // bytes.
  EXPECT_TRUE(piped.output == section) << "what a file would hold reaches standard output";
  // The registry's text through the standard streams, as through files.
  const std::string machineTool = ShellQuote(VANTRELL_BIN_DIR "/vantrell-machine");
  ASSERT_EQ(Run("vantrell-machine", {"reg", "set", "HKCU\\Software\\Ux", "Name", "REG_SZ", "v1"})
                .exitCode,
            0);
  ASSERT_EQ(
      Run("vantrell-machine", {"reg", "export", "HKCU\\Software\\Ux", "C:\\d\\ux.reg"}).exitCode,
      0);
  // This goes through Shell because Run would mix standard error into the text that is compared
  // with the file.
  const ToolResult exported = Shell(machineTool + " reg export 'HKCU\\Software\\Ux' - 2>/dev/null");
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_EQ(exported.output, machine().ReadFile("C:\\d\\ux.reg"));
  // The key must be gone before the import; otherwise the query at the end would find the old
  // value even if the import did nothing.
  ASSERT_EQ(Run("vantrell-machine", {"reg", "delete", "HKCU\\Software\\Ux"}).exitCode, 0);
  // The shell, not the tool, opens the file after "<", so it needs the host path; the shell knows
  // nothing of C:\.
  const ToolResult imported = Shell(machineTool + " reg import - 2>&1 < " +
                                    ShellQuote(machine().HostPath("C:\\d\\ux.reg")));
  EXPECT_EQ(imported.exitCode, 0) << imported.output;
  EXPECT_NE(Run("vantrell-machine", {"reg", "query", "HKCU\\Software\\Ux"})
                .output.find("\"Name\"=\"v1\""),
            std::string::npos);
  // After "--" a word that looks like an option is a file name, which here does not exist.
  const ToolResult dashed = Run("vantrell-res", {"show", "--", "-x"});
  // Exit code 1 and not 2: read as an option, -x would be a wrong command line. A 1 means the word
  // was accepted as a file name and only opening it failed.
  EXPECT_EQ(dashed.exitCode, 1) << dashed.output;
  EXPECT_NE(dashed.output.find("cannot open -x"), std::string::npos) << dashed.output;
}

TEST_F(ToolsCli, FailedAddLeavesTheExistingArchiveAsItWas) {
  machine().WriteFile("C:\\src\\a.txt", "first member\n");
  machine().WriteFile("C:\\src\\b.txt", std::string(5000, 'b'));
  std::filesystem::create_directory(machine().HostPath("C:\\") + "/out");
  ASSERT_EQ(Run("vantrell-archive", {"add", "C:\\out\\set.vta", "C:\\src\\a.txt"}).exitCode, 0)
      << "precondition";
  // Both failing commands below have to leave exactly these bytes.
  const std::string before = machine().ReadFile("C:\\out\\set.vta");

  // A new archive over the old one, and an append, each naming a file that is not there.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--append"}}) {
    // b.txt exists and comes first, gone.txt does not, so the list is good up to its second file.
    // An add that wrote into the real archive as it went could already have changed it by then.
    std::vector<std::string> args = {"add", "C:\\out\\set.vta", "C:\\src\\b.txt", "C:\\src\\gone.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolResult r = Run("vantrell-archive", args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("C:\\src\\gone.txt"), std::string::npos) << r.output;
    // The message should name the file the user gave, not the temporary name the tool writes
    // under.
    EXPECT_EQ(r.output.find(".partial-"), std::string::npos)
        << "speaks of the scratch file: " << r.output;
    EXPECT_EQ(machine().ReadFile("C:\\out\\set.vta"), before);
    EXPECT_EQ(FolderNames("C:\\out"), std::vector<std::string>{"set.vta"}) << "scratch file left";
  }

  // The same append without the missing file now works. The count of 2 is a.txt from the first add
  // plus b.txt, so neither failed run added a member.
  const ToolResult appended =
      Run("vantrell-archive", {"add", "C:\\out\\set.vta", "C:\\src\\b.txt", "--append"});
  ASSERT_EQ(appended.exitCode, 0) << appended.output;
  EXPECT_NE(appended.output.find("2 member(s)"), std::string::npos) << appended.output;
  EXPECT_EQ(FolderNames("C:\\out"), std::vector<std::string>{"set.vta"});
}

// A failure says what went wrong with the file, not just its name.
TEST_F(ToolsCli, ErrorsSayWhy) {
  machine().WriteFile("C:\\src\\a.txt", "some words\n");
  machine().WriteFile("C:\\src\\held.txt", "held\n");
  machine().WriteFile("C:\\folder\\inside.txt", "x");
  ASSERT_EQ(Run("vantrell-archive", {"add", "C:\\t.vta", "C:\\src\\a.txt"}).exitCode, 0);
  // The damage is done in a copy: for a file of 100 bytes, index 96 changes. XOR with a value
  // other than zero always alters the byte, so the copy is sure to differ from the good archive.
  std::string damaged = machine().ReadFile("C:\\t.vta");
  damaged[damaged.size() - 4] ^= 0x5A;
  machine().WriteFile("C:\\bad.vta", damaged);
  // The host directory for D: is made before the drive is declared. D: gets room for 3000 bytes,
  // which the disk-full row below needs.
  std::filesystem::create_directories(machine().Directory() + "/drives/d");
  machine().WriteMachineIni("[Drives]\nC=drives/c\nD=drives/d\nZ=/\n[Capacity]\nD=3000\n");
  // Held without sharing, as a running program holds its files.
  const platform::UniqueHandle held(platform::CreateFile(
      "C:\\src\\held.txt", platform::GENERIC_READ, 0, platform::OPEN_EXISTING));
  // If the handle were not open, the rows on held.txt would fail for another reason than sharing.
  // It is a local of the test, so it stays open through all the runs below.
  ASSERT_TRUE(held.Valid());
  // A fixed seed gives the same bytes in every run. Random bytes hardly compress, so 20000 of them
  // cannot fit into the 3000 bytes of D:, whatever the packing does.
  std::mt19937 random(19);
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  machine().WriteFile("C:\\src\\noise.bin", noise);
  // These rows carry no exit code, since each command is well formed and has to end with 1.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"vantrell-archive", {"add", "C:\\n.vta", "C:\\src\\none.txt"},
       "Cannot open the file C:\\src\\none.txt: The system cannot find the file specified."},
      {"vantrell-archive", {"add", "C:\\n.vta", "C:\\src\\held.txt"},
       "Cannot open the file C:\\src\\held.txt: The process cannot access the file because it is "
       "being used by another process."},
      {"vantrell-archive", {"list", "C:\\folder"},
       "Cannot open the compressed file C:\\folder: it is a folder"},
      {"vantrell-archive", {"verify", "C:\\bad.vta"},
       "FAILED C:\\src\\a.txt: error: the compressed data of C:\\src\\a.txt is damaged ("},
      {"vantrell-archive", {"extract", "C:\\bad.vta", "C:\\x"},
       "error: the compressed data of C:\\src\\a.txt is damaged ("},
      {"vantrell-archive", {"add", "D:\\full.vta", "C:\\src\\noise.bin"},
       "Cannot write D:\\full.vta: the disk is full"},
      {"vantrell-archive", {"add", "C:\\out\\a<b.vta", "C:\\src\\a.txt"},
       "Cannot create the file C:\\out\\a<b.vta: The filename, directory name, or volume label "
       "syntax is incorrect."},
      {"vantrell-res", {"show", "C:\\folder"}, "cannot open C:\\folder: it is a folder"},
      {"vantrell-res", {"show", "C:\\src\\held.txt"}, "being used by another process"},
      {"vantrell-sample-dist",
       {"--separate", "C:\\dist", std::string(VANTRELL_BIN_DIR) + "/VantrellLoadProgram",
        "C:\\src\\a.txt", "C:\\src\\held.txt"},
       "Cannot copy C:\\src\\held.txt to C:\\SAMPLE\\held.txt: The process cannot access the file"},
  };
  for (const Case& c : cases) {
    const ToolResult r = Run(c.program, c.args);
    // The message reads args[0] and args[1], so a row needs at least two arguments; with fewer,
    // the index would run past the vector.
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1] << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args[1] << ": " << r.output;
  }
  // Nothing was made for the archive that could not be named.
  EXPECT_FALSE(std::filesystem::exists(machine().Directory() + "/drives/c/out"));
  // The add that ran out of room must leave neither a cut-off archive nor a scratch file on D:.
  EXPECT_EQ(FolderNames("D:\\"), std::vector<std::string>{});
}

// The scratch file of an add that was killed goes with the next add of that archive; one that a
// running add holds stays.
TEST_F(ToolsCli, AddRemovesTheScratchOfAKilledAddButNotOneInUse) {
  machine().WriteFile("C:\\src\\a.txt", "some words\n");
  // Nobody holds this file open, which is what marks it as left over; partial-2 has the same form
  // of name but is held open below.
  machine().WriteFile("C:\\out\\set.vta.partial-1", "left by a killed add");
  machine().WriteFile("C:\\out\\set.vta.partial-2", "being written by another add");
  machine().WriteFile("C:\\out\\set.vta.keep", "the user's own");
  // This shares the whole prefix "set.vta.partial-" but has no number after it, so a clean-up that
  // went by the prefix alone would delete a user's file.
  machine().WriteFile("C:\\out\\set.vta.partial-notes.txt", "the user's own too");
  // This handle plays the part of the other add. It allows sharing for reading and writing but not
  // for deletion, and has to stay open while the tool runs.
  const platform::UniqueHandle running(
      platform::CreateFile("C:\\out\\set.vta.partial-2", platform::GENERIC_READ,
                           platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                           platform::OPEN_EXISTING));
  ASSERT_TRUE(running.Valid());
  const ToolResult r = Run("vantrell-archive", {"add", "C:\\out\\set.vta", "C:\\src\\a.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Only partial-1 is gone. The names stand in the order FolderNames sorts them, with '2' before
  // 'n'. The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(FolderNames("C:\\out"),
            (std::vector<std::string>{"set.vta", "set.vta.keep", "set.vta.partial-2",
                                      "set.vta.partial-notes.txt"}));
  EXPECT_EQ(machine().ReadFile("C:\\out\\set.vta.partial-2"), "being written by another add");
}

// A folder of presetup files gives every file below it; the loader unpacks them all into one
// folder, so two of one name are refused before anything is written.
TEST_F(ToolsCli, SampleDistTakesFoldersOfPresetupFilesAndRefusesTwoOfOneName) {
  machine().WriteFile("C:\\src\\install.exe", "#!/bin/sh\n");
  machine().WriteFile("C:\\src\\pre\\readme.txt", "read me");
  machine().WriteFile("C:\\src\\pre\\lang\\de.txt", "deutsch");
  const std::string loader = std::string(VANTRELL_BIN_DIR) + "/VantrellLoadProgram";
  const ToolResult made = Run("vantrell-sample-dist", {"--separate", "C:\\dist", loader,
                                                       "C:\\src\\install.exe", "C:\\src\\pre"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const ToolResult listed = Run("vantrell-archive", {"list", "C:\\dist\\setup.1"});
  // The three members are install.exe, readme.txt and de.txt. The last one lies in pre\lang but is
  // listed directly under C:\SAMPLE: subfolders are searched for files and their names are then
  // dropped.
  EXPECT_NE(listed.output.find("3 member(s)"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("C:\\SAMPLE\\de.txt"), std::string::npos) << listed.output;

  // With the folder names dropped, pre\readme.txt and pre\lang\readme.txt would both end as
  // readme.txt.
  machine().WriteFile("C:\\src\\pre\\lang\\readme.txt", "another");
  // A fresh target, C:\dist2, is used because C:\dist already holds the first result; that the new
  // folder is absent afterwards shows the refusal came before any writing.
  const ToolResult clash = Run("vantrell-sample-dist", {"--separate", "C:\\dist2", loader,
                                                        "C:\\src\\install.exe", "C:\\src\\pre"});
  EXPECT_EQ(clash.exitCode, 1) << clash.output;
  EXPECT_NE(clash.output.find("C:\\src\\pre\\lang\\readme.txt and C:\\src\\pre\\readme.txt would "
                              "both be unpacked as readme.txt"),
            std::string::npos)
      << clash.output;
  EXPECT_FALSE(std::filesystem::exists(machine().HostPath("C:\\") + "/dist2"));
}

TEST_F(ToolsCli, ArchiveToolNamesTheFileItCannotRead) {
  machine().WriteFile("C:\\notes.txt", "this is not an archive at all, just some words\n");
  for (const char* command : {"list", "verify"}) {
    SCOPED_TRACE(command);
    const ToolResult r = Run("vantrell-archive", {command, "C:\\notes.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // rfind with position 0 can match only at the very start, so this tests for a prefix: the
    // output must begin with, for example, "vantrell-archive list: C:\notes.txt: ".
    EXPECT_EQ(r.output.rfind("vantrell-archive " + std::string(command) + ": C:\\notes.txt: ", 0),
              0u)
        << r.output;
    // The whole output is searched, because standard output is buffered on a pipe and a heading
    // printed before the error could arrive after it.
    EXPECT_EQ(r.output.find("packed"), std::string::npos) << "heading before the error";
  }
}

// A self-extracting setup.exe read as an archive: the error says where its archive starts, and
// that offset reads it.
TEST_F(ToolsCli, ArchiveToolPointsIntoASelfExtractingSetup) {
  machine().WriteFile("C:\\src\\install.exe", "#!/bin/sh\n");
  machine().WriteFile("C:\\src\\readme.txt", "read me");
  const std::string loader = std::string(VANTRELL_BIN_DIR) + "/VantrellLoadProgram";
  ASSERT_EQ(Run("vantrell-sample-dist", {"--self", "C:\\dist", loader, "C:\\src\\install.exe",
                                         "C:\\src\\readme.txt"})
                .exitCode,
            0);
  const ToolResult failed = Run("vantrell-archive", {"list", "C:\\dist\\setup.exe"});
  EXPECT_EQ(failed.exitCode, 1) << failed.output;
  const std::string mark = "its presetup archive starts at --offset ";
  const size_t at = failed.output.find(mark);
  // This has to stop the test: with npos, at + mark.size() would wrap round to a small number and
  // the text cut out below would be meaningless.
  ASSERT_NE(at, std::string::npos) << failed.output;
  // Takes the text between the mark and the next comma. The mark is 40 characters long, so if it
  // starts at 60 and the comma is at 105, the offset starts at 100 and has 105 - 60 - 40 = 5
  // characters.
  const std::string offset =
      failed.output.substr(at + mark.size(), failed.output.find(',', at) - at - mark.size());
  // The offset is passed back just as it was printed, as a user would copy it from the message.
  const ToolResult listed =
      Run("vantrell-archive", {"list", "C:\\dist\\setup.exe", "--offset", offset});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("readme.txt"), std::string::npos) << listed.output;
  // A file that is no setup.exe gets no such hint.
  machine().WriteFile("C:\\notes.txt", "no archive");
  EXPECT_EQ(Run("vantrell-archive", {"list", "C:\\notes.txt"}).output.find("--offset"),
            std::string::npos);
}

TEST_F(ToolsCli, RegistryExportAndImportUseMachinePaths) {
  ASSERT_EQ(Run("vantrell-machine", {"reg", "set", "HKCU\\Software\\Ux", "Name", "REG_SZ", "v1"}).exitCode, 0);
  const ToolResult exported = Run("vantrell-machine", {"reg", "export", "HKCU\\Software\\Ux", "C:\\ux.reg"});
  ASSERT_EQ(exported.exitCode, 0) << exported.output;
  EXPECT_NE(machine().ReadFile("C:\\ux.reg").find("\"Name\"=\"v1\""), std::string::npos);

  // With the key deleted, the value found after the import can only have come from the file.
  ASSERT_EQ(Run("vantrell-machine", {"reg", "delete", "HKCU\\Software\\Ux"}).exitCode, 0);
  const ToolResult imported = Run("vantrell-machine", {"reg", "import", "C:\\ux.reg"});
  ASSERT_EQ(imported.exitCode, 0) << imported.output;
  EXPECT_NE(Run("vantrell-machine", {"reg", "query", "HKCU\\Software\\Ux"}).output.find("\"Name\"=\"v1\""),
            std::string::npos);

  // The folder does not exist either. The error has to show the path as it was typed, in its
  // Windows form.
  const ToolResult missing = Run("vantrell-machine", {"reg", "import", "C:\\nowhere\\ux.reg"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("cannot open C:\\nowhere\\ux.reg: "), std::string::npos) << missing.output;
}

TEST_F(ToolsCli, AWriteThatFailsLeavesNoHalfFile) {
  machine().WriteFile("C:\\d\\res.ini", "[Version]\nFileVersion=1.2.3.4\n");
  // res.ini and big.bin are the only two files in C:\d before each run; the counts of 2 and 3
  // below rest on that.
  machine().WriteFile("C:\\d\\big.bin", std::string(200000, 'x'));
  ASSERT_EQ(Run("vantrell-machine", {"reg", "set", "HKCU\\Software\\Ux", "Name", "REG_SZ", "v1"}).exitCode, 0);
  // `target` is the name, within C:\d, of the one file that a successful run adds.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string target;
  };
  const Case cases[] = {
      {"vantrell-machine", {"reg", "export", "HKCU\\Software\\Ux", "C:\\d\\ux.reg"}, "ux.reg"},
      {"vantrell-res", {"build", "C:\\d\\res.ini", "C:\\d\\out.res"}, "out.res"},
      {"vantrell-archive", {"add", "C:\\d\\new.vta", "C:\\d\\big.bin"}, "new.vta"},
  };
  for (const Case& c : cases) {
    // The n-th write of the program fails, as on a full disk, for n = 1, 2, ... until the
    // program gets through: each run either fails and leaves nothing, or succeeds.
    SCOPED_TRACE(c.program);
    int failures = 0, fired = 0;
    // Declared outside the two lambdas because the first stores the run's result here and the
    // second judges it.
    ToolResult r;
    ASSERT_NO_FATAL_FAILURE(testing::ForEachFailingProgramCall(
        platform::FaultKind::kWrite, platform::ERROR_DISK_FULL, 30,
        [&](int, const std::string& fault) {
          // The tool is a separate process, so the fault to inject travels in its environment.
          r = Run(c.program, c.args, "VANTRELL_FAULT=" + fault);
        },
        [&](int, bool faultFired) {
          const std::vector<std::string> left = FolderNames("C:\\d");
          if (r.exitCode == 0) {
            // Three files are the two prepared ones plus the target; a fourth would be a scratch
            // file left after a success.
            EXPECT_EQ(left.size(), 3u) << r.output;
            // The target is removed so that the next round starts from two files again; left in
            // place, it would make a later failed run look as if it had written something.
            std::filesystem::remove(machine().HostPath("C:\\d\\" + c.target));
            return;
          }
          ++failures;
          // A run that failed without its fault being hit failed for some other reason, which this
          // test must not count as a pass.
          EXPECT_TRUE(faultFired);
          EXPECT_EQ(r.exitCode, 1) << r.output;
          EXPECT_EQ(left.size(), 2u) << "half file or scratch file left: " << r.output;
        },
        &fired));
    // If each run had succeeded, the checks for leftovers would never have been reached.
    EXPECT_GT(failures, 0) << c.program << ": the fault never hit";
  }
}

TEST_F(ToolsCli, NetworkPathsOfDotsStayOnTheMachine) {
  machine().WriteFile("C:\\src\\a.txt", "member\n");
  ASSERT_EQ(Run("vantrell-archive", {"add", "C:\\a.vta", "C:\\src\\a.txt"}).exitCode, 0);
  // The machine keeps \\SERVER\share as network/SERVER/share in its directory, so a ".." in a
  // network path could climb out of that tree if it were simply joined on.
  std::filesystem::create_directories(machine().Directory() + "/network/SERVER/share");
  // A sibling of the machine directory, with that directory's name in its own: for /tmp/m1 it is
  // /tmp/OUTSIDE-m1. So it does not clash with the sibling of another machine.
  const std::filesystem::path beside =
      std::filesystem::path(machine().Directory()).parent_path() /
      ("OUTSIDE-" + std::filesystem::path(machine().Directory()).filename().string());
  // Joined plainly to the network folder, the four targets would lead to the sibling directory, to
  // X in the machine directory, to network/u2, and to network/SERVER with no share named. The
  // checks in the loop look at exactly these four places.
  for (const std::string& target :
       {"\\\\..\\..\\" + beside.filename().string(), std::string("\\\\.\\..\\X"),
        std::string("\\\\SERVER\\..\\u2"), std::string("//../network/SERVER")}) {
    SCOPED_TRACE(target);
    const ToolResult r = Run("vantrell-archive", {"extract", "C:\\a.vta", target});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_FALSE(std::filesystem::exists(beside)) << "written beside the machine directory";
    // The sibling lies outside the machine directory, so it is removed here in case a run did
    // write it; otherwise it would also fail the rounds that follow.
    std::filesystem::remove_all(beside);
    EXPECT_FALSE(std::filesystem::exists(machine().Directory() + "/X"));
    EXPECT_FALSE(std::filesystem::exists(machine().Directory() + "/network/u2"));
    EXPECT_FALSE(std::filesystem::exists(machine().Directory() + "/network/SERVER/a.txt"));
  }
}

TEST_F(ToolsCli, ExtractOverALinkToItsArchiveKeepsTheArchive) {
  // The members bear the names of the two links made below, so extracting into C:\d aims each of
  // them at the archive that is being read.
  machine().WriteFile("C:\\src\\hard.vta", std::string(20000, 'h'));
  machine().WriteFile("C:\\src\\soft.vta", std::string(20000, 's'));
  ASSERT_EQ(Run("vantrell-archive", {"add", "C:\\d\\a.vta", "C:\\src\\hard.vta", "C:\\src\\soft.vta"}).exitCode, 0);
  const std::string archive = machine().HostPath("C:\\d\\a.vta");
  // Both links need the finished archive to point to. The hard link is a second name for the same
  // file, which comparing paths cannot show; the symbolic link leads there only once it is
  // followed.
  std::filesystem::create_hard_link(archive, machine().HostPath("C:\\d") + "/hard.vta");
  std::filesystem::create_symlink(archive, machine().HostPath("C:\\d") + "/soft.vta");
  const std::string before = machine().ReadFile("C:\\d\\a.vta");
  const ToolResult r = Run("vantrell-archive", {"extract", "C:\\d\\a.vta", "C:\\d"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("over the compressed file"), std::string::npos) << r.output;
  EXPECT_TRUE(machine().ReadFile("C:\\d\\a.vta") == before) << "the archive changed";
  // The same rule for the other command that writes: under the name hard.vta its output would land
  // on the archive itself.
  const ToolResult copied = Run("vantrell-archive", {"to-disks", "C:\\d\\a.vta", "C:\\d", "--name", "hard.vta"});
  EXPECT_EQ(copied.exitCode, 1) << copied.output;
  EXPECT_TRUE(machine().ReadFile("C:\\d\\a.vta") == before) << "the archive changed";
  EXPECT_EQ(Run("vantrell-archive", {"verify", "C:\\d\\a.vta"}).exitCode, 0);
}

TEST_F(ToolsCli, MembersOfOneNameAreEachVerifiedAndNeverWrittenOverEachOther) {
  machine().WriteFile("C:\\src\\x.txt", std::string(3000, '1'));
  ASSERT_EQ(Run("vantrell-archive", {"add", "C:\\d\\a.vta", "C:\\src\\x.txt"}).exitCode, 0);
  // The source gets new content and is then added under another spelling of its path. Windows file
  // names ignore case, so C:\src\x.txt and C:\SRC\X.TXT are two members that mean one file.
  machine().WriteFile("C:\\src\\x.txt", "second member, stored under the same name\n");
  ASSERT_EQ(Run("vantrell-archive", {"add", "C:\\d\\a.vta", "C:\\SRC\\X.TXT", "--append"}).exitCode, 0);

  // The second member's stream is the last thing in the file: damage it there.
  const std::string host = machine().HostPath("C:\\d\\a.vta");
  std::string bytes = machine().ReadFile("C:\\d\\a.vta");
  // Damage at the tail touches member 2 only, so verify has to report one member as ok and one as
  // failed; a check that looked members up by name could test the same one twice.
  bytes[bytes.size() - 3] ^= 0x55;
  machine().WriteFile("C:\\d\\a.vta", bytes);
  const ToolResult verified = Run("vantrell-archive", {"verify", "C:\\d\\a.vta"});
  EXPECT_EQ(verified.exitCode, 1) << verified.output;
  EXPECT_NE(verified.output.find("ok     C:\\src\\x.txt (member 1)"), std::string::npos) << verified.output;
  EXPECT_NE(verified.output.find("FAILED C:\\SRC\\X.TXT (member 2)"), std::string::npos) << verified.output;
  EXPECT_NE(verified.output.find("2 member(s), 1 failed"), std::string::npos) << verified.output;

  // Both members would become one file in C:\out, as x.txt and X.TXT differ only in case. The
  // first is written, the second is reported and left out, and the exit code is 1 because the set
  // is incomplete.
  const ToolResult extracted = Run("vantrell-archive", {"extract", "C:\\d\\a.vta", "C:\\out"});
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("C:\\SRC\\X.TXT (member 2) not written: C:\\src\\x.txt (member 1) "
                                  "writes the same file C:\\out\\X.TXT"),
            std::string::npos)
      << extracted.output;
  EXPECT_NE(extracted.output.find("1 of 2 member(s) written"), std::string::npos) << extracted.output;
  // The 3000 ones are the content of member 1, so the second member did not replace it.
  EXPECT_EQ(machine().ReadFile("C:\\out\\x.txt"), std::string(3000, '1'));
}

TEST_F(ToolsCli, DevkitPutsTheProductDirectoryWhereTheBuildLooks) {
  machine().WriteFile("C:\\build\\loader.bin", "LOADER BYTES");
  // The search path already holds the directory, written with a trailing backslash, and ends in an
  // empty entry. Both forms have to be handled for the directory to appear only once.
  ASSERT_EQ(Run("vantrell-machine", {"reg", "set", "HKCU\\Software\\Borland\\Delphi\\5.0\\Library",
                                     "Search Path", "REG_SZ", "C:\\Old;C:\\Kit\\;"})
                .exitCode,
            0);
  const ToolResult r = Run("vantrell-machine", {"devkit", "--dir", "C:\\Kit", "--loader", "C:\\build\\loader.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(machine().ReadFile("C:\\Kit\\VantrellLoadProgram.exe"), "LOADER BYTES");
  EXPECT_FALSE(machine().ReadFile("C:\\Kit\\VTRKIT.TXT").empty());
  // First on the search path, once, the other entries kept.
  const ToolResult q = Run("vantrell-machine", {"reg", "query", "HKCU\\Software\\Borland\\Delphi\\5.0\\Library"});
  // "C:\Old;C:\Kit\;" has become "C:\Kit;C:\Old". The query prints each backslash doubled, and the
  // C++ literal doubles it again, hence four in the source.
  EXPECT_NE(q.output.find("\"Search Path\"=\"C:\\\\Kit;C:\\\\Old\""), std::string::npos) << q.output;

  // Without --loader it takes the stripped loader built beside the tool, what distributions ship.
  EXPECT_EQ(Run("vantrell-machine", {"devkit"}).exitCode, 0);
  // With no --dir given, the product directory is C:\Vantrell.
  const std::string shipped = machine().ReadFile("C:\\Vantrell\\VantrellLoadProgram.exe");
  EXPECT_TRUE(shipped == machine().ReadFile(VANTRELL_BIN_DIR "/VantrellLoadProgram.exe"));
  EXPECT_LT(shipped.size(), machine().ReadFile(VANTRELL_BIN_DIR "/VantrellLoadProgram").size());
  EXPECT_EQ(shipped.find(".debug_info"), std::string::npos);
  // A loader that cannot be found is a failed job, code 1; an option without its value on the next
  // line is a wrong command line, code 2.
  EXPECT_EQ(Run("vantrell-machine", {"devkit", "--loader", "C:\\none.exe"}).exitCode, 1);
  EXPECT_EQ(Run("vantrell-machine", {"devkit", "--dir"}).exitCode, 2);
}

// Copying onto floppies with the n-th open, stat or write failing, for every n: a run either
// fails, or writes exactly the disks a run without faults writes; no disk ever holds more than
// its capacity or another disk's file.
TEST_F(ToolsCli, ToDisksWithAFailingCallNeverReportsABrokenSetAsCopied) {
  // In bytes. 30000 bytes of content stored without compression fill two disks of 12000 and part
  // of a third.
  constexpr uintmax_t kCapacity = 12000;
  machine().WriteMachineIni("[Drives]\nC=drives/c\nA=floppy\n[Capacity]\nA=" +
                            std::to_string(kCapacity) + "\n");
  std::string noise(30000, '\0');
  // A small generator with a fixed start, so each run of the test packs the same bytes. Unsigned
  // arithmetic wraps at 32 bits by definition, and the top byte is taken because the low bits of
  // such a generator repeat after short cycles.
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  machine().WriteFile("C:\\noise.bin", noise);
  // Without compression the archive's size follows from the input alone, which keeps the number of
  // disks fixed.
  ASSERT_EQ(Run("vantrell-archive", {"add", "C:\\big.vta", "C:\\noise.bin", "--level", "none"}).exitCode, 0);
  const std::filesystem::path floppy = std::filesystem::path(machine().Directory()) / "floppy";
  // Takes a snapshot of all the disks, with keys such as "disk2/files.2". The file "inserted" lies
  // beside the disk folders and is skipped, being no directory.
  const auto disks = [&] {
    std::map<std::string, std::string> files;  // "diskN/name" -> bytes
    for (const auto& d : std::filesystem::directory_iterator(floppy)) {
      if (!d.is_directory()) continue;
      for (const auto& f : std::filesystem::directory_iterator(d.path())) {
        std::ifstream in(f.path(), std::ios::binary);
        files[d.path().filename().string() + "/" + f.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return files;
  };
  // Puts the drive back to one empty disk, marked as inserted, before each run; files from the run
  // before would otherwise count as this one's.
  const auto run = [&](const std::string& fault) {
    for (const auto& d : std::filesystem::directory_iterator(floppy))
      if (d.is_directory()) std::filesystem::remove_all(d.path());
    std::filesystem::create_directory(floppy / "disk1");
    // The temporary stream closes at the end of this statement, so the number is on disk before
    // the tool starts.
    std::ofstream(floppy / "inserted") << "1\n";
    return Run("vantrell-archive", {"to-disks", "C:\\big.vta", "A:\\", "--insert"},
               fault.empty() ? "" : "VANTRELL_FAULT=" + fault);
  };
  ASSERT_EQ(run("").exitCode, 0);
  const std::map<std::string, std::string> reference = disks();
  // With fewer disks the faults would not reach the steps that change from one disk to the next.
  ASSERT_EQ(reference.size(), 3u) << "the archive should need three disks";

  const struct {
    platform::FaultKind kind;
    platform::DWORD code;
  } kinds[] = {{platform::FaultKind::kOpen, platform::ERROR_ACCESS_DENIED},
               {platform::FaultKind::kStat, platform::ERROR_ACCESS_DENIED},
               {platform::FaultKind::kWrite, platform::ERROR_WRITE_FAULT}};
  for (const auto& k : kinds) {
    int failures = 0, fired = 0;
    ToolResult r;
    // An ASSERT inside a lambda leaves only that lambda; the wrapper makes such a failure end the
    // whole test.
    ASSERT_NO_FATAL_FAILURE(testing::ForEachFailingProgramCall(
        k.kind, k.code, 100, [&](int, const std::string& fault) { r = run(fault); },
        [&](int, bool) {
          // Any other code, such as the -1 of a run that did not exit normally, is neither success
          // nor a reported failure.
          ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output;
          const std::map<std::string, std::string> now = disks();
          // Success counts only if the names and bytes of all disks equal the reference, whether
          // or not the fault was hit.
          if (r.exitCode == 0) {
            EXPECT_TRUE(now == reference) << "reported as copied: " << r.output;
            return;
          }
          ++failures;
          std::map<std::string, uintmax_t> used;
          for (const auto& [path, bytes] : now) {
            // For "disk2/files.2" the slash is at 5: the disk is "disk2", its number is the 5 - 4
            // = 1 character after "disk", and the file must be called "files.2". A file of another
            // disk, or a scratch name, fails here.
            used[path.substr(0, path.find('/'))] += bytes.size();
            const std::string disk = path.substr(4, path.find('/') - 4);
            EXPECT_EQ(path.substr(path.find('/') + 1), "files." + disk) << path;
          }
          // A failed run may leave an incomplete set, but even then no disk may hold more than
          // fits on it.
          for (const auto& [disk, bytes] : used) EXPECT_LE(bytes, kCapacity) << disk;
        },
        &fired));
    // Checked for each kind of call, so a kind that never failed a run cannot pass unnoticed
    // behind the others.
    EXPECT_GT(failures, 0) << platform::FaultKindName(k.kind) << ": the fault never hit";
  }
}

}  // namespace
}  // namespace vantrell
