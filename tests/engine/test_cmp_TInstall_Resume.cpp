// The install component's unfinished work: the resume with -r, the resume command it registers
// and when it cleans up the folder it was started from. Projects are read from stored forms on a
// scratch machine, as the installation program reads its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/InstallRecords.h"
#include "engine/UnfinishedInstalls.h"
#include "engine/cmp_TInstall.h"
#include "framework/StoredForms.h"
#include "platform/Files.h"
#include "platform/Restart.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

std::vector<std::string> completed;  // the nodes that completed their work, in order

class TResumeNode : public TInstallContainer {
  VANTRELL_CLASS(TResumeNode, TInstallContainer)
 public:
  explicit TResumeNode(TComponent* owner) : TInstallContainer(owner) {}
  int32_t RegisteredType() const override { return 2000; }
  void CompleteAfterReboot() override { completed.push_back(Name()); }
};
VANTRELL_REGISTER_CLASS(TResumeNode);

bool Exists(const std::string& path) {
  return platform::GetFileAttributes(path) != platform::INVALID_FILE_ATTRIBUTES;
}

bool KeyExists(const std::string& key) {
  TvtrlRegistry reg;
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  return reg.KeyExists(key);
}

class InstallResumeTest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    completed.clear();
    form_ = Create<TForm>(nullptr);
    form_->SetName("SetupForm");
  }
  void TearDown() override {
    form_->Free();
    ResetInstallArguments();
    InstallRecordKey.clear();
    Application->OnException = nullptr;
    Application->Reset();
  }
  // The record an earlier run of this executable left.
  static std::string EarlierRecord() {
    TInstallRecordQuery query;
    query.executable = TCustomInstall::GetModulePath();
    query.create = true;
    const std::string key = FindInstallRecord(query);
    EXPECT_FALSE(key.empty());
    return key;
  }
  TInstall* Load(const std::vector<std::string>& arguments, const std::string& body = "",
                 const std::string& objects = "") {
    SetInstallArguments(arguments);
    StringToComponent("object SetupForm: TForm\r\n" + objects + "  object Install1: TInstall\r\n" +
                          body + "  end\r\nend\r\n",
                      form_);
    return static_cast<TInstall*>(form_->FindComponent("Install1"));
  }
  TForm* form_ = nullptr;
};

TEST_F(InstallResumeTest, TheResumeDoesTheListedWorkThenFinishesTheRun) {
  const std::string record = EarlierRecord();
  machine().WriteFile("C:\\Old\\stale.dll", "replaced before the restart");
  AddUnfinished(record, "C:\\Old\\stale.dll", kUnfinishedDeleteFile);
  AddUnfinished(record, "later", kUnfinishedComplete);  // component names ignore letter case
  AddUnfinished(record, "Other", 7);                    // a kind nobody knows: nothing
  TInstall* install =
      Load({"-r"}, "", "  object Later: TResumeNode\r\n  end\r\n  object Other: TResumeNode\r\n  end\r\n");

  EXPECT_EQ(completed, std::vector<std::string>{"Later"});
  EXPECT_FALSE(Exists("C:\\Old\\stale.dll"));
  EXPECT_EQ(InstallRecordKey, record);
  EXPECT_FALSE(KeyExists(record));  // the finishing steps removed the record
  EXPECT_FALSE(install->Installing());
  EXPECT_TRUE(Application->Terminated());  // AutoRun
}

// The install component is a node of the tree too, but its own completion is the resume itself:
// an entry naming it does not start the resume again inside the resume (finishing it twice).
TEST_F(InstallResumeTest, AnEntryNamingTheInstallComponentDoesNotResumeTwice) {
  const std::string record = EarlierRecord();
  TInstall* install = Load({"-sC:\\CD"});
  AddUnfinished(record, "Install1", kUnfinishedComplete);
  AddUnfinished(record, "Later", kUnfinishedComplete);
  auto* later = Create<TResumeNode>(form_);
  later->SetName("Later");
  int finished = 0;
  install->OnFinishInstall = [&](TObject*) { ++finished; };
  install->CompleteAfterReboot();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(completed, std::vector<std::string>{"Later"});
  EXPECT_FALSE(KeyExists(record));
}

TEST_F(InstallResumeTest, AnInvalidEntryStopsTheResumeWithTheListAlreadyGone) {
  const std::string record = EarlierRecord();
  for (const char* file : {"C:\\Old\\a.tmp", "C:\\Old\\b.tmp"}) machine().WriteFile(file, "x");
  AddUnfinished(record, "C:\\Old\\a.tmp", kUnfinishedDeleteFile);
  WriteRegistryString(rrLocalMachine, UnfinishedListKey(record), "IFbad", "x");
  AddUnfinished(record, "C:\\Old\\b.tmp", kUnfinishedDeleteFile);
  try {
    Load({"-r"});
    ADD_FAILURE() << "the resume went through";
  } catch (const IEInstall& e) {
    EXPECT_EQ(e.Message(), "There is an invalid entry for the unfinished install list IFbad;x");
  }
  EXPECT_FALSE(Exists("C:\\Old\\a.tmp"));  // done before the bad entry, and stays done
  EXPECT_TRUE(Exists("C:\\Old\\b.tmp"));
  EXPECT_FALSE(KeyExists(UnfinishedListKey(record)));  // so the next start does not fail again
  EXPECT_TRUE(KeyExists(record));
}

TEST_F(InstallResumeTest, TheResumeCommandStartsFromWhereTheRunWasStarted) {
  const std::string exe = TCustomInstall::GetModulePath();
  struct Case {
    std::vector<std::string> arguments;
    const char* body;
    std::string command;
  };
  const Case cases[] = {
      {{"-sD:\\dist", "-esetup.exe", "-c"},
       "",
       "\"" + exe + "\" -r \"-esetup.exe\" \"-sD:\\dist\" -c"},
      {{"-sD:\\dist\\"}, "", "\"" + exe + "\" -r \"-sD:\\dist\""},
      {{}, "    UseLoadingProgram = False\r\n",
       "\"" + exe + "\" -r \"-s" + TCustomInstall::GetExeDir() + "\""},
  };
  for (const Case& c : cases) {
    TInstall* install = Load(c.arguments, c.body);
    install->RegisterResumeOnReboot();
    install->Free();
  }
  // Each registration before a restart gets a name of its own.
  const std::vector<platform::RunOnceCommand> pending = platform::PendingRunOnceCommands();
  ASSERT_EQ(pending.size(), 3u);
  const char* names[] = {"VantrellUnfinished", "VantrellUnfinished1", "VantrellUnfinished2"};
  for (size_t i = 0; i < pending.size(); ++i) {
    EXPECT_EQ(pending[i].name, names[i]);
    EXPECT_EQ(pending[i].command, cases[i].command);
  }
}

TEST_F(InstallResumeTest, CleanUpOnlyWithTheLoadersSwitchAndNotWhileDebugging) {
  struct Case {
    std::vector<std::string> arguments;
    const char* body;
    bool asked;
  };
  const Case cases[] = {
      {{"-sC:\\CD", "-c"}, "", true},
      {{"-sC:\\CD", "-c", "-d"}, "", false},
      {{"-sC:\\CD"}, "", false},
      {{"-c"}, "    UseLoadingProgram = False\r\n", false},
  };
  for (const Case& c : cases) {
    TInstall* install = Load(c.arguments, c.body);
    bool asked = false;
    // Declined: the test program's own folder is never emptied.
    install->OnConfirmCleanUp = [&](TObject*, bool& cleanUp) {
      asked = true;
      cleanUp = false;
    };
    install->CleanUpTempFolder();
    EXPECT_EQ(asked, c.asked) << c.arguments.size();
    EXPECT_FALSE(install->CleanUpBatchWritten());
    install->Free();
  }
}

}  // namespace
}  // namespace vantrell
