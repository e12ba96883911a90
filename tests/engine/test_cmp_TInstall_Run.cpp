// The installation run of the install component, as the installation program drives it: the
// project read from a stored form on a scratch machine, the run started as the message loop
// starts it, and what the run did seen in one journal of events, broadcasts, messages and boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/RemoteFileList.h"
#include "engine/cmp_TInstall.h"
#include "framework/StoredForms.h"
#include "i18n/exceptions_Vantrell.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TCustomInstallFile.h"
#include "platform/Restart.h"
#include "platform/UserInterface.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TCustomNetLocation.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

using Journal = std::vector<std::string>;
// One vector for the whole process, because handlers without captures, nodes of the tree and the
// user interface all have to reach it.
Journal journal;  // what the run did, in order; cleared by the fixture

// Boxes go into the journal as "box <text>".
class JournalUserInterface : public platform::UserInterface {
 public:
  int MessageBox(const std::string& text, const std::string&, uint32_t style) override {
    journal.push_back("box " + text);
    // Answers as if the default button had been pressed, so a run with a box never waits.
    return platform::DefaultAnswer(style);
  }
};

// The information codes the listener writes down as numbers. Other codes are dropped, so a test's
// expected journal names just these and the two message codes.
constexpr int32_t kRunCodes[] = {kInfoBeforeInstall,      kInfoTreeInstalls,
                                 kInfoRebootNeeded,       kInfoBeforeReadFileInfo,
                                 kInfoAfterReadFileInfo,  kInfoInstallAborted,
                                 kInfoAfterInstallAborted, kInfoInstallFinished,
                                 kInfoAfterInstallFinished};

// A node of the tree: installs (and completes after a restart) into the journal, runs `action`
// when it installs, and as a listener writes the run's broadcasts and messages.
class TRunNode : public TInstallContainer {
  VANTRELL_CLASS(TRunNode, TInstallContainer)
 public:
  explicit TRunNode(TComponent* owner) : TInstallContainer(owner) {}
  int32_t RegisteredType() const override { return type; }
  void Install() override {
    // Written before the action runs, so a node whose action raises still shows that its
    // installation began.
    journal.push_back("install " + Name());
    if (action) action();
  }
  void CompleteAfterReboot() override { journal.push_back("complete " + Name()); }
  void InformationEvent(TInstallContainer*, int32_t code, TObject* parameter) override {
    // Nodes stay silent unless a test asks, otherwise one broadcast could appear once for each
    // node that receives it.
    if (!listens) return;
    if (code == kInfoShowMessage)
      journal.push_back("show " + static_cast<TMessageParameter*>(parameter)->Message);
    else if (code == kInfoHideMessage) {
      journal.push_back("hide");
      // Counts down to a single failure: with 2 the first removal leaves 1 and the second reaches
      // 0 and raises. Starting at 0 the count goes to -1 and below, so nothing is raised. The
      // journal entry is already written by then.
      if (--failOnHide == 0) throw IEInstall("The listener fails");
    }
    else if (std::find(std::begin(kRunCodes), std::end(kRunCodes), code) != std::end(kRunCodes))
      journal.push_back(std::to_string(code));
  }
  // Decides the step that installs the node: in these tests 4000 comes under INI files, 8000 under
  // shell links and 8500 under registry keys. A node left at 2000, such as the listener, is not
  // called by those steps.
  int32_t type = 2000;
  bool listens = false;
  int failOnHide = 0;  // the n-th removal of a message raises
  std::function<void()> action;
};
VANTRELL_REGISTER_CLASS(TRunNode);

// Serves "filelist.lst" from `list`; counts its fetches.
class TRunNetLocation : public TCustomNetLocation {
  VANTRELL_CLASS(TRunNetLocation, TCustomNetLocation)
 public:
  explicit TRunNetLocation(TComponent* owner) : TCustomNetLocation(owner) {}
  void Fetch(const std::string& remote, const std::string& local) override {
    journal.push_back("fetch " + remote);
    // The handle closes when this function returns, so the caller can then read the file.
    platform::UniqueHandle file(
        platform::CreateFile(local, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS));
    platform::DWORD written = 0;
    platform::WriteFile(file.Get(), list.data(), static_cast<platform::DWORD>(list.size()),
                        &written);
  }
  // Static, so a test can fill it before the form reader has made the object.
  static inline std::string list;
};
VANTRELL_REGISTER_CLASS(TRunNetLocation);

bool KeyExists(const std::string& key) {
  TvtrlRegistry reg;
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  return reg.KeyExists(key);
}

std::vector<std::string> RunOnceNames() {
  std::vector<std::string> names;
  for (const platform::RunOnceCommand& c : platform::PendingRunOnceCommands())
    names.push_back(c.name);
  return names;
}

class InstallRunTest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    journal.clear();
    TRunNetLocation::list.clear();
    SharedArchiveEngine().SetAbort(false);  // an earlier test may have cancelled it
    platform::SetUserInterface(std::make_unique<JournalUserInterface>());
    NewForm();
  }
  // A form of its own for each project (the nodes of the last one go with it).
  void NewForm() {
    // The old form has to go before the next project is read, since it owns the install component
    // and a process may hold just one. install_ and listener_ are left pointing at freed objects
    // until Load sets them again.
    if (form_) form_->Free();
    form_ = Create<TForm>(nullptr);
    form_->SetName("SetupForm");
  }
  void TearDown() override {
    if (form_) form_->Free();
    platform::SetUserInterface(nullptr);
    ResetInstallArguments();
    InstallRecordKey.clear();
    // A run changes RunClock and RaiseRegistrationErrors and does not put them back, as the first
    // test shows.
    RunClock = 0;
    RaiseRegistrationErrors = true;
    Application->OnException = nullptr;
    Application->Reset();
  }

  // The project read as the installation program reads its own: `objects` go before the
  // install component in the form, `body` into it.
  TInstall* Load(const std::vector<std::string>& arguments, const std::string& body = "",
                 const std::string& objects = "") {
    SetInstallArguments(arguments);
    StringToComponent("object SetupForm: TForm\r\n" + objects +
                          "  object Install1: TInstall\r\n" + body + "  end\r\nend\r\n",
                      form_);
    install_ = static_cast<TInstall*>(form_->FindComponent("Install1"));
    // Handlers and listener are attached once the read is over, so events fired during loading
    // stay out of the journal.
    JournalEvents();
    listener_ = Node("Listener", 2000);
    listener_->listens = true;
    install_->AddHelper(listener_);
    return install_;
  }
  TRunNode* Node(const std::string& name, int32_t type) {
    auto* node = Create<TRunNode>(form_);
    node->SetName(name);
    node->type = type;
    return node;
  }
  void JournalEvents() {
    auto note = [](const char* what) { return [what](TObject*) { journal.push_back(what); }; };
    install_->OnBeforeReadFileInfo = note("OnBeforeReadFileInfo");
    install_->OnAfterReadFileInfo = note("OnAfterReadFileInfo");
    install_->OnBeforeInstall = note("OnBeforeInstall");
    install_->OnAbortInstall = note("OnAbortInstall");
    install_->OnAfterAbortInstall = note("OnAfterAbortInstall");
    install_->OnFinishInstall = note("OnFinishInstall");
    install_->OnAfterFinishInstall = note("OnAfterFinishInstall");
    // The flag chooses the text, so a test looking for the plain entry also proves that aborted
    // was false.
    install_->OnInstallDone = [](TObject*, bool aborted) {
      journal.push_back(aborted ? "OnInstallDone aborted" : "OnInstallDone");
    };
  }
  // The run as the form's activation starts it inside the message loop: what escapes it goes to
  // the application's handler.
  void Run() {
    try {
      install_->Install();
    } catch (...) {
      // Called inside the catch block because no exception is passed along: the handler can only
      // take up the one being handled.
      Application->HandleException(Application);
    }
  }
  bool Journaled(const std::string& entry) const {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
  }

  TForm* form_ = nullptr;
  TInstall* install_ = nullptr;
  TRunNode* listener_ = nullptr;
};

TEST_F(InstallRunTest, AFinishedRunInItsOrder) {
  TRunNetLocation::list = EncodeRemoteFileList({});
  Load({"-sC:\\CD"}, "    NetLocation = Net\r\n",
       "  object Net: TRunNetLocation\r\n  end\r\n");  // DistributeType 0: nothing is fetched
  // The kinds are mixed here, yet the journal must show Desktop first and then both INI nodes
  // together in the order they were made: the kind decides the sequence, and creation order counts
  // only within a kind.
  Node("Ini1", 4000);
  Node("Desktop", 8000);
  Node("Ini2", 4000);
  Node("Key", 8500)->action = [] { EXPECT_TRUE(TheInstall()->Installing()); };
  Run();

  // Each step with work is framed by show and hide. A kind without nodes leaves no entry, and the
  // run's own events surround the steps from OnBeforeReadFileInfo to OnAfterFinishInstall.
  EXPECT_EQ(journal, (Journal{"OnBeforeReadFileInfo", "-984", "show Reading file information...",
                              "hide", "OnAfterReadFileInfo", "-983", "OnBeforeInstall", "-986",
                              "-980",
                              // the installer kinds after the tree, in their fixed order
                              "show Installing shell links...", "install Desktop", "hide",
                              "show Installing INI files...", "install Ini1", "install Ini2",
                              "hide", "show Installing registry keys...", "install Key", "hide",
                              "OnInstallDone", "OnFinishInstall", "-995", "-979",
                              "OnAfterFinishInstall"}));
  EXPECT_FALSE(install_->RunFailed());
  EXPECT_FALSE(install_->Installing());
  EXPECT_NE(RunClock, 0);
  EXPECT_FALSE(RaiseRegistrationErrors);
  // The variable keeps the key's path after the record itself has been removed, which is why the
  // next line can ask for it.
  EXPECT_FALSE(InstallRecordKey.empty());
  EXPECT_FALSE(KeyExists(InstallRecordKey));  // made by the run, gone at its end
  EXPECT_FALSE(KeyExists("\\SOFTWARE\\Vantrell\\Install"));
  EXPECT_TRUE(RunOnceNames().empty());
  EXPECT_TRUE(Application->Terminated());  // AutoRun

  // The file information is read once per component.
  journal.clear();
  // A second reading does nothing, without events or messages; SetInfoRead(false) makes it read
  // again, as a later test does.
  install_->ReadFileInformation();
  EXPECT_TRUE(journal.empty());
}

TEST_F(InstallRunTest, WithoutAutoRunTheApplicationGoesOnAndATerminationCanBeDeclined) {
  Load({"-sC:\\CD"}, "    AutoRun = False\r\n");
  Run();
  EXPECT_TRUE(Journaled("OnAfterFinishInstall"));
  EXPECT_FALSE(Application->Terminated());

  bool asked = false;
  install_->OnConfirmTerminate = [&](TObject*, bool& terminate) {
    asked = true;
    terminate = false;
  };
  // The run has ended without terminating, so this asks directly; a handler that sets its argument
  // to false keeps the application going.
  install_->ConfirmTerminate();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(InstallRunTest, ErrorsEndTheRunThroughTheApplicationsHandler) {
  const std::string kNoRecord =
      "The TInstall could not either write or read unfinished business from the registry";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void()> raise;  // raised by an installer kind; none: the run fails by itself
    std::string box;              // the one box shown; empty: none
    bool recordKept;
  };
  // The order of the rows matters, as they share one scratch machine: the third leaves a record
  // behind, so the row that needs none to exist has to come before it. The cancelled run shows no
  // box and ends without a record, whereas the failed one keeps its record.
  const Case cases[] = {
      {"no -s with the loading program", {}, nullptr, kNoLoadingProgramPath, false},
      {"-n without a record", {"-sC:\\CD", "-n"}, nullptr, kNoRecord, false},
      {"a failure keeps the record",
       {"-sC:\\CD"},
       [] {
         TheInstall()->AddUnfinished("IFlate", 0);
         throw IEInstall("The INI file cannot be written");
       },
       "The INI file cannot be written",
       true},
      {"the user cancels", {"-sC:\\CD"}, [] { throw EAIUserAbort(); }, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    // The row before ended with the application terminated; without the reset that would satisfy
    // the check for this row.
    Application->Reset();
    NewForm();
    Load(c.arguments);
    if (c.raise) Node("Ini", 4000)->action = c.raise;
    Run();

    EXPECT_TRUE(install_->RunFailed());
    EXPECT_FALSE(install_->Installing());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(Journaled("OnFinishInstall"));
    const auto aborted = std::find(journal.begin(), journal.end(), "OnAbortInstall");
    ASSERT_NE(aborted, journal.end());
    Journal tail(aborted, journal.end());
    // Fixes the end of the journal exactly: the box follows the abort events and nothing comes
    // after it.
    Journal expected{"OnAbortInstall", "-994", "-978", "OnAfterAbortInstall"};
    if (!c.box.empty()) expected.push_back("box " + c.box);
    EXPECT_EQ(tail, expected);
    // Rows without raise fail before the installer kinds and get no OnInstallDone; where a kind
    // raised, the event still arrives, with aborted false.
    EXPECT_EQ(Journaled("OnInstallDone"), c.raise != nullptr);  // also when the kinds raised
    EXPECT_EQ(!InstallRecordKey.empty() && KeyExists(InstallRecordKey), c.recordKept);
    EXPECT_TRUE(RunOnceNames().empty());  // a failed run registers no resume
  }
}

TEST_F(InstallRunTest, ErrorsOutsideARunAreShownAndErrorsWhileEndingOneSwallowed) {
  Load({"-sC:\\CD"});
  try {
    throw IEInstall("A setting was refused");
  } catch (...) {
    Application->HandleException(Application);
  }
  EXPECT_EQ(journal, Journal{"box A setting was refused"});
  EXPECT_FALSE(install_->RunFailed());

  journal.clear();
  install_->OnAbortInstall = [](TObject*) { throw IEInstall("The handler fails too"); };
  Node("Ini", 4000)->action = [] { throw IEInstall("First failure"); };
  // The node's error starts the abort, and OnAbortInstall then raises in turn. Neither error may
  // bring up a box, but the run must still count as failed and end the application.
  Run();
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                          [](const std::string& e) { return e.rfind("box ", 0) == 0; }),
            0);
  EXPECT_TRUE(install_->RunFailed());
  EXPECT_TRUE(Application->Terminated());
}

// Handlers that raise where a step ends (the message removed, OnInstallDone) end the run with
// their error like any other; nothing may take the program down with them.
TEST_F(InstallRunTest, AHandlerRaisingAtTheEndOfAStepEndsTheRunWithItsError) {
  struct Case {
    const char* name;
    int failOnHide;         // the listener's n-th "hide" raises
    bool installDoneRaises;
    bool kindRaises;        // the INI kind raises first
    const char* box;
  };
  // A run here removes two messages, first the one for the file information and then the one for
  // the INI files, so failOnHide picks the step. Where the kind fails first, the later error takes
  // its place.
  const Case cases[] = {
      {"after reading the file information", 1, false, false, "The listener fails"},
      {"after the INI files", 2, false, false, "The listener fails"},
      {"after the INI files, which failed", 2, false, true, "The listener fails"},
      {"OnInstallDone", 0, true, false, "OnInstallDone fails"},
      {"OnInstallDone after the INI files failed", 0, true, true, "OnInstallDone fails"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    Application->Reset();
    NewForm();
    Load({"-sC:\\CD"});
    listener_->failOnHide = c.failOnHide;
    if (c.installDoneRaises)
      install_->OnInstallDone = [](TObject*, bool) { throw IEInstall("OnInstallDone fails"); };
    TRunNode* ini = Node("Ini", 4000);
    if (c.kindRaises) ini->action = [] { throw IEInstall("The INI file cannot be written"); };
    Run();
    EXPECT_TRUE(install_->RunFailed());
    EXPECT_FALSE(install_->Installing());
    EXPECT_FALSE(Journaled("OnFinishInstall"));
    EXPECT_TRUE(Journaled(std::string("box ") + c.box));
    // One box even in the rows with two errors: the error of the INI node is replaced and not
    // shown as well.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& e) { return e.rfind("box ", 0) == 0; }),
              1);
  }
}

TEST_F(InstallRunTest, AnErrorHandledWhileTheTreeInstallsEndsTheRunThere) {
  Load({"-sC:\\CD"});
  // A message run while a node works (as the archive engine lets them run) fails.
  Node("Ini", 4000)->action = [] {
    // The message is queued and then run by ProcessMessages while the node is still installing, so
    // its error is handled in there and the node itself returns normally.
    Application->PostMessage([] { throw IEInstall("A message handler failed"); });
    Application->ProcessMessages();
  };
  Run();
  const auto done = std::find(journal.begin(), journal.end(), "OnAbortInstall");
  ASSERT_NE(done, journal.end());
  // The abort entries and the box precede "hide" because the error is dealt with while the step's
  // message is still up; the step then closes, and no OnFinishInstall follows.
  EXPECT_EQ(Journal(done, journal.end()),
            (Journal{"OnAbortInstall", "-994", "-978", "OnAfterAbortInstall",
                     "box A message handler failed", "hide", "OnInstallDone"}));
  EXPECT_TRUE(install_->RunFailed());
  EXPECT_TRUE(KeyExists(InstallRecordKey));  // kept, as after every failure
}

TEST_F(InstallRunTest, ARebootDeclinedEndsTheRunWithTheResumeRegistered) {
  Load({"-sC:\\CD"});
  Node("Link", 7000)->action = [] {
    TheInstall()->AddUnfinished("IFmain_exe", 0);
    TheInstall()->SetRebootNeeded(true);
  };
  install_->OnConfirmReboot = [](TObject*, bool& reboot) {
    journal.push_back("OnConfirmReboot");
    reboot = false;
  };
  Run();
  const auto done = std::find(journal.begin(), journal.end(), "OnInstallDone");
  ASSERT_NE(done, journal.end());
  // Nothing follows the question: the finishing events are left to the resume after the restart.
  EXPECT_EQ(Journal(done, journal.end()), (Journal{"OnInstallDone", "-987", "OnConfirmReboot"}));
  EXPECT_TRUE(install_->Installing());  // until the program ends
  EXPECT_FALSE(install_->RunFailed());
  EXPECT_TRUE(Application->Terminated());
  // Declining the restart must not lose the work: the list stays in the record and one resume
  // command is registered for the next start.
  EXPECT_TRUE(KeyExists(InstallRecordKey + "\\Unfinished"));
  EXPECT_EQ(RunOnceNames(), Journal{"VantrellUnfinished"});
  EXPECT_FALSE(platform::GetRebootRequest(nullptr));
}

TEST_F(InstallRunTest, ARebootIsAskedOfTheMachineOrReportedAsFailed) {
  const std::string kFailed = "Could not reboot windows. Please manually reboot windows.";
  struct Case {
    uint32_t platformId, major, minor;
    bool handler;  // OnRebootFailed assigned
    Journal expected;
    bool requested;
  };
  const Case cases[] = {
      {2, 5, 0, false, {}, true},                         // 2000
      {2, 3, 51, false, {"box " + kFailed}, false},       // NT 3.51: not tried
      {2, 3, 51, true, {"OnRebootFailed"}, false},        // the handler instead of the box
  };
  Load({"-sC:\\CD"});
  for (const Case& c : cases) {
    journal.clear();
    // The first row leaves a request behind that would otherwise count for the rows after it.
    platform::ClearRebootRequest();
    machine().SetWindowsVersion(c.platformId, c.major, c.minor);
    install_->OnRebootFailed = nullptr;
    if (c.handler) install_->OnRebootFailed = [](TObject*) { journal.push_back("OnRebootFailed"); };
    install_->RebootWindows();
    EXPECT_EQ(journal, c.expected) << c.major << "." << c.minor;
    EXPECT_EQ(platform::GetRebootRequest(nullptr), c.requested) << c.major << "." << c.minor;
  }
}

TEST_F(InstallRunTest, TheRemoteFileListGivesItsRecordsToTheFilesItNames) {
  // The first name differs from the component's in letter case only and must still match. 45000.5
  // has an exact binary form, so the date can be compared for equality.
  TRunNetLocation::list = EncodeRemoteFileList({{4096, 45000.5, "ifMAIN_exe", "2.1.0.7"},
                                                {77, 1.0, "Ghost", "9.9"}});
  Load({"-sC:\\CD"}, "    NetLocation = Net\r\n    DistributeType = 1\r\n",
       "  object Net: TRunNetLocation\r\n  end\r\n");
  auto* main = TCustomInstallFile::CreateInContainer(form_, install_, "C:\\Src\\main.exe");
  main->SetName("IFmain_exe");
  auto* other = TCustomInstallFile::CreateInContainer(form_, install_, "C:\\Src\\other.dll");
  other->SetName("IFother_dll");
  const std::string temp = machine().HostPath("C:\\WINDOWS\\TEMP");
  install_->ReadFileInformation();

  EXPECT_EQ(journal, (Journal{"OnBeforeReadFileInfo", "-984", "show Reading file information...",
                              "fetch filelist.lst", "hide", "OnAfterReadFileInfo", "-983"}));
  EXPECT_EQ(main->FileSize(), 4096);
  EXPECT_EQ(main->FileDate(), 45000.5);
  EXPECT_EQ(main->Version(), "2.1.0.7");
  EXPECT_EQ(other->FileSize(), 0);  // "Ghost" names no file and changes nothing
  EXPECT_EQ(other->Version(), "");
  EXPECT_TRUE(install_->InfoRead());
  EXPECT_TRUE(std::filesystem::is_empty(temp));  // the fetched list is gone

  // A list shorter than its count: the error names the fetched copy, which is gone as well, and
  // the form's cursor and the message are put back.
  std::string cut = EncodeRemoteFileList({{1, 1.0, "IFmain_exe", "1"}});
  // Drops the last 10 bytes while the count still promises one record, so the data ends too early.
  cut.resize(cut.size() - 10);
  TRunNetLocation::list = cut;
  // Without this the reading is skipped, as the first one succeeded.
  install_->SetInfoRead(false);
  form_->SetCursor(crArrow);
  journal.clear();
  try {
    install_->ReadFileInformation();
    ADD_FAILURE() << "a short list was read";
  } catch (const IEInstall& e) {
    // Compares the beginning only, since the name of the fetched copy after the folder is not
    // fixed.
    EXPECT_EQ(e.Message().rfind("Cannot read the remote list of files: C:\\WINDOWS\\TEMP\\", 0),
              0u)
        << e.Message();
  }
  EXPECT_EQ(journal.back(), "hide");
  EXPECT_EQ(form_->Cursor(), crArrow);
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST_F(InstallRunTest, ProgramsMarkedToRunStartWithTheirOwnParameters) {
  Load({"-sC:\\CD"});
  // A real program is copied into the place of each file, because the test has to see processes
  // start and what they were given.
  std::ifstream program(std::string(VANTRELL_BIN_DIR) + "/vantrell-testprog", std::ios::binary);
  std::stringstream bytes;
  bytes << program.rdbuf();
  const std::string log = machine().Directory() + "/started.log";
  machine().SetEnv("VANTRELL_TESTPROG_LOG", log);
  std::vector<TCustomInstallFile*> files;
  for (const char* name : {"first.exe", "second.exe", "declined.exe", "notes.txt"}) {
    auto* file =
        TCustomInstallFile::CreateInContainer(form_, install_, std::string("C:\\Src\\") + name);
    file->SetRunAfterInstall(std::string(name) != "notes.txt");
    machine().WriteFile(file->DestFilePath(), bytes.str());
    files.push_back(file);
  }
  files[0]->SetRunParameters("-x \"two words\"");
  install_->OnConfirmRunFile = [&](TObject*, TCustomInstallFile* file, bool& run) {
    journal.push_back("confirm " + file->DestFileName());
    run = file != files[2];
  };
  install_->RunProgramsAfterInstall();

  EXPECT_EQ(journal, (Journal{"confirm first.exe", "confirm second.exe", "confirm declined.exe"}));
  // Read as soon as the call returns, so this relies on the started programs having written their
  // lines by then.
  std::ifstream in(log);
  std::vector<std::string> started;
  // Keeps the argument count, the arguments and the show state. Character 4 is the digit behind
  // "arg[", so arg[0], the program itself, is left out.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("argc=", 0) == 0 || (line.rfind("arg[", 0) == 0 && line[4] != '0') ||
        line.rfind("show=", 0) == 0)
      started.push_back(line);
  // The quoted words arrive as one argument: -x and "two words" with the program itself make 3.
  // second.exe has no parameters, hence 1, and declined.exe adds no lines.
  EXPECT_EQ(started, (std::vector<std::string>{"argc=3", "arg[1]=-x", "arg[2]=two words",
                                               "show=1", "argc=1", "show=1"}));
}

}  // namespace
}  // namespace vantrell
