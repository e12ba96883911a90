// The installation plan of a built setup.exe over a machine that already holds half the files
// (one older, one newer, one older and in use): it installs nothing, and lists exactly what the
// run then does, as the run's decision log shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;
using testing::HostRun;
using testing::RunHost;
using testing::ShellQuote;

// Folder of the built host programs; both tests and the fixture start the tools and the file
// holder from here.
const std::string kBin = VANTRELL_BIN_DIR;
const char kDest[] = "C:\\Program Files\\Plan";

class InstallPlanE2E : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunHost(kBin + "/vantrell-machine init").exitCode, 0);
    ASSERT_EQ(RunHost(kBin + "/vantrell-machine devkit").exitCode, 0);
    // The order matters: the project must exist before anything is added to it, and the add-file
    // commands appended below must run before the build.
    std::vector<std::string> commands = {"new 'C:\\P\\p.vtp' --product Plan",
                                         "add-ini 'C:\\P\\p.vtp' --file plan.ini --section S --key K --value V"};
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
      const std::string source = std::string("C:\\SRC\\") + name;
      machine().WriteFile(source, std::string("new ") + name);
      // June 2020 lies between the two years given to the installed copies, so under owDate a 2019
      // copy is replaced and a 2024 copy is kept.
      SetDate(source, pf::EncodeDate(2020, 6, 1));
      commands.push_back("add-file 'C:\\P\\p.vtp' '" + source + "' --overwrite owDate");
    }
    for (const std::string& c : commands) {
      const HostRun r = RunHost(kBin + "/vantrell-project " + c);
      ASSERT_EQ(r.exitCode, 0) << c << "\n" << r.output;
    }
    const HostRun b = RunHost(kBin + "/vantrell-project build 'C:\\P\\p.vtp' --out 'C:\\OUT'");
    ASSERT_EQ(b.exitCode, 0) << b.output;
    // Kept as a host path because the shell, not the scratch machine, starts the program.
    setup_ = machine().HostPath("C:\\OUT\\setup.exe");
    fs::permissions(setup_, fs::perms::owner_exec, fs::perm_options::add);
    // Half the files are there already: b and d older, c newer.
    for (const auto& [name, year] : std::map<std::string, int>{{"b.txt", 2019}, {"c.txt", 2024}, {"d.txt", 2019}}) {
      machine().WriteFile(Dest(name), "old " + name);
      // Dated after the write, since writing the contents would set a new modification time.
      SetDate(Dest(name), pf::EncodeDate(year, 1, 1));
    }
  }
  static std::string Dest(const std::string& name) { return std::string(kDest) + "\\" + name; }
  // Sets only the last-write time of an existing file. A failed assertion returns from this helper
  // alone, but it still counts as fatal, so the test body does not run after SetUp.
  static void SetDate(const std::string& path, double when) {
    pf::UniqueHandle h(pf::CreateFile(path, pf::GENERIC_WRITE, 0, pf::OPEN_EXISTING));
    ASSERT_TRUE(h.Valid()) << path;
    const pf::FILETIME t = pf::FileTimeFromDateTime(when);
    ASSERT_TRUE(pf::SetFileTime(h.Get(), nullptr, nullptr, &t));
  }
  // `environment` goes into the shell command as it stands, as NAME=value assignments before the
  // program, so callers must quote the values themselves.
  int RunSetup(const std::string& environment) {
    return RunHost("VANTRELL_UI_LOG=" + ShellQuote(machine().Directory() + "/ui.log") + " " +
                   environment + " " + ShellQuote(setup_))
        .exitCode;
  }

  std::string setup_;
};

TEST_F(InstallPlanE2E, ThePlanListsWhatTheRunThenDoes) {
  // Lives to the end of the test, so d.txt is in use during both the plan and the run; waiting for
  // "ready" keeps setup.exe from starting before the file is open.
  testing::HolderProcess holder(kBin + "/vantrell-file-holder", {Dest("d.txt"), "r", "r"});
  ASSERT_EQ(holder.Status(), "ready");

  const std::string planFile = machine().Directory() + "/plan.json";
  ASSERT_EQ(RunSetup("VANTRELL_INSTALL_PLAN=" + ShellQuote(planFile)), 0);
  EXPECT_FALSE(pf::FileExists(Dest("a.txt"))) << "the plan installed";
  // The welcome says it in short.
  std::ifstream boxes(machine().Directory() + "/ui.log");
  std::string welcome;
  std::getline(boxes, welcome);
  // The log is searched as raw JSON text, where each backslash of a path is doubled.
  EXPECT_NE(welcome.find("Into C:\\\\Program Files\\\\Plan: 4 files, 1 new, 1 replaced, 1 kept, 1 "
                         "replaced at the restart."),
            std::string::npos)
      << welcome;
  EXPECT_NE(welcome.find("Windows must restart to complete it."), std::string::npos) << welcome;
  std::ifstream in(planFile);
  const nlohmann::json plan = nlohmann::json::parse(in);
  std::map<std::string, std::string> planned;
  for (const auto& f : plan["files"]) planned[f["destination"]] = f["action"];
  EXPECT_EQ(planned, (std::map<std::string, std::string>{{Dest("a.txt"), "new"},
                                                         {Dest("b.txt"), "replace"},
                                                         {Dest("c.txt"), "keep"},
                                                         {Dest("d.txt"), "replace at restart"}}));
  EXPECT_EQ(plan["restart needed"], true);
  ASSERT_EQ(plan["entries"].size(), 1u);
  // The relative plan.ini is resolved against the destination folder, and the text reads
  // file;section;key=value.
  EXPECT_EQ(plan["entries"][0]["text"], Dest("plan.ini") + ";S;K=V");
  ASSERT_EQ(plan["drives"].size(), 1u);
  EXPECT_EQ(plan["drives"][0]["drive"], "C:");
  // The old b.txt is also 9 bytes, yet its space is not deducted; the kept c.txt adds nothing,
  // giving 27.
  EXPECT_EQ(plan["drives"][0]["needed"], 3 * 9);  // a, b and d: "new x.txt"
  EXPECT_EQ(plan["drives"][0]["enough"], true);

  // The run, with its decision log.
  const std::string log = machine().Directory() + "/decisions.log";
  // Must follow the plan: once b.txt is replaced, a plan would no longer find it older.
  RunSetup("VANTRELL_DECISION_LOG=" + ShellQuote(log));
  std::map<std::string, std::string> done;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json j = nlohmann::json::parse(line);
    // A refused copy means "keep" whether or not the file existed; only a granted copy is split
    // into "replace" and "new".
    if (j["event"] == "overwrite")
      done[j["file"]] = !j["copy"].get<bool>() ? "keep" : j["existed"].get<bool>() ? "replace" : "new";
    else if (j["event"] == "in use")
      done[j["file"]] = "replace at restart";
  }
  // Whole maps are compared, so a file missing from either side fails as surely as a different
  // action.
  EXPECT_EQ(done, planned);
  EXPECT_EQ(machine().ReadFile(Dest("c.txt")), "old c.txt");
  EXPECT_EQ(machine().ReadFile(Dest("b.txt")), "new b.txt");
}

TEST_F(InstallPlanE2E, APlanOntoAMissingDriveIsRefused) {
  // Leaves Q: undefined but keeps C: on the same folder, where the built setup.exe and its sources
  // lie.
  machine().WriteMachineIni("[Drives]\nC=drives/c\nZ=/\n");
  const std::string planFile = machine().Directory() + "/plan.json";
  // (setup.exe ends with 0 whatever the installation program's end; the box tells.)
  RunHost("VANTRELL_INSTALL_DIR='Q:\\Plan' VANTRELL_UI_LOG=" + ShellQuote(machine().Directory() + "/ui.log") +
          " VANTRELL_INSTALL_PLAN=" + ShellQuote(planFile) + " " + ShellQuote(setup_));
  EXPECT_FALSE(fs::exists(planFile));
  std::ifstream in(machine().Directory() + "/ui.log");
  const std::string boxes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(boxes.find("The destination drive Q: of Q:\\\\Plan\\\\a.txt does not exist on this machine"),
            std::string::npos)
      << boxes;
}

}  // namespace
}  // namespace vantrell
