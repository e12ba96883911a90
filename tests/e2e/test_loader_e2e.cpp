// The built loader on a scratch machine, as a user meets it: setup.exe started with arguments,
// the presetup files unpacked into a folder named after a reserved "vtl" temporary name, the
// installation program started with the generated switches, and on every failure exactly one
// error box and exit code 1. Both layouts: setup.exe beside setup.1, and setup.1 inside setup.exe.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "loader/PresetupTestArchive.h"
#include "loader/SelfExtract.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/UserInterface.h"
#include "support/FaultLoop.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"
#include "support/UiLog.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace p = platform;
using testing_loader::BuildArchive;
using testing_loader::SampleBytes;
using testing_loader::TestMember;

const char kCaption[] = "There was an error when trying to load the installation program";
const char kTempDir[] = "C:\\WINDOWS\\TEMP";

using testing::ReadHostFile;

// A small installation program for the runs that do not need a program of ours: a script that
// records its arguments as vantrell-testprog does ("arg[i]=...") in the same record file, then
// renames the record into place so that a reader never sees half of it.
std::string RecordingScript() {
  return "#!/bin/sh\n"
         "r=\"$VANTRELL_TESTPROG_LOG\"\n"
         "i=0; for a in \"$@\"; do i=$((i+1)); printf 'arg[%d]=%s\\n' $i \"$a\"; done > "
         "\"$r.tmp\"\n"
         "mv \"$r.tmp\" \"$r\"\n";
}

struct RunResult {
  int exitCode = -1;
  std::vector<testing::UiBox> boxes;
  std::vector<std::string> started;  // the installation program's arguments after its name
  std::string show;                  // the show command it was started with (testprog only)
  bool installerRan = false;
};

class LoaderE2E : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    uiLog_ = machine().Directory() + "/ui.log";
    record_ = machine().Directory() + "/started.txt";
    machine().SetEnv("VANTRELL_UI_LOG", uiLog_);
    // The installation program is vantrell-testprog: it records how it was started, and without
    // reporting idle the loader's wait for it lasts until it has ended and written everything.
    machine().SetEnv("VANTRELL_TESTPROG_LOG", record_);
    machine().SetEnv("VANTRELL_TESTPROG_NO_IDLE", "1");
    machine().WriteFile("C:\\SRC\\script.exe", RecordingScript());
    machine().WriteFile("C:\\SRC\\readme.txt", "Read me first.\n");
    machine().WriteFile("C:\\SRC\\empty.dat", "");
    machine().WriteFile("C:\\SRC\\page.bin", SampleBytes(4096));
    machine().WriteFile("C:\\SRC\\big.bin", SampleBytes(300000, 7));
    // Fixed dates, so that an archive packed in an earlier test holds the same ones.
    SetDate("C:\\SRC\\readme.txt", p::EncodeDate(1999, 12, 31) + p::EncodeTime(23, 59, 58, 0));
    for (const char* name : {"script.exe", "empty.dat", "page.bin", "big.bin"}) {
      SetDate(std::string("C:\\SRC\\") + name,
              p::EncodeDate(2010, 6, 15) + p::EncodeTime(12, 0, 0, 0));
    }
  }

  static void SetDate(const std::string& path, double when) {
    p::UniqueHandle h(p::CreateFile(path, p::GENERIC_WRITE, 0, p::OPEN_EXISTING));
    ASSERT_TRUE(h.Valid()) << path;
    const p::FILETIME t = p::FileTimeFromDateTime(when);
    ASSERT_TRUE(p::SetFileTime(h.Get(), nullptr, nullptr, &t));
  }

  static double DateOf(const std::string& path) {
    p::UniqueHandle h(p::CreateFile(path, p::GENERIC_READ, p::FILE_SHARE_READ, p::OPEN_EXISTING));
    p::FILETIME t;
    if (!h || !p::GetFileTime(h.Get(), nullptr, nullptr, &t)) return -1;
    return p::DateTimeFromFileTime(t);
  }

  // Copies the built loader onto the machine.
  void PutLoader(const std::string& exe) {
    static const std::string loader = ReadHostFile(VANTRELL_BIN_DIR "/VantrellLoadProgram");
    machine().WriteFile(exe, loader);
    fs::permissions(machine().HostPath(exe), fs::perms::owner_exec, fs::perm_options::add);
  }

  // setup.1 packed by the archive engine from machine files. Every test makes the same sources
  // with the same dates, so an archive packed once serves the later tests too.
  void PackArchive(const std::string& archive, const std::vector<std::string>& files) {
    static std::map<std::string, std::string> packed;
    std::string key;
    for (const auto& f : files) key += f + "|";
    auto it = packed.find(key);
    if (it == packed.end()) {
      p::DeleteFile(archive);
      TVtrlCompress c(nullptr);
      c.SetCompressedFile(archive);
      c.SetCompressionLevel(TCompressionLevel::colFastest);
      c.SetFilesToProcess(files);
      c.Compress(false, 0);
      it = packed.emplace(key, machine().ReadFile(archive)).first;
    }
    machine().WriteFile(archive, it->second);
  }

  // The script starts quicker than a program of ours (and far quicker under the sanitizers),
  // so runs that check only arguments and files use it.
  std::vector<std::string> DefaultFiles() const {
    return {"C:\\SRC\\script.exe", "C:\\SRC\\readme.txt"};
  }
  // With vantrell-testprog as the installation program (large, so written only where used).
  std::vector<std::string> FullFiles() {
    static const std::string testprog = ReadHostFile(VANTRELL_BIN_DIR "/vantrell-testprog");
    machine().WriteFile("C:\\SRC\\install.exe", testprog);
    SetDate("C:\\SRC\\install.exe", p::EncodeDate(2001, 2, 3) + p::EncodeTime(4, 5, 6, 0));
    return {"C:\\SRC\\install.exe", "C:\\SRC\\readme.txt", "C:\\SRC\\empty.dat",
            "C:\\SRC\\page.bin", "C:\\SRC\\big.bin"};
  }

  // A distribution in `dir`: setup.exe and setup.1, or setup.exe alone with setup.1 inside.
  void MakeDistribution(const std::string& dir, bool self,
                        const std::vector<std::string>& files = {}) {
    const std::string exe = dir + "\\setup.exe", setup1 = dir + "\\setup.1";
    PutLoader(exe);
    PackArchive(setup1, files.empty() ? DefaultFiles() : files);
    if (self) {
      WriteSelfExtractingExe(exe, setup1, dir + "\\files.1");
      ASSERT_TRUE(p::DeleteFile(setup1));
    } else {
      AppendNotSelfExtractInfo(exe);
    }
  }

  // A separate-files distribution whose setup.1 holds exactly `archive`.
  void MakeRawDistribution(const std::string& dir, const std::string& archive) {
    if (p::GetFileAttributes(dir + "\\setup.exe") == p::INVALID_FILE_ATTRIBUTES) {
      PutLoader(dir + "\\setup.exe");
      AppendNotSelfExtractInfo(dir + "\\setup.exe");
    }
    machine().WriteFile(dir + "\\setup.1", archive);
  }

  // `whileRunning`, when given, is called with the loader's host process id right after the start.
  RunResult Run(const std::string& exe, const std::string& arguments = "",
                const std::function<void(pid_t)>& whileRunning = {}) {
    fs::remove(uiLog_);
    fs::remove(record_);
    RunResult r;
    const std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
    p::STARTUPINFO si;
    si.cb = sizeof si;
    p::PROCESS_INFORMATION pi;
    if (!p::CreateProcess(exe.c_str(), commandLine.c_str(), nullptr, nullptr, false,
                          p::NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start " << exe << ": error " << p::GetLastError();
      return r;
    }
    if (whileRunning) whileRunning(static_cast<pid_t>(pi.dwProcessId));
    p::WaitForSingleObject(pi.hProcess, p::INFINITE);
    p::DWORD code = 0;
    p::GetExitCodeProcess(pi.hProcess, &code);
    p::CloseHandle(pi.hThread);
    p::CloseHandle(pi.hProcess);
    r.exitCode = static_cast<int>(code);
    r.boxes = testing::ReadUiLog(uiLog_);
    if (r.exitCode == 0) {
      // The script is a console program: the loader's idle wait returns at once, so its record
      // may land a moment after the loader has ended.
      for (int i = 0; i < 500 && !fs::exists(record_); ++i) p::ProcessHost().sleep_ms(10);
    }
    r.installerRan = fs::exists(record_);
    std::ifstream rec(record_);
    const std::regex arg(R"(arg\[([0-9]+)\]=(.*))");
    for (std::string line; std::getline(rec, line);) {
      std::smatch m;
      if (std::regex_match(line, m, arg) && m[1] != "0") r.started.push_back(m[2]);
      if (line.rfind("show=", 0) == 0) r.show = line.substr(5);
    }
    return r;
  }

  // The folders named after reserved "vtl" names in the temporary directory.
  std::vector<std::string> TempFolders() const {
    std::vector<std::string> out;
    p::WIN32_FIND_DATA d;
    const p::HANDLE f = p::FindFirstFile(std::string(kTempDir) + "\\vtl*", &d);
    if (f == p::INVALID_HANDLE_VALUE) return out;
    do {
      if (d.dwFileAttributes & p::FILE_ATTRIBUTE_DIRECTORY) {
        out.push_back(std::string(kTempDir) + "\\" + d.cFileName);
      } else {
        out.push_back("(file) " + d.cFileName);
      }
    } while (p::FindNextFile(f, &d));
    p::FindClose(f);
    return out;
  }

  void ExpectOneBox(const RunResult& r, const std::string& text) {
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.boxes.size(), 1u) << text;
    EXPECT_EQ(r.boxes[0].caption, kCaption);
    EXPECT_EQ(r.boxes[0].text, text);
    EXPECT_EQ(r.boxes[0].style, p::MessageBoxStyleName(0x10));
    EXPECT_FALSE(r.installerRan);
  }

  std::string uiLog_, record_;
};

using Tokens = std::vector<std::string>;

TEST_F(LoaderE2E, UnpacksIntoTheReservedFolderAndStartsTheInstallerInBothLayouts) {
  for (const bool self : {false, true}) {
    SCOPED_TRACE(self ? "self-extracting" : "separate files");
    const std::string dir = self ? "C:\\SELF" : "C:\\CD";
    MakeDistribution(dir, self, FullFiles());
    const RunResult r = Run(dir + "\\setup.exe");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.boxes.empty());
    const Tokens expected =
        self ? Tokens{"-c", "-esetup.exe", "-s" + dir} : Tokens{"-c", "-s" + dir};
    EXPECT_EQ(r.started, expected);
    EXPECT_EQ(r.show, "1");  // smNormal: the installation program's first window shows normally

    const auto folders = TempFolders();
    ASSERT_EQ(folders.size(), 1u) << (folders.empty() ? "" : folders[0]);
    const std::string& folder = folders[0];
    EXPECT_TRUE(std::regex_match(folder, std::regex(R"(C:\\WINDOWS\\TEMP\\vtl[0-9A-Fa-f]+)")))
        << folder;
    for (const std::string name :
         {"install.exe", "readme.txt", "empty.dat", "page.bin", "big.bin"}) {
      EXPECT_EQ(machine().ReadFile(folder + "\\" + name), machine().ReadFile("C:\\SRC\\" + name))
          << name;
      EXPECT_NEAR(DateOf(folder + "\\" + name), DateOf("C:\\SRC\\" + name), 2.0 / 86400) << name;
    }
    fs::remove_all(machine().HostPath(folder));  // the next layout must find only its own
  }
}

TEST_F(LoaderE2E, ParameterTextForEveryRowAndExample) {
  MakeDistribution("C:\\CD", false);
  MakeDistribution("C:\\SELF", true);
  struct Case {
    const char* exe;
    const char* args;
    Tokens tokens;
  } cases[] = {
      {"C:\\CD\\setup.exe", "", {"-c", "-sC:\\CD"}},
      {"C:\\CD\\setup.exe", "*ASNEW /x", {"-n", "-c", "-sC:\\CD", "*ASNEW", "/x"}},
      {"C:\\CD\\setup.exe", "*TODISK", {"-c", "-f", "-esetup.exe", "-sC:\\CD", "*TODISK"}},
      {"C:\\CD\\setup.exe", "*asnew *TODISK", {"-n", "-c", "-sC:\\CD", "*asnew", "*TODISK"}},
      {"C:\\CD\\setup.exe", "\"C:\\My Files\"", {"-c", "-sC:\\CD", "C:\\My", "Files"}},
      {"C:\\CD\\setup.exe", "*QUIET a", {"-c", "-sC:\\CD", "*QUIET", "a"}},
      {"C:\\SELF\\setup.exe", "", {"-c", "-esetup.exe", "-sC:\\SELF"}},
      {"C:\\SELF\\setup.exe", "*ASNEW", {"-n", "-c", "-esetup.exe", "-sC:\\SELF", "*ASNEW"}},
      {"C:\\SELF\\setup.exe", "*TODISK", {"-c", "-f", "-esetup.exe", "-sC:\\SELF", "*TODISK"}},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.exe, c.args);
    EXPECT_EQ(r.exitCode, 0) << c.exe << " " << c.args;
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.started, c.tokens) << c.exe << " " << c.args;
  }
}

TEST_F(LoaderE2E, LoaderInARootDirectoryPassesTheDriveAlone) {
  PutLoader("C:\\setup.exe");
  AppendNotSelfExtractInfo("C:\\setup.exe");
  PackArchive("C:\\setup.1", {"C:\\SRC\\script.exe"});
  const RunResult r = Run("C:\\setup.exe");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.started, (Tokens{"-c", "-sC:"}));
}

TEST_F(LoaderE2E, OnlyTheExactMarkerMakesSetupExeSelfExtracting) {
  // Records that look almost right: the loader must take setup.1 beside it.
  for (const bool lengthThirteen : {true, false}) {
    MakeDistribution("C:\\CD", false);
    const std::string host = machine().HostPath("C:\\CD\\setup.exe");
    std::string bytes = ReadHostFile(host);
    TSelfExtractInfo info =
        TSelfExtractInfo::WithMarker(lengthThirteen ? "SELFEXTRACTIN" : "selfextracting");
    info.SetPresetupStart(12);
    std::memcpy(bytes.data() + bytes.size() - 56, info.bytes.data(), 56);
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
    const RunResult r = Run("C:\\CD\\setup.exe");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.started, (Tokens{"-c", "-sC:\\CD"}));
  }
}

TEST_F(LoaderE2E, FiftyMembersExtractAndFiftyOneAreRefused) {
  std::vector<TestMember> members{{"C:\\SRC\\install.exe", RecordingScript()}};
  for (int i = 1; i < 50; ++i) members.push_back({"C:\\SRC\\f" + std::to_string(i), "x"});
  MakeRawDistribution("C:\\CD", BuildArchive(members));
  RunResult r = Run("C:\\CD\\setup.exe");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.installerRan);

  members.push_back({"C:\\SRC\\f50", "x"});
  MakeRawDistribution("C:\\CD", BuildArchive(members));
  ExpectOneBox(Run("C:\\CD\\setup.exe"),
               "LOADER: Sorry... You can only have 49 files in the PresetupFiles property of the "
               "TInstall. If you want to have more you can modify the MaxFiles constant in the "
               "VantrellLoadProgram project in the Vantrell directory");
}

TEST_F(LoaderE2E, DamagedDistributionsShowOneBoxAndExitOne) {
  const std::string good = BuildArchive(
      {{"C:\\SRC\\install.exe", RecordingScript()}, {"C:\\SRC\\big.bin", SampleBytes(100000)}});
  std::string corrupt = good;
  corrupt[good.size() - 5000] ^= 0x5A;
  TestMember trailing{"C:\\SRC\\install.exe", RecordingScript()};
  trailing.trailing = "JUNK";
  struct Case {
    const char* what;
    std::string archive;
    std::string message;
  } cases[] = {
      {"count 0", BuildArchive({}),
       "There are no files in the archieve in SETUP.1. There should at least be your installation "
       "project executable"},
      {"count cut short", std::string("\x02\x00", 2),
       "LOADER: Could not read the number of files in the archive from SETUP.1"},
      {"header table cut short", good.substr(0, 5 + 100),
       "LOADER: Cannot read a file header in the archive file from SETUP.1"},
      {"truncated inside the data", good.substr(0, good.size() - 20000), "error"},
      {"corrupt zlib stream", corrupt, "error"},
      {"data after the end of a stream", BuildArchive({trailing}), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRawDistribution("C:\\CD", c.archive);
    ExpectOneBox(Run("C:\\CD\\setup.exe"), c.message);
  }
}

// Stored names come from whoever built the archive: only their file-name part is used, so a
// member never lands outside the folder, and two members of one name leave the later one.
TEST_F(LoaderE2E, MembersLandInTheFolderUnderTheirFileNameOnly) {
  MakeRawDistribution("C:\\CD", BuildArchive({{"C:\\SRC\\install.exe", RecordingScript()},
                                              {"C:\\A\\same.txt", "first"},
                                              {"D:\\B\\same.txt", "second"},
                                              {"..\\..\\up.txt", "up"},
                                              {"sub/../../slash.txt", "slash"}}));
  const RunResult r = Run("C:\\CD\\setup.exe");
  EXPECT_EQ(r.exitCode, 0);
  const auto folders = TempFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(machine().ReadFile(folders[0] + "\\same.txt"), "second");
  EXPECT_EQ(machine().ReadFile(folders[0] + "\\up.txt"), "up");
  EXPECT_EQ(machine().ReadFile(folders[0] + "\\slash.txt"), "slash");
  for (const char* outside : {"C:\\up.txt", "C:\\WINDOWS\\up.txt", "C:\\WINDOWS\\TEMP\\up.txt",
                              "C:\\WINDOWS\\slash.txt", "C:\\WINDOWS\\TEMP\\slash.txt"}) {
    EXPECT_EQ(p::GetFileAttributes(outside), p::INVALID_FILE_ATTRIBUTES) << outside;
  }

  // A name that is no file name at all: one box naming the target, nothing written beside it.
  for (const char* stored : {"C:\\SRC\\..", "C:\\SRC\\", "C:\\SRC\\."}) {
    SCOPED_TRACE(stored);
    for (const auto& f : TempFolders()) fs::remove_all(machine().HostPath(f));
    MakeRawDistribution(
        "C:\\CD", BuildArchive({{"C:\\SRC\\install.exe", RecordingScript()}, {stored, "payload"}}));
    const RunResult bad = Run("C:\\CD\\setup.exe");
    const auto made = TempFolders();
    ASSERT_EQ(made.size(), 1u);
    const std::string name = archive_layout::FileNamePart(stored);
    ExpectOneBox(bad, "LOADER: Could not create the following file, " + made[0] + "\\" + name);
  }
}

TEST_F(LoaderE2E, MissingOrMisplacedArchives) {
  PutLoader("C:\\CD\\setup.exe");
  AppendNotSelfExtractInfo("C:\\CD\\setup.exe");
  ExpectOneBox(Run("C:\\CD\\setup.exe"),
               "LOADER: Setup.1 must be in the same directory as the the loader program. "
               "Directory is C:\\CD");

  // A self-extracting setup.exe whose start field points past its end.
  MakeDistribution("C:\\SELF", true);
  const std::string host = machine().HostPath("C:\\SELF\\setup.exe");
  std::string bytes = ReadHostFile(host);
  TSelfExtractInfo info = TSelfExtractInfo::FromBytes(
      reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - 56));
  info.SetPresetupStart(static_cast<int32_t>(bytes.size() + 1000));
  std::memcpy(bytes.data() + bytes.size() - 56, info.bytes.data(), 56);
  std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  ExpectOneBox(Run("C:\\SELF\\setup.exe"),
               "LOADER: Could not read the number of files in the archive from SETUP.1");
}

TEST_F(LoaderE2E, AnInstallerThatCannotStartIsReportedAsTheLauncherDoes) {
  machine().WriteFile("C:\\SRC\\notes.txt", "not a program");
  MakeDistribution("C:\\CD", false, {"C:\\SRC\\notes.txt"});
  ExpectOneBox(Run("C:\\CD\\setup.exe"), "Out of memory");
}

TEST_F(LoaderE2E, FolderThatCannotBeCreatedMeansTheTemporaryDirectoryItself) {
  MakeDistribution("C:\\CD", false);
  machine().SetEnv("VANTRELL_FAULT", "mkdir:1:" + std::to_string(p::ERROR_ACCESS_DENIED));
  const RunResult r = Run("C:\\CD\\setup.exe");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.installerRan);
  EXPECT_EQ(machine().ReadFile(std::string(kTempDir) + "\\readme.txt"), "Read me first.\n");
  EXPECT_TRUE(TempFolders().empty());  // no folder and no placeholder left
}

TEST_F(LoaderE2E, FreeSpaceOfExactlyEightMillionBytesIsEnough) {
  // The small installer: what is extracted after the check must fit in those bytes.
  MakeDistribution("C:\\CD", false, {"C:\\SRC\\script.exe"});
  uint64_t used = 0;
  for (const auto& e : fs::recursive_directory_iterator(machine().HostPath("C:\\"))) {
    if (e.is_regular_file()) used += e.file_size();
  }
  const std::string ini = ReadHostFile(machine().Directory() + "/machine.ini");
  for (const uint64_t freeBytes : {uint64_t{8000000}, uint64_t{7999999}}) {
    machine().WriteMachineIni(ini + "\n[Capacity]\nC=" + std::to_string(used + freeBytes) + "\n");
    const RunResult r = Run("C:\\CD\\setup.exe");
    if (freeBytes == 8000000) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_TRUE(r.boxes.empty());
      // Clean up what the run unpacked so the next run counts the same bytes.
      for (const auto& f : TempFolders()) fs::remove_all(machine().HostPath(f));
      continue;
    }
    const auto folders = TempFolders();
    ASSERT_EQ(folders.size(), 1u);
    ExpectOneBox(r,
                 "You should have at least 8000000 bytes free on the disk where your temporary "
                 "directory, " +
                     folders[0] +
                     ", is located. Please clear off some space and "
                     "then run the install again");
  }
}

TEST_F(LoaderE2E, QuietRunsWithoutAWindowAndStillReportsErrors) {
  PutLoader("C:\\CD\\setup.exe");
  AppendNotSelfExtractInfo("C:\\CD\\setup.exe");
  ExpectOneBox(Run("C:\\CD\\setup.exe", "*quiet"),
               "LOADER: Setup.1 must be in the same directory as the the loader program. "
               "Directory is C:\\CD");
}

// Ctrl-C while the presetup files are unpacked goes down the loader's failure path: one box (also
// when quiet), exit code 1, and the folder with what was unpacked so far left in place.
TEST_F(LoaderE2E, CtrlCWhileUnpackingShowsTheOneBoxAndKeepsWhatWasUnpacked) {
  // A member that takes the loader a while to write, so that the interrupt lands in its middle.
  machine().WriteFile("C:\\SRC\\huge.bin", std::string(64 << 20, 'x'));
  SetDate("C:\\SRC\\huge.bin", p::EncodeDate(2010, 6, 15));
  MakeDistribution("C:\\CD", false,
                   {"C:\\SRC\\script.exe", "C:\\SRC\\huge.bin", "C:\\SRC\\readme.txt"});
  fs::remove(machine().HostPath("C:\\SRC\\huge.bin"));
  // On one processor the loader unpacks one member after the other, so a big member that has
  // appeared means the ones before it are complete. (On several, the threads begin the biggest
  // member first; the interrupt then lands in whichever member is first unfinished.)
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct RestoreAffinity {
    cpu_set_t mask;
    ~RestoreAffinity() { sched_setaffinity(0, sizeof mask, &mask); }
  } restore{all};
  for (const std::string arguments : {"", "*QUIET"}) {
    SCOPED_TRACE(arguments);
    bool caught = false;
    const RunResult r = Run("C:\\CD\\setup.exe", arguments, [&](pid_t pid) {
      // Stopped the moment the big member appears, the loader is interrupted in the middle of it.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!caught && std::chrono::steady_clock::now() < end) {
        for (const auto& f : TempFolders()) {
          if (p::GetFileAttributes(f + "\\huge.bin") == p::INVALID_FILE_ATTRIBUTES) continue;
          kill(pid, SIGSTOP);
          kill(pid, SIGINT);
          kill(pid, SIGCONT);
          caught = true;
        }
      }
    });
    ASSERT_TRUE(caught) << "the loader never began the big member";
    ExpectOneBox(r,
                 "LOADER: The installation program was not started: setup was interrupted "
                 "(Ctrl-C)");
    const auto folders = TempFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(machine().ReadFile(folders[0] + "\\script.exe"), RecordingScript());
    const auto partial = fs::file_size(machine().HostPath(folders[0] + "\\huge.bin"));
    EXPECT_LT(partial, 64u << 20) << "the interrupt came after the member was finished";
    EXPECT_EQ(p::GetFileAttributes(folders[0] + "\\readme.txt"), p::INVALID_FILE_ATTRIBUTES);
    fs::remove_all(machine().HostPath(folders[0]));
  }
}

// Runs a host command line and answers what it printed.
std::string HostOutput(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    pclose(f);
  }
  return out;
}

TEST_F(LoaderE2E, SelfExtractingSetupKeepsTheLoadersVersionAndResources) {
  MakeDistribution("C:\\SELF", true);
  const std::string res = VANTRELL_BIN_DIR "/vantrell-res show ";
  const std::string loader = HostOutput(res + VANTRELL_BIN_DIR "/VantrellLoadProgram");
  const std::string setup = HostOutput(res + "'" + machine().HostPath("C:\\SELF\\setup.exe") + "'");
  std::smatch version;
  ASSERT_TRUE(std::regex_search(loader, version, std::regex("FileVersion: [0-9.]+"))) << loader;
  EXPECT_NE(setup.find(version.str()), std::string::npos) << setup;
  EXPECT_TRUE(std::regex_search(setup, std::regex("Resource: \\S+ BITMAP1 "))) << setup;
  EXPECT_TRUE(std::regex_search(setup, std::regex("Resource: \\S+ MAINICON "))) << setup;
}

// The window is the terminal back end's one-line bar: drawn on a terminal, not at all when quiet.
TEST_F(LoaderE2E, ProgressBarOnATerminalAndNoneWhenQuiet) {
  if (HostOutput("command -v script").empty()) GTEST_SKIP() << "no script(1) to give a terminal";
  MakeDistribution("C:\\CD", false);
  const std::string exe = machine().HostPath("C:\\CD\\setup.exe");
  // The terminal back end, not the recording one.
  const std::string shown =
      HostOutput("env -u VANTRELL_UI_LOG script -qec '" + exe + "' /dev/null");
  EXPECT_NE(shown.find("Initializing... ["), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
  const std::string quiet =
      HostOutput("env -u VANTRELL_UI_LOG script -qec '" + exe + " *QUIET' /dev/null");
  EXPECT_EQ(quiet.find("Initializing"), std::string::npos) << quiet;
  EXPECT_EQ(TempFolders().size(), 2u);  // quiet or not, both runs unpacked
}

// Every read, write and open of a run failing in turn: the loader ends with one box and exit
// code 1, or (a fault it can live with, such as an unreadable trailer beside setup.1) runs to the
// end; never more than one box, never a hang or a crash.
class LoaderFaultE2E : public LoaderE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(LoaderFaultE2E, FailingTheNthReadWriteOrOpenAlwaysEndsCleanly) {
  const bool self = GetParam();
  const std::string dir = self ? "C:\\SELF" : "C:\\CD";
  MakeDistribution(dir, self, {"C:\\SRC\\script.exe", "C:\\SRC\\page.bin"});
  const struct {
    p::FaultKind kind;
    p::DWORD code;
  } kinds[] = {{p::FaultKind::kRead, p::ERROR_READ_FAULT},
               {p::FaultKind::kWrite, p::ERROR_DISK_FULL},
               {p::FaultKind::kOpen, p::ERROR_SHARING_VIOLATION}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(self ? "self" : "separate");
    int failures = 0, fired = 0;
    RunResult r;
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingProgramCall(
        k.kind, k.code, 200,
        [&](int, const std::string& fault) {
          machine().SetEnv("VANTRELL_FAULT", fault);
          r = Run(dir + "\\setup.exe", "*QUIET");
        },
        [&](int, bool faultFired) {
          ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
          if (r.exitCode == 1) {
            ++failures;
            EXPECT_TRUE(faultFired);
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0].caption, kCaption);
            EXPECT_FALSE(r.installerRan);
          } else {
            EXPECT_TRUE(r.boxes.empty());
            EXPECT_TRUE(r.installerRan);
          }
          for (const auto& f : TempFolders()) fs::remove_all(machine().HostPath(f));
        },
        &fired));
    EXPECT_GT(failures, 0) << p::FaultKindName(k.kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LoaderFaultE2E, ::testing::Bool(), [](const auto& info) {
  return info.param ? "SelfExtracting" : "SeparateFiles";
});

}  // namespace
}  // namespace vantrell
