// The loader as a Windows program (bin/windows/VantrellLoadProgram.exe), run under Wine as a user
// meets it: distributions made by our Linux tools in both layouts, the installation program
// (vantrell-wine-helper.exe, a Windows program) started with the switches of the launch rows,
// the presetup files unpacked with their dates, and on a damaged distribution the one error box,
// owned by the "Setup" window whose geometry the test reads, and exit code 1.
//
// The fixture makes one Wine prefix and one X server (Xvfb) for the whole program; Wine's own
// chatter is off (WINEDEBUG=-all). A Wine that runs nothing (a missing 32-bit half prints nothing
// and ends with 0) fails every case, so a broken installation never passes for a skip; only a
// build without the cross compiler skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveLayout.h"
#include "loader/ProgressWindow.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
using testing::RunHost;
using testing::ShellQuote;

const std::string kBin = VANTRELL_BIN_DIR;
const std::string kWindowsBin = VANTRELL_WINDOWS_BIN_DIR;
const char kCaption[] = "There was an error when trying to load the installation program";
// An odd width, so the window's left edge is a rounded half.
const int kScreenWidth = 1023, kScreenHeight = 768;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The values of the "name=value" lines of a record or of the helper's output, in order.
std::vector<std::string> Values(const std::string& text, const std::string& name) {
  std::vector<std::string> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(name + "=", 0) == 0) values.push_back(line.substr(name.size() + 1));
  }
  return values;
}

std::string Value(const std::string& text, const std::string& name) {
  const auto v = Values(text, name);
  return v.empty() ? "<none>" : v.front();
}

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> n;
  std::istringstream in(text);
  for (int v; in >> v;) n.push_back(v);
  return n;
}

// The X server and the Wine prefix of this program.
class WineSession {
 public:
  static WineSession& Get() {
    static WineSession session;
    return session;
  }
  // Empty when Wine runs programs; else why not.
  const std::string& Problem() const { return problem_; }
  const std::string& Prefix() const { return prefix_; }
  // The host path of a Windows path of the prefix (C:\...) or of the host (Z:\...).
  std::string HostPath(const std::string& windowsPath) const {
    std::string path = windowsPath;
    for (char& c : path)
      if (c == '\\') c = '/';
    if (path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':')
      return prefix_ + "/drive_c" + path.substr(2);
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':')
      return path.substr(2);
    return path;
  }
  ~WineSession() {
    if (!prefix_.empty()) {
      RunHost("wineserver -k");
      fs::remove_all(prefix_);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

 private:
  WineSession() {
    for (const char* tool : {"wine", "wineserver", "Xvfb"})
      if (RunHost(std::string("command -v ") + tool).exitCode != 0) {
        problem_ = std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
        return;
      }
    if (!StartXvfb()) return;
    char dir[] = "/tmp/vantrell-wine-XXXXXX";
    if (!mkdtemp(dir)) {
      problem_ = "cannot make the Wine prefix";
      return;
    }
    prefix_ = dir;
    setenv("WINEPREFIX", prefix_.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // No download dialogs for the .NET and HTML runtimes a fresh prefix would offer.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    const auto boot = RunHost("wineboot -i");
    // A prefix whose Wine cannot run 32-bit programs boots "fine": only a program run tells.
    const std::string record = prefix_ + "/drive_c/check.txt";
    setenv("VANTRELL_WINE_RECORD", "C:\\check.txt", 1);
    const auto run =
        RunHost("wine " + ShellQuote(kWindowsBin + "/vantrell-wine-helper.exe") + " ok");
    if (Value(ReadAll(record), "arg") != "ok") {
      problem_ = "Wine did not run the 32-bit test program (exit code " +
                 std::to_string(run.exitCode) + "; wine32:i386 missing?): " + boot.output +
                 run.output;
    }
  }

  // Starts the X server on a display it picks itself. Two servers starting at one moment (other
  // test programs, other builds) can both pick one number, and the loser ends at once: so a
  // server counts only once it is still up a moment after it named its display.
  bool StartXvfb() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string display;
      const pid_t pid = StartOneXvfb(display);
      if (pid <= 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (!display.empty() && waitpid(pid, nullptr, WNOHANG) == 0) {
        xvfb_ = pid;
        setenv("DISPLAY", (":" + display).c_str(), 1);
        return true;
      }
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    problem_ = "Xvfb did not start (five tries)";
    return false;
  }

  static pid_t StartOneXvfb(std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const std::string screen =
        std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    return pid;
  }

  std::string problem_;
  std::string prefix_;
  pid_t xvfb_ = -1;
};

struct LoaderRun {
  int exitCode = -1;
  std::string record;  // what the installation program wrote
  std::string box;     // what the box closer saw ("text=", "owner=", the window's geometry)
};

class WindowsLoaderTest : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    if (kWindowsBin.empty())
      GTEST_SKIP() << "built without the Windows loader (no i686-w64-mingw32 cross compiler, or "
                      "VANTRELL_WINDOWS_LOADER=OFF)";
    ASSERT_EQ(WineSession::Get().Problem(), "");
    dir_ = fs::temp_directory_path() / ("vantrell-wine-case-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in");
    readme_ = (dir_ / "in" / "readme.txt").string();
    WriteAll(readme_, "Read me first.\n");
    // 2021-06-15 10:20:31 local time: an odd second, which the member's DOS date rounds down.
    struct tm tm {};
    tm.tm_year = 121, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 10, tm.tm_min = 20;
    tm.tm_sec = 31, tm.tm_isdst = -1;
    readmeTime_ = mktime(&tm);
    const struct timespec times[2] = {{readmeTime_, 0}, {readmeTime_, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, readme_.c_str(), times, 0), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A distribution of the helper and readme.txt made by vantrell-sample-dist: OUTDIR/setup.exe
  // (and setup.1 beside it in the separate layout).
  std::string MakeDistribution(const std::string& layout,
                               const std::string& installer = "vantrell-wine-helper.exe") {
    std::string out = (dir_ / layout).string();
    const auto made =
        RunHost(kBin + "/vantrell-sample-dist --" + layout + " " + ShellQuote(out) + " " +
                ShellQuote(kWindowsBin + "/VantrellLoadProgram.exe") + " " +
                ShellQuote(kWindowsBin + "/" + installer) + " " + ShellQuote(readme_));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return out;
  }

  // Starts DIST/setup.exe with `args` under Wine. With `closeBox` the helper waits for the error
  // box, reads it and the window, and presses OK; the loader's exit code is awaited either way.
  // `rawCommandLine`: the loader is started by the helper with exactly this command line instead.
  LoaderRun Run(const std::string& dist, const std::string& args, bool closeBox,
                const std::string& rawCommandLine = "") {
    const std::string record = (dir_ / "record.txt").string();
    fs::remove(record);
    setenv("VANTRELL_WINE_RECORD", ("Z:" + record).c_str(), 1);
    const std::string loader =
        rawCommandLine.empty() ? "wine setup.exe " + args
                               : "wine " + ShellQuote(kWindowsBin + "/vantrell-wine-helper.exe") +
                                     " --run " + ShellQuote(rawCommandLine);
    std::string script =
        "cd " + ShellQuote(dist) + " && { timeout 60 " + loader + " >/dev/null 2>&1 & loader=$!; ";
    if (closeBox)
      script += "wine " + ShellQuote(kWindowsBin + "/vantrell-wine-helper.exe") + " --close-box " +
                ShellQuote(kCaption) + " 20; ";
    script += "wait $loader; echo loader-exit=$?; }";
    const auto host = RunHost(script);
    LoaderRun run;
    run.box = host.output;
    run.exitCode = Value(host.output, "loader-exit") == "<none>"
                       ? -1
                       : std::stoi(Value(host.output, "loader-exit"));
    // The installation program runs on after the loader ended.
    for (int i = 0; i < 200 && run.exitCode == 0 && !fs::exists(record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.record = ReadAll(record);
    return run;
  }

  fs::path dir_;
  std::string readme_;
  time_t readmeTime_ = 0;
};

TEST_F(WindowsLoaderTest, CarriesTheVersionOfTheLinuxLoader) {
  const auto windows =
      RunHost(kBin + "/vantrell-res show " + ShellQuote(kWindowsBin + "/VantrellLoadProgram.exe"));
  const auto linux =
      RunHost(kBin + "/vantrell-res show " + ShellQuote(kBin + "/VantrellLoadProgram.exe"));
  ASSERT_EQ(windows.exitCode, 0) << windows.output;
  const auto fields = [](const std::string& shown) {
    std::string out;
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Resource:", 0) != 0) out += line + "\n";
    return out;
  };
  EXPECT_EQ(fields(windows.output), fields(linux.output));
  EXPECT_NE(windows.output.find("FileVersion: "), std::string::npos);
  // The logo and the icon as the Windows resource compiler keeps them.
  EXPECT_NE(windows.output.find("Resource: BITMAP BITMAP1"), std::string::npos) << windows.output;
  EXPECT_NE(windows.output.find("Resource: GROUP_ICON MAINICON"), std::string::npos);
}

// Both layouts, each launch row: the tokens the installation program gets, from the folder the
// loader made under the temporary directory, with the presetup file unpacked beside it.
TEST_F(WindowsLoaderTest, StartsTheInstallationProgramWithTheLaunchSwitches) {
  struct Case {
    const char* layout;
    const char* args;
    std::vector<std::string> tokens;  // DIR stands for the distribution's folder
  };
  const std::vector<Case> cases = {
      {"separate", "", {"-c", "-sDIR"}},
      {"separate", "'*ASNEW' /x", {"-n", "-c", "-sDIR", "*ASNEW", "/x"}},
      // One argument with a blank (Wine quotes it on the Windows command line).
      {"separate", "'C:\\My Files'", {"-c", "-sDIR", "C:\\My", "Files"}},
      {"self", "", {"-c", "-esetup.exe", "-sDIR"}},
      {"self", "'*asnew'", {"-n", "-c", "-esetup.exe", "-sDIR", "*asnew"}},
      {"self", "'*TODISK' '*ASNEW'", {"-c", "-f", "-esetup.exe", "-sDIR", "*TODISK", "*ASNEW"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.args);
    const std::string dist = MakeDistribution(c.layout);
    EXPECT_EQ(fs::exists(fs::path(dist) / "setup.1"), std::string(c.layout) == "separate");
    const LoaderRun run = Run(dist, c.args, false);
    ASSERT_EQ(run.exitCode, 0) << run.box;
    std::string dirWindows = "Z:" + dist;
    for (char& ch : dirWindows)
      if (ch == '/') ch = '\\';
    std::vector<std::string> expected;
    for (std::string t : c.tokens) {
      if (const size_t at = t.find("DIR"); at != std::string::npos) t.replace(at, 3, dirWindows);
      expected.push_back(t);
    }
    EXPECT_EQ(Values(run.record, "arg"), expected) << run.record;
    // Started in its normal state, from a "vtl" folder of the temporary directory.
    EXPECT_EQ(Value(run.record, "show"), "1");
    const std::string module = Value(run.record, "module");
    const std::string folder = module.substr(0, module.find_last_of('\\'));
    EXPECT_NE(folder.find("\\vtl"), std::string::npos) << module;
    EXPECT_EQ(folder.find('.'), std::string::npos) << "the reserved name's extension stays off";
    const std::string readme = WineSession::Get().HostPath(folder + "\\readme.txt");
    EXPECT_EQ(ReadAll(readme), "Read me first.\n");
    struct stat st {};
    ASSERT_EQ(stat(readme.c_str(), &st), 0) << readme;
    EXPECT_EQ(st.st_mtime, readmeTime_ - 1) << "the member's date, to two seconds";
    fs::remove_all(fs::path(readme).parent_path());
    fs::remove_all(dist);
  }
}

TEST_F(WindowsLoaderTest, TheCommandLineQuotesTheProgramAndTheSwitches) {
  const LoaderRun run = Run(MakeDistribution("self"), "", false);
  ASSERT_EQ(run.exitCode, 0) << run.box;
  const std::string module = Value(run.record, "module");
  std::string dirWindows = "Z:" + (dir_ / "self").string();
  for (char& ch : dirWindows)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(Value(run.record, "commandline"),
            "\"" + module + "\"  -c \"-esetup.exe\" \"-s" + dirWindows + "\"");
}

// A windowed installation program: the loader ends only once it waits for input, not when it
// has started (the program marks the moment just before its message loop, a second after its
// start).
TEST_F(WindowsLoaderTest, EndsOnceAWindowedInstallationProgramIsIdle) {
  const std::string marker = (dir_ / "idle.txt").string();
  setenv("VANTRELL_WINE_IDLE", ("Z:" + marker).c_str(), 1);
  const LoaderRun run = Run(MakeDistribution("self", "vantrell-wine-helper-gui.exe"), "", false);
  const bool idleBeforeTheEnd = fs::exists(marker);
  unsetenv("VANTRELL_WINE_IDLE");
  ASSERT_EQ(run.exitCode, 0) << run.box;
  EXPECT_TRUE(idleBeforeTheEnd) << "the loader ended before its program waited for input";
}

// The loader splits its own command line as this system's runtime does: a double quote only
// switches quoting, so a quoted folder ending in a backslash stays one argument (the C runtime
// would read the backslash as an escape and the quote as text).
TEST_F(WindowsLoaderTest, SplitsItsCommandLineWithoutEscapes) {
  const std::string dist = MakeDistribution("separate");
  const LoaderRun run = Run(dist, "", false, "setup.exe \"C:\\My Dir\\\" x");
  ASSERT_EQ(run.exitCode, 0) << run.box;
  std::string dirWindows = "Z:" + dist;
  for (char& ch : dirWindows)
    if (ch == '/') ch = '\\';
  // Forwarded without quotes, the one argument reaches the installation program as two tokens.
  EXPECT_EQ(Values(run.record, "arg"),
            (std::vector<std::string>{"-c", "-s" + dirWindows, "C:\\My", "Dir\\", "x"}))
      << run.record;
}

// The damaged distributions: each one box with the reason, owned by the loader's window, and
// exit code 1.
TEST_F(WindowsLoaderTest, ADamagedDistributionShowsOneBoxAndEndsWithOne) {
  namespace al = archive_layout;
  struct Case {
    const char* name;
    const char* layout;
    std::function<void(const std::string& dist)> damage;
    std::string message;  // its start
  };
  const auto patch = [](const std::string& file, size_t at, const std::string& bytes) {
    std::string all = ReadAll(file);
    ASSERT_LE(at + bytes.size(), all.size());
    all.replace(at, bytes.size(), bytes);
    WriteAll(file, all);
  };
  const auto count = [](int32_t n) {
    std::string b(4, '\0');
    al::PutInt32(reinterpret_cast<uint8_t*>(b.data()), n);
    return b;
  };
  const std::vector<Case> cases = {
      {"setup.1 missing", "separate", [](const std::string& d) { fs::remove(d + "/setup.1"); },
       "LOADER: Setup.1 must be in the same directory as the the loader program. Directory is Z:"},
      {"setup.1 cut short", "separate",
       [](const std::string& d) { fs::resize_file(d + "/setup.1", 3); },
       "LOADER: Could not read the number of files in the archive from SETUP.1"},
      {"51 members", "separate", [&](const std::string& d) { patch(d + "/setup.1", 0, count(51)); },
       "LOADER: Sorry... You can only have 49 files in the PresetupFiles property"},
      {"no members", "separate", [&](const std::string& d) { patch(d + "/setup.1", 0, count(0)); },
       "There are no files in the archieve in SETUP.1."},
      {"trailer past the end", "self",
       [&](const std::string& d) {
         const std::string exe = d + "/setup.exe";
         patch(exe, fs::file_size(exe) - 56 + 16, count(0x7FFFFF00));
       },
       "LOADER: Could not read the number of files in the archive from SETUP.1"},
      {"corrupt stream", "separate",
       [&](const std::string& d) {
         const std::string archive = ReadAll(d + "/setup.1");
         const al::MemberHeader h =
             al::DecodeHeader(reinterpret_cast<const uint8_t*>(archive.data()) + al::kPrefixSize);
         patch(d + "/setup.1", static_cast<size_t>(h.DataOffset), std::string(8, '\xFF'));
       },
       "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dist = MakeDistribution(c.layout);
    c.damage(dist);
    const LoaderRun run = Run(dist, "", true);
    EXPECT_EQ(run.exitCode, 1) << run.box;
    EXPECT_EQ(Value(run.box, "text").rfind(c.message, 0), 0u) << run.box;
    EXPECT_EQ(Values(run.box, "text").size(), 1u);
    EXPECT_EQ(Value(run.box, "owner"), "Setup");
    EXPECT_EQ(run.record, "") << "the installation program did not start";
    fs::remove_all(dist);
  }
}

// The window stands where the loader computes it on this desktop (an odd width: the left edge
// is a rounded half), the bar inside it; a quiet run shows no window, and its box has no owner.
TEST_F(WindowsLoaderTest, TheWindowAndItsBarStandWhereTheLoaderPutsThem) {
  const std::string dist = MakeDistribution("separate");
  fs::remove(dist + "/setup.1");
  const LoaderRun run = Run(dist, "", true);
  ASSERT_EQ(run.exitCode, 1) << run.box;
  const auto screen = Numbers(Value(run.box, "screen"));
  const auto window = Numbers(Value(run.box, "window"));
  const auto client = Numbers(Value(run.box, "client"));
  const auto bar = Numbers(Value(run.box, "bar"));
  ASSERT_EQ(screen.size(), 2u) << run.box;
  ASSERT_EQ(window.size(), 4u);
  ASSERT_EQ(client.size(), 2u);
  ASSERT_EQ(bar.size(), 4u);
  const LoaderRect w = SetupWindowRect(screen[0], screen[1]);
  EXPECT_EQ((std::vector<int>{w.left, w.top, w.width, w.height}), window) << run.box;
  const LoaderRect b = ProgressBarRect(client[0], client[1]);
  EXPECT_EQ((std::vector<int>{b.left, b.top, b.width, b.height}), bar) << run.box;
  EXPECT_EQ(Value(run.box, "bar-pos"), "0");

  // The logo (a 24-bit bottom-up 32 x 32 bitmap) is painted at (10, LogoTop) of the client area.
  const std::string bmp =
      ReadAll(std::string(VANTRELL_SOURCE_DIR) + "/src/loader/resources/logo.bmp");
  ASSERT_EQ(bmp.size(), 54u + 32 * 32 * 3);
  std::vector<unsigned> strip;
  std::istringstream in(Value(run.box, "strip"));
  for (std::string hex; in >> hex;)
    strip.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
  ASSERT_EQ(strip.size(), 52u * client[1]);
  const int top = LogoTop(client[1]);
  int wrong = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const auto* px = reinterpret_cast<const uint8_t*>(bmp.data()) + 54 + (31 - y) * 96 + x * 3;
      const unsigned rgb = (px[2] << 16) | (px[1] << 8) | px[0];
      wrong += strip[static_cast<size_t>(top + y) * 52 + static_cast<size_t>(kLogoLeft + x)] != rgb;
    }
  EXPECT_EQ(wrong, 0) << "pixels of the logo not where the loader paints it";

  const LoaderRun quiet = Run(dist, "'*QUIET'", true);
  EXPECT_EQ(quiet.exitCode, 1) << quiet.box;
  EXPECT_EQ(Value(quiet.box, "owner"), "");
  EXPECT_EQ(Value(quiet.box, "window"), "<none>") << "no window in a quiet run";
}

}  // namespace
}  // namespace vantrell
