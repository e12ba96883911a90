// Installing one install file on a scratch machine: the overwrite decision, a destination in
// use, disks, registration of servers and type libraries, shared counts and uninstall entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/ComObj.h"
#include "framework/Forms.h"
#include "i18n/exceptions_Vantrell.h"
#include "model/InstallComponentLink.h"
#include "model/ModelTestSupport.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "paths/cmp_TPathSpecifier.h"
#include "platform/Com.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "platform/RegistryStore.h"
#include "platform/Restart.h"
#include "platform/UserInterface.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"
#include "support/TypeLibFixture.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "version/ImageFixtures.h"

namespace vantrell::testing {
namespace {

namespace fs = std::filesystem;
namespace pf = platform;

// The install component as the engine makes it, recording what the model asks of it.
class TTestInstallComponent : public TFileContainer, public IInstallComponent {
  VANTRELL_CLASS(TTestInstallComponent, TFileContainer)
 public:
  explicit TTestInstallComponent(TComponent* owner) : TFileContainer(owner) {
    // The model reaches the install component through this registration, so the destructor has to
    // take it back before the next test creates its own.
    RegisterInstallComponent(this);
  }
  ~TTestInstallComponent() override { UnregisterInstallComponent(this); }

  bool WantsOwnPathSpecifier() const override { return false; }
  TFileRelated* InstallNode() override { return this; }
  // The tests leave this at 0 except the one for net distribution, which sets 1.
  uint8_t DistributeType() const override { return distributeType; }
  bool Installing() const override { return false; }
  bool RebootNeeded() const override { return rebootNeeded; }
  void SetRebootNeeded(bool value) override { rebootNeeded = value; }
  void AddUnfinished(const std::string& name, int32_t kind) override {
    unfinished.push_back(name + ";" + std::to_string(kind));
  }
  std::string SourceDir() const override { return "C:\\Dist"; }
  TInstallSwitches Switches() const override { return {}; }
  std::string SwitchValue(TInstallSwitch) const override { return ""; }
  std::string ProductName() const override { return "Demo"; }

  // The control codes install files raise, in order.
  void DoInformationEventControl(TInstallContainer* sender, int32_t code, TObject* parameter) override {
    // Records only what install files send, so codes from the container itself do not disturb the
    // expected lists. The event goes on to the base class whether it was recorded or not.
    if (codes != nullptr && sender != nullptr && sender->Is<TCustomInstallFile>()) codes->push_back(code);
    inherited::DoInformationEventControl(sender, code, parameter);
  }

  // Not owned. InstallTest points it at its own vector, and without one nothing is recorded.
  std::vector<int32_t>* codes = nullptr;
  uint8_t distributeType = 0;
  bool rebootNeeded = false;
  std::vector<std::string> unfinished;
};

// Ends in the text ProductName returns. The leading backslash suits the registry helpers; the
// platform calls take a path without it, which is why some tests pass substr(1).
constexpr char kUninstallKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo";
constexpr char kSharedDlls[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr char kServerClassKey[] = "CLSID\\{6F1A2B3C-0D4E-4F50-8A61-72B3C4D5E6F7}";

std::string Uninstall(const std::string& sub) { return std::string(kUninstallKey) + "\\" + sub; }

// Reads from the host's file system, not from the scratch machine. A file that cannot be opened
// gives an empty string.
std::string HostText(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens the key if it exists and creates it otherwise. The tests use it before RegSetKeyReadOnly,
// which needs a key to act on.
void MakeKey(pf::HKEY root, const std::string& path) {
  pf::HKEY key = 0;
  ASSERT_EQ(pf::RegCreateKeyEx(root, path, pf::KEY_ALL_ACCESS, &key), 0);
  pf::RegCloseKey(key);
}

// A value the test server wrote below its class key, as raw bytes; "<no key>" before it ran.
std::string ServerValue(const std::string& name) {
  pf::HKEY key = 0;
  // A missing key and a missing value give different texts, so a test can tell a server that never
  // ran from one that wrote something else.
  if (pf::RegOpenKeyEx(pf::HKEY_CLASSES_ROOT, kServerClassKey, 0, pf::KEY_READ, &key) != 0) return "<no key>";
  std::string data;
  if (pf::RegQueryValueEx(key, name, nullptr, &data) != 0) data = "<no value>";
  pf::RegCloseKey(key);
  return data;
}

// Catches the framework's Exception and its subclasses. Anything else passes through and fails the
// test.
template <class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// Builds a form that owns one install component and the files added to it. A test adds its files,
// calls Pack to write them to C:\Dist\files.1, arranges the destination and then calls Install.
// Each step works on real scratch files and registry keys.
class InstallTest : public ScratchMachineTest {
 protected:
  InstallTest() {
    // These are globals that outlive a test. Without the reset, numbers, registration settings or
    // deferred files of an earlier test would show up in this one.
    UsedUniqueIDs.reset();
    UniqueIDsLoaded = false;
    RaiseRegistrationErrors = true;
    DeferredRegistrations->Clear();
    install_ = Create<TTestInstallComponent>(form_.get());
    install_->SetName("Install");
    install_->SetArchiveName("C:\\Dist\\files.1");
    install_->SetDirectory("C:\\App");
    install_->codes = &codes_;
  }
  ~InstallTest() override {
    // Members are destroyed in reverse order, so codes_ would go before form_. Releasing the form
    // here frees the component while the vector it points at still exists.
    form_.reset();
    RaiseRegistrationErrors = true;
  }

  TCustomInstallFile* AddFile(const std::string& source, const std::string& bytes) {
    machine().WriteFile(source, bytes);
    return TCustomInstallFile::CreateInContainer(form_.get(), install_, source);
  }
  // For real libraries and programs, which are built on the host. The folder has to be made first
  // because copy_file does not create it.
  TCustomInstallFile* AddHostFile(const std::string& source, const char* hostFile) {
    fs::create_directories(fs::path(machine().HostPath(source)).parent_path());
    fs::copy_file(hostFile, machine().HostPath(source), fs::copy_options::overwrite_existing);
    return TCustomInstallFile::CreateInContainer(form_.get(), install_, source);
  }
  void Pack() {
    install_->Compress(TCompressOptions{coForceNetFilesLocal});
    // Packing raises codes of its own. Dropping them leaves the lists in the tests with the
    // installation's codes only.
    codes_.clear();
  }
  // Action 2 installs from the archive; action 3, used in the copy test, takes the source file
  // directly.
  void Install() { install_->DoAction(2); }

  static std::string Read(const std::string& path, const std::string& name) {
    // The default text tells a missing entry from an empty one.
    return ReadRegistryString(rrLocalMachine, path, name, "<none>");
  }

  // The codes of the files, a run of status codes as one.
  std::vector<int32_t> FileCodes() const {
    std::vector<int32_t> codes;
    // The number of status codes depends on how many steps the transfer takes, so a run of equal
    // codes from 1008 to 1010 counts once: 1002, 1003, 1008, 1008, 1001 becomes 1002, 1003, 1008,
    // 1001. Repeats of other codes are kept.
    for (int32_t code : codes_)
      if (codes.empty() || codes.back() != code || code < 1008 || code > 1010) codes.push_back(code);
    return codes;
  }
  // Keeps a library file out of the system directory its registration flag sends it to.
  static void PlaceInApp(TCustomInstallFile* file) {
    file->SetSystemFile(sfNone);
    file->SetDestPathSpecifier(nullptr);
    file->SetDirectory("C:\\App");
  }

  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
  TTestInstallComponent* install_ = nullptr;
  std::vector<int32_t> codes_;
};

TEST_F(InstallTest, AFreshFileIsWrittenFinishedAndRecordedForUninstall) {
  TCustomInstallFile* file = AddFile("C:\\Src\\readme.txt", "hello");
  Pack();
  std::vector<std::string> events;
  // The handlers append to one list, so the comparison checks their order as well as that each ran
  // once.
  file->OnBeforeInstall = [&](TObject*) { events.push_back("before install"); };
  file->OnBeforeWrite = [&](TObject*) { events.push_back("before write"); };
  file->OnAfterInstall = [&](TObject*) { events.push_back("after install"); };
  Install();
  EXPECT_EQ(machine().ReadFile("C:\\App\\readme.txt"), "hello");
  EXPECT_EQ(events, (std::vector<std::string>{"before install", "before write", "after install"}));
  // This is the full sequence for a file that is written. The tests below in which the old file
  // stays expect 1016 in place of 1003 and the status code.
  EXPECT_EQ(FileCodes(), (std::vector<int32_t>{1002, 1003, 1008, 1001}));
  EXPECT_TRUE(file->Installed());
  EXPECT_FALSE(file->DestinationExists());
  EXPECT_FALSE(file->ReplaceAtReboot());
  EXPECT_EQ(Read(Uninstall("Files"), "File1"), "C:\\App\\readme.txt");
  EXPECT_EQ(Read(Uninstall("Files"), "Entries"), "1");
  // The action is back at 0 after the run, so the file does not look busy to a later one.
  EXPECT_EQ(file->CurrentAction(), 0);
  EXPECT_EQ(pf::OpenHandleCount(), 0u);
  EXPECT_EQ(pf::OpenRegistryKeyCount(), 0u);
}

// Within a run each folder is made once; a folder gone behind the run's back is made again for
// the next file, and one that cannot be made still fails the file with the engine's error.
TEST_F(InstallTest, ARunMakesEachFolderOnceAndAgainWhenItIsGone) {
  TCustomInstallFile* first = AddFile("C:\\Src\\a.txt", "first");
  TCustomInstallFile* second = AddFile("C:\\Src\\b.txt", "second");
  TCustomInstallFile* third = AddFile("C:\\Src\\c.txt", "third");
  Pack();
  // Stays open over the three installs, which makes them one run that shares its knowledge of the
  // folders made.
  pf::MadeFoldersScope run;
  first->Install();
  EXPECT_EQ(machine().ReadFile("C:\\App\\a.txt"), "first");
  fs::remove_all(machine().HostPath("C:\\App"));  // not through the platform layer: not noticed
  second->Install();
  EXPECT_EQ(machine().ReadFile("C:\\App\\b.txt"), "second");
  fs::remove_all(machine().HostPath("C:\\App"));
  // A file now has the folder's name, so making the folder again cannot succeed.
  machine().WriteFile("C:\\App", "a file where the folder was");
  const std::string message = MessageOf([&] { third->Install(); });
  // rfind with position 0 tests the start of the message only; the rest may add detail.
  EXPECT_EQ(message.rfind("Cannot create the file C:\\App\\c.txt", 0), 0u) << message;
  EXPECT_FALSE(third->Installed());
}

TEST_F(InstallTest, AnAbortBeforeTheDecisionSkipsTheFileAndOneWhileMakingRoomKeepsTheOldOne) {
  TCustomInstallFile* file = AddFile("C:\\Src\\readme.txt", "new");
  Pack();
  machine().WriteFile("C:\\App\\readme.txt", "old");
  // An abort here comes before the decision to overwrite. The file is skipped whole, and the list
  // lacks the 1001 that a finished file raises.
  file->OnBeforeInstall = [](TObject*) { Abort(); };
  Install();
  EXPECT_EQ(FileCodes(), (std::vector<int32_t>{1002, 1015}));
  EXPECT_FALSE(pf::FileExists("C:\\App\\readme.txt.1"));

  codes_.clear();
  file->OnBeforeInstall = nullptr;
  // This handler runs after the decision. An abort now keeps the old file, but the installation
  // goes on to finish the file and records it for uninstall.
  file->OnBeforeWrite = [](TObject*) { Abort(); };
  Install();
  EXPECT_EQ(machine().ReadFile("C:\\App\\readme.txt"), "old");
  EXPECT_EQ(FileCodes(), (std::vector<int32_t>{1002, 1016, 1001}));
  EXPECT_TRUE(file->Installed()) << "a file that is not written is still finished";
  EXPECT_EQ(Read(Uninstall("Files"), "File1"), "C:\\App\\readme.txt");
}

TEST_F(InstallTest, ANewerExistingServerIsKeptButCountedAndRegisteredAgain) {
  // The source is an older version of the server that is installed already.
  pf::VersionBlockSpec older;
  older.fileVersion = 0x0001000000000000ull;
  // Resource type 16 is the version resource of a Windows image. The packed file needs nothing
  // more, because it is compared and not written.
  TCustomInstallFile* file =
      AddFile("C:\\Src\\server.dll", PeWriter::Image({{16, "#1", pf::BuildVersionBlock(older)}}, false));
  file->SetRegisterActiveX(true);  // a shared file of the system directory from now on
  file->SetOverwriteType(TOverwriteType::owVersion);
  ASSERT_TRUE(file->SharedDLL());
  Pack();
  const std::string installed = GetSystemDir() + "\\server.dll";
  // Placed after Pack and directly in the system directory, as if another product had installed
  // the newer server.
  fs::copy_file(VANTRELL_TEST_SERVER, machine().HostPath(installed));
  const std::string bytes = machine().ReadFile(installed);
  // Run twice because the count and the registration must go on even though no byte is copied.
  for (int run = 1; run <= 2; ++run) {
    Install();
    EXPECT_EQ(machine().ReadFile(installed), bytes) << "the newer file stays";
    EXPECT_TRUE(file->DestinationExists());
    EXPECT_FALSE(file->WillCopy());
    EXPECT_EQ(ReadRegistryInteger(rrLocalMachine, kSharedDlls, installed, -1), run);
    // The server keeps its counter as four bytes with the lowest first, so run 2 reads as the byte
    // 2 and three zeros.
    EXPECT_EQ(ServerValue("Registrations"), std::string(1, static_cast<char>(run)) + std::string(3, '\0'));
  }
  EXPECT_EQ(ServerValue("Folder"), GetSystemDir()) << "registered in its own folder";
  EXPECT_EQ(Read(Uninstall("ActiveX"), "File1"), installed + ";0");
  // A second run adds an entry and does not replace the first, in step with the shared count that
  // also rose to 2.
  EXPECT_EQ(Read(Uninstall("ActiveX"), "File2"), installed + ";0");
  EXPECT_EQ(Read(Uninstall("ActiveX"), "Entries"), "2");
  EXPECT_EQ(pf::ComInitializeCount(), 0);
}

TEST_F(InstallTest, AskingNoKeepsTheOldFileAndStillFinishesIt) {
  TCustomInstallFile* file = AddFile("C:\\Src\\notes.txt", "new");
  file->SetOverwriteType(TOverwriteType::owAsk);
  Pack();
  machine().WriteFile("C:\\App\\notes.txt", "old");
  const std::string log = machine().Directory() + "/ui.log";
  machine().SetEnv("VANTRELL_UI_LOG", log);
  machine().SetEnv("VANTRELL_ANSWER", "no");
  // Both variables are set before the interface is reset to the default one, which then answers
  // "no" and writes its boxes to the log. The second reset drops it again after the run.
  pf::SetUserInterface(nullptr);
  Install();
  pf::SetUserInterface(nullptr);
  EXPECT_EQ(machine().ReadFile("C:\\App\\notes.txt"), "old");
  EXPECT_TRUE(file->Installed());
  EXPECT_EQ(FileCodes(), (std::vector<int32_t>{1002, 1016, 1001}));
  // The log lies on the host, outside the scratch machine's drives.
  const std::string boxes = HostText(log);
  EXPECT_NE(boxes.find("\"text\":\"Copy This File notes.txt?\""), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("MB_YESNO"), std::string::npos) << boxes;
}

TEST_F(InstallTest, ALibraryInUseIsWrittenBesideAndReplacedAtTheRestart) {
  TCustomInstallFile* file = AddHostFile("C:\\Src\\lib.dll", VANTRELL_TEST_SERVER);
  file->SetName("IFlib_dll");
  file->SetRegisterActiveX(true);
  // Without this the registration flag would send the library to the system directory, away from
  // the files prepared below.
  PlaceInApp(file);
  file->SetOverwriteType(TOverwriteType::owAlways);
  Pack();
  machine().WriteFile("C:\\App\\lib.dll", "old library");
  // Takes the first replacement name, so the installer has to go on to lib.2.
  machine().WriteFile("C:\\App\\lib.1", "an older replacement");
  // The open handle shares reading only, so the destination can neither be written nor replaced
  // while it lives. It must stay open until after Install.
  pf::UniqueHandle held(pf::CreateFile("C:\\App\\lib.dll", pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING));
  ASSERT_TRUE(held);
  Install();
  EXPECT_TRUE(file->ReplaceAtReboot());
  // The file's own destination name changes to the one written beside. A test that installs again
  // has to set it back.
  EXPECT_EQ(file->DestFileName(), "lib.2");
  EXPECT_EQ(machine().ReadFile("C:\\App\\lib.2"), machine().ReadFile("C:\\Src\\lib.dll"));
  EXPECT_EQ(machine().ReadFile("C:\\App\\lib.dll"), "old library");
  EXPECT_TRUE(install_->rebootNeeded);
  // Kind 0 stands behind the component's name, so the file can be finished after the restart. The
  // batch file in a later test is listed with kind 1.
  EXPECT_EQ(install_->unfinished, (std::vector<std::string>{"IFlib_dll;0"}));
  const std::vector<pf::DelayedMove> moves = pf::PendingDelayedMoves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].source, "C:\\App\\lib.2");
  EXPECT_EQ(moves[0].target, "C:\\App\\lib.dll");
  EXPECT_TRUE(moves[0].replaceExisting);
  EXPECT_EQ(ServerValue(""), "<no key>") << "registered only after the restart";
  // Recorded under the name it has after the restart, not under lib.2, which is gone then.
  EXPECT_EQ(Read(Uninstall("ActiveX"), "File1"), "C:\\App\\lib.dll;0");
}

TEST_F(InstallTest, WindowsNinetyEightGetsTheRenameEntryOfWininit) {
  // Platform 1 with version 4.10 is Windows 98, which has no delayed moves; pending renames are
  // kept in wininit.ini instead.
  machine().SetWindowsVersion(1, 4, 10);
  TCustomInstallFile* file = AddFile("C:\\Src\\data.dat", "new data");
  Pack();
  machine().WriteFile("C:\\App\\data.dat", "old data");
  pf::UniqueHandle held(pf::CreateFile("C:\\App\\data.dat", pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING));
  Install();
  EXPECT_EQ(file->DestFileName(), "data.1");
  const std::vector<pf::WininitRename> renames = pf::ReadWininitRenames();
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].target, "C:\\App\\data.dat");
  EXPECT_EQ(renames[0].source, "C:\\App\\data.1");
  // Only one of the two mechanisms may be used, or the restart would try the same move twice.
  EXPECT_TRUE(pf::PendingDelayedMoves().empty());
  EXPECT_TRUE(install_->rebootNeeded);
  // As with the delayed move, the entry names the final file and not data.1.
  EXPECT_EQ(Read(Uninstall("Files"), "File1"), "C:\\App\\data.dat");
}

TEST_F(InstallTest, ARefusedDelayedMoveFallsBackToABatchFileRunOnce) {
  TCustomInstallFile* file = AddFile("C:\\Src\\data.dat", "new data");
  Pack();
  machine().WriteFile("C:\\App\\data.dat", "old data");
  pf::UniqueHandle held(pf::CreateFile("C:\\App\\data.dat", pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING));
  MakeKey(pf::HKEY_LOCAL_MACHINE, pf::kSessionManagerKey);
  // Delayed moves are kept under this key. Making it read-only lets the request fail while the
  // rest of the registry still works.
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_LOCAL_MACHINE, pf::kSessionManagerKey, true), 0);
  Install();
  ASSERT_EQ(install_->unfinished.size(), 2u);
  // An entry is the name, a semicolon and a one-digit kind, so cutting two characters leaves the
  // path of the batch file.
  const std::string batch = install_->unfinished[0].substr(0, install_->unfinished[0].size() - 2);
  EXPECT_EQ(install_->unfinished[0].substr(batch.size()), ";1");
  EXPECT_EQ(pf::ExtractFileExt(batch), ".bat");
  // The old file has to be erased before the move, since the new one takes its name.
  EXPECT_EQ(machine().ReadFile(batch), "erase C:\\App\\data.dat\r\nmove C:\\App\\data.1 C:\\App\\data.dat\r\n");
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, std::string("\\") + pf::kRunOnceKey, "VantrellBatFile", ""), batch);

  // Without a run-once entry nothing would do the move: that is an error.
  held.Reset();
  // The first run left data.1 as the destination name. Setting it back, with the old file free to
  // be written, restores the start for the second run.
  file->SetDestFileName("data.dat");
  machine().WriteFile("C:\\App\\data.dat", "old data");
  held.Reset(pf::CreateFile("C:\\App\\data.dat", pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING));
  MakeKey(pf::HKEY_CURRENT_USER, pf::kRunOnceKey);
  // With this key refused as well, both ways of replacing the file later are closed.
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_CURRENT_USER, pf::kRunOnceKey, true), 0);
  file->SetName("IFdata");
  EXPECT_EQ(MessageOf([&] { Install(); }),
            "IFdata cannot register a routine in the register to move the files after the computer is reboot");
}

TEST_F(InstallTest, ATypeLibraryIsRegisteredByItsSourceNameWhateverItsDestinationName) {
  TypeLibShape shape;
  // Only the folder of this path should arrive under HELPDIR, with its closing backslash:
  // C:\Help\demo.hlp gives C:\Help\.
  shape.helpFile = "C:\\Help\\demo.hlp";
  TCustomInstallFile* file = AddFile("C:\\Src\\demo.tlb", BuildTypeLibImage(shape));
  file->SetRegisterActiveX(true);
  // The destination has no type library extension, so registration can succeed only if the kind is
  // taken from the source name.
  file->SetDestFileName("demo.dat");
  Pack();
  Install();
  const std::string path = GetSystemDir() + "\\demo.dat";
  const std::string key = "\\TypeLib\\{12345678-9ABC-DEF0-8011-223344556677}\\1.0";
  EXPECT_EQ(ReadRegistryString(rrClassesRoot, key + "\\0\\win32", "", "<none>"), path);
  EXPECT_EQ(ReadRegistryString(rrClassesRoot, key + "\\HELPDIR", "", "<none>"), "C:\\Help\\");

  // A damaged library raises the platform's COM error with the reader's code.
  machine().WriteFile("C:\\Src\\demo.tlb", BuildTypeLibImage(shape).substr(0, 200));
  // Installation reads from the archive, so the damaged source has to be packed again before it
  // can have an effect.
  Pack();
  try {
    Install();
    // Needed because an install that throws nothing would skip the catch block and let the test
    // pass.
    ADD_FAILURE() << "nothing raised";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), pf::TYPE_E_INVDATAREAD);
  }
}

TEST_F(InstallTest, ServerRegistrationFailuresSayWhy) {
  // The three cases fail at successive steps: loading the library, finding its entry point and
  // running it. The numbers are the Windows codes 193, not a valid image, and 127, procedure not
  // found, and the HRESULT 0x8000FFFF in signed decimal.
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"not a library", "just text",
       "Could not register the ActiveX component, C:\\App\\srv.dll, because the LoadLibrary(C:\\App\\srv.dll) "
       "procedure returned a value of 0. The file component is IFsrv. The following value is the value of the "
       "GetLastError function: 193"},
      {"no entry point", HostText(VANTRELL_TEST_SERVER_NO_ENTRY),
       "Could not register the ActiveX component, C:\\App\\srv.dll, because the DllRegisterServer function "
       "could not be found. The file component is IFsrv. The following value is the value of the GetLastError "
       "function: 127"},
      {"failing entry point", HostText(VANTRELL_TEST_SERVER_FAILING),
       "Could not register the ActiveX component, C:\\App\\srv.dll, because the DllRegisterServer function "
       "returned a value of -2147418113. The file component is IFsrv"},
  };
  // The source may be empty because this test never packs. RegisterServer works on the file at the
  // destination, which each case writes there itself.
  TCustomInstallFile* file = AddFile("C:\\Src\\srv.dll", "");
  file->SetName("IFsrv");
  file->SetRegisterActiveX(true);
  PlaceInApp(file);
  for (const Case& c : cases) {
    machine().WriteFile("C:\\App\\srv.dll", c.bytes);
    EXPECT_EQ(MessageOf([&] { file->RegisterServer(); }), c.expected) << c.what;
  }
  // Failing has to undo the same things as succeeding: the loaded library, the COM initialisation
  // and the current directory.
  EXPECT_EQ(pf::OpenHandleCount(), 0u) << "every library unloaded";
  EXPECT_EQ(pf::ComInitializeCount(), 0);
  EXPECT_EQ(pf::GetCurrentDirectory(), "C:\\") << "the directory is restored";
  // Without a file at the destination the call stops earlier, with a different message that does
  // not mention loading.
  pf::DeleteFile("C:\\App\\srv.dll");
  EXPECT_EQ(MessageOf([&] { file->RegisterServer(); }),
            "Cannot compress,copy, or install the following file because it's destination directory is blank. "
            "File is :IFsrv");
}

TEST_F(InstallTest, AFailedRegistrationDuringARunIsDeferredAndSucceedsOnceTheCauseIsGone) {
  TCustomInstallFile* file = AddHostFile("C:\\Src\\server.ocx", VANTRELL_TEST_SERVER);
  // The .ocx extension alone turned registration on; the test does not set it.
  ASSERT_TRUE(file->RegisterActiveX());
  Pack();
  MakeKey(pf::HKEY_CLASSES_ROOT, "CLSID");
  // The server cannot create its class key below a read-only CLSID, so its registration fails
  // while the file itself installs.
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_CLASSES_ROOT, "CLSID", true), 0);
  // With errors off, a failed registration puts the file on the deferred list and the run goes on.
  RaiseRegistrationErrors = false;
  Install();
  EXPECT_TRUE(file->Installed());
  ASSERT_EQ(DeferredRegistrations->Count(), 1);
  EXPECT_EQ(DeferredRegistrations->Items(0), file);
  Install();
  EXPECT_EQ(DeferredRegistrations->Count(), 1) << "listed once";

  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_CLASSES_ROOT, "CLSID", false), 0);
  // The retry goes through the list entry, as a caller would do once the run is over.
  DeferredRegistrations->Items(0)->RegisterServer();
  EXPECT_EQ(ServerValue("Folder"), GetSystemDir());

  // While errors are raised, the same failure ends the installation; a destroyed file leaves the
  // list.
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_CLASSES_ROOT, kServerClassKey, true), 0);
  RaiseRegistrationErrors = true;
  const std::string message = MessageOf([&] { Install(); });
  // This is 0x80040201 in signed decimal, the self-registration code for classes that could not be
  // registered.
  EXPECT_NE(message.find("returned a value of -2147220991"), std::string::npos) << message;
  // The list holds pointers it does not own, so a destroyed file has to take itself off it.
  file->Free();
  EXPECT_EQ(DeferredRegistrations->Count(), 0);
}

TEST_F(InstallTest, AProgramServerRegistersHiddenWithRegServer) {
  // The program is large; storing it keeps the test quick.
  struct StoredOnly {
    // The engine is shared by the tests. Restoring the level in a destructor covers a test that
    // ends early too.
    StoredOnly() { SharedArchiveEngine().SetCompressionLevel(TCompressionLevel::colNone); }
    ~StoredOnly() { SharedArchiveEngine().SetCompressionLevel(TCompressionLevel::colMax); }
  } storedOnly;
  TCustomInstallFile* file = AddHostFile("C:\\Src\\server.exe", (std::string(VANTRELL_BIN_DIR) + "/vantrell-test-regserver").c_str());
  file->SetRegisterActiveX(true);
  Pack();
  Install();
  const std::string installed = GetSystemDir() + "\\server.exe";
  const std::string key = "\\CLSID\\{0B5C7D2E-3F41-4A62-9B73-84C5D6E7F809}";
  EXPECT_EQ(ReadRegistryString(rrClassesRoot, key + "\\LocalServer32", "", "<none>"), installed);
  EXPECT_EQ(ReadRegistryString(rrClassesRoot, key, "Folder", "<none>"), GetSystemDir());
  // The number after the semicolon is 1 for a program and 0 for a library, so the uninstaller can
  // tell how to unregister it.
  EXPECT_EQ(Read(Uninstall("ActiveX"), "File1"), installed + ";1");
}

TEST_F(InstallTest, UninstallEntriesCountOnAndMoveToTheNextFilesKey) {
  TCustomInstallFile* file = AddFile("C:\\Src\\a.txt", "a");
  Pack();
  // A count that is not a number makes the writer leave this key alone and try the next. There, 4
  // entries lead to File5 and a count of 5.
  WriteRegistryString(rrLocalMachine, Uninstall("Files"), "Entries", "many");
  WriteRegistryString(rrLocalMachine, Uninstall("Files1"), "Entries", "4");
  file->WriteUninstallEntries(kUninstallKey);
  EXPECT_EQ(Read(Uninstall("Files1"), "File5"), "C:\\App\\a.txt");
  EXPECT_EQ(Read(Uninstall("Files1"), "Entries"), "5");
  EXPECT_EQ(Read(Uninstall("Files"), "Entries"), "many");

  // A registry that takes no entry at all: the keys tried are bounded and the error stands.
  MakeKey(pf::HKEY_LOCAL_MACHINE, std::string(kUninstallKey).substr(1));
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_LOCAL_MACHINE, std::string(kUninstallKey).substr(1) + "\\Files1", true), 0);
  // With the parent read-only no further FilesN key can be created, and the existing Files1
  // refuses values. The search has to end with the error and not go on for ever.
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_LOCAL_MACHINE, std::string(kUninstallKey).substr(1), true), 0);
  EXPECT_THROW(file->WriteUninstallEntries(kUninstallKey), EIRCannotWriteValue);
  // Opened again because the next step has to create the ActiveX key below it.
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_LOCAL_MACHINE, std::string(kUninstallKey).substr(1), false), 0);

  // ActiveX entries need a number.
  file->SetRegisterActiveX(true);
  WriteRegistryString(rrLocalMachine, Uninstall("ActiveX"), "Entries", "x");
  // Here a bad count is an error, unlike in the Files keys, where the writer moves on.
  EXPECT_THROW(file->WriteUninstallEntries(kUninstallKey), EConvertError);
}

TEST_F(InstallTest, HelpFilesAndSharedCounts) {
  TCustomInstallFile* file = AddFile("C:\\Src\\guide.hlp", "help");
  ASSERT_TRUE(file->HelpFile());
  file->SetSharedDLL(true);
  Pack();
  Install();
  // The second run raises the shared count to 2, while the help entry is simply written again with
  // the same folder.
  Install();
  // The value is named after the help file in capitals and holds its folder, not its full path.
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\Help", "GUIDE.HLP", ""), "C:\\App");
  EXPECT_EQ(ReadRegistryInteger(rrLocalMachine, kSharedDlls, "C:\\App\\guide.hlp", -1), 2);

  MakeKey(pf::HKEY_LOCAL_MACHINE, std::string(kSharedDlls).substr(1));
  ASSERT_EQ(pf::RegSetKeyReadOnly(pf::HKEY_LOCAL_MACHINE, std::string(kSharedDlls).substr(1), true), 0);
  file->SetName("IFguide");
  // 5 is the Windows code for access denied, which the read-only key causes.
  EXPECT_EQ(MessageOf([&] { file->IncrementSharedDLLCount(); }),
            "Could not open the key SharedDLLs key in the registry. File component IFguide. GetLastError return: 5");
}

TEST_F(InstallTest, AfterTheRestartTheFileIsRegisteredAndGetsItsAttributes) {
  TCustomInstallFile* file = AddHostFile("C:\\Src\\server.ocx", VANTRELL_TEST_SERVER);
  // Both attributes are set before packing, so they are stored with the file.
  file->SetAttributes(TFileAttributeSet{atReadOnly, atHidden});
  Pack();
  Install();
  const std::string installed = GetSystemDir() + "\\server.ocx";
  ASSERT_TRUE(pf::FileExists(installed));
  // Called right after an ordinary install, which shows that the call registers and sets
  // attributes without a pending move.
  file->CompleteAfterReboot();
  EXPECT_EQ(ServerValue("Folder"), GetSystemDir());
  EXPECT_EQ(pf::GetFileAttributes(installed), pf::FILE_ATTRIBUTE_READONLY | pf::FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(InstallTest, ANetDistributionFetchesTheContainersArchiveOnceAndInstallsFromIt) {
  TCustomInstallFile* file = AddFile("C:\\Src\\readme.txt", "from the net");
  Pack();
  // The archive is served as Install.1, after the component's name, although it was packed as
  // files.1. Deleting the local one leaves the net as the only source.
  machine().WriteFile("C:\\Served\\Install.1", machine().ReadFile("C:\\Dist\\files.1"));
  ASSERT_TRUE(pf::DeleteFile("C:\\Dist\\files.1"));
  InstallRecordKey = "\\SOFTWARE\\Vantrell\\Install\\Test";
  // The record key is a global. The guard clears it even if an assertion leaves the test early.
  struct ForgetRecord {
    ~ForgetRecord() { InstallRecordKey.clear(); }
  } forgetRecord;
  auto* location = Create<TCopyNetLocation>(form_.get());
  location->SetName("Net");
  location->LoginInformation()->SetRemoteDirectory("dist");
  install_->SetNetLocation(location);
  // Distribution type 1 makes the installation fetch its archive through the net location.
  install_->distributeType = 1;
  Install();
  EXPECT_EQ(machine().ReadFile("C:\\App\\readme.txt"), "from the net");
  EXPECT_EQ(location->fetched, (std::vector<std::string>{"Install.1"}));
  EXPECT_TRUE(file->Installed());
  Install();
  EXPECT_EQ(location->fetches, 1) << "the fetched copy is remembered";
}

TEST_F(InstallTest, CopyingTakesTheSourceStraightToTheDestination) {
  TCustomInstallFile* file = AddFile("C:\\Src\\plain.txt", "plain");
  std::vector<std::string> events;
  file->OnBeforeCopy = [&](TObject*) { events.push_back("before"); };
  file->OnAfterCopy = [&](TObject*) { events.push_back("after"); };
  // There is no Pack before this, so the bytes can come only from the source file. Copying raises
  // its own codes: 1006 and 1007 stand where installing has 1002 and 1001.
  install_->DoAction(3);
  EXPECT_EQ(machine().ReadFile("C:\\App\\plain.txt"), "plain");
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(FileCodes(), (std::vector<int32_t>{1006, 1010, 1007}));
  EXPECT_EQ(file->CurrentAction(), 0);
}

// Installs the same packed library again and again with one platform call failing each time. The
// archive is written once in the constructor, so the faults hit the installation only.
class InstallFaultTest : public InstallTest {
 protected:
  InstallFaultTest() {
    file_ = AddHostFile("C:\\Src\\server.ocx", VANTRELL_TEST_SERVER);
    file_->SetName("IFserver");
    PlaceInApp(file_);
    Pack();
    source_ = machine().ReadFile("C:\\Src\\server.ocx");
  }
  // Back to a machine where the file was never installed.
  void Reset() {
    // Faults go first, or one still waiting could hit the cleaning up. The file and the three keys
    // are what a finished installation leaves behind.
    pf::ClearFaults();
    pf::DeleteFile(kInstalled);
    DeleteRegistryTree(rrLocalMachine, kUninstallKey);
    DeleteRegistryTree(rrLocalMachine, kSharedDlls);
    DeleteRegistryTree(rrClassesRoot, std::string("\\") + kServerClassKey);
  }
  // What a failed installation may leave: no destination that looks complete unless it is the
  // whole file, and no count or entry for a file that was not written.
  void ExpectCleanFailure(std::string context) {
    context += " (" + lastMessage_ + ")";
    EXPECT_EQ(pf::OpenHandleCount(), 0u) << context;
    EXPECT_EQ(pf::OpenRegistryKeyCount(), 0u) << context;
    EXPECT_EQ(pf::ComInitializeCount(), 0) << context;
    // Whole means equal to the source byte for byte. A failure after the last write may leave such
    // a file, which is why the checks below depend on it.
    const bool whole = pf::FileExists(kInstalled) && machine().ReadFile(kInstalled) == source_;
    if (pf::FileExists(kInstalled)) {
      EXPECT_TRUE(whole) << context << ": a partial destination";
    }
    // For a whole file the count and the entry may or may not have been reached, so nothing is
    // asserted. Without one, neither may exist.
    if (!whole) {
      EXPECT_EQ(ReadRegistryInteger(rrLocalMachine, kSharedDlls, kInstalled, -1), -1) << context;
      EXPECT_EQ(Read(Uninstall("ActiveX"), "Entries"), "<none>") << context;
    }
  }

  static constexpr char kInstalled[] = "C:\\App\\server.ocx";
  TCustomInstallFile* file_ = nullptr;
  std::string source_;
  std::string lastMessage_;
};

TEST_F(InstallFaultTest, EveryFailingCallEndsWithAnErrorAndLeavesNothingHalfDone) {
  using pf::FaultKind;
  const FaultKind kinds[] = {FaultKind::kOpen,   FaultKind::kRead,          FaultKind::kWrite,
                             FaultKind::kSeek,   FaultKind::kClose,         FaultKind::kRename,
                             FaultKind::kDelete, FaultKind::kCreateDirectory, FaultKind::kSetAttributes,
                             FaultKind::kSetTime, FaultKind::kStat,         FaultKind::kRegistryCommit};
  for (FaultKind kind : kinds) {
    SCOPED_TRACE(pf::FaultKindName(kind));
    int failures = 0;
    int fired = 0;
    bool raised = false;
    // Each round lets a later call of this kind fail, until a round passes with no fault fired.
    // kAllowed accepts a kind that the installation does not call.
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
        kind, kind == FaultKind::kWrite ? pf::ERROR_DISK_FULL : pf::ERROR_ACCESS_DENIED, 400,
        [&](int) {
          // Set back in each round, since the check must not see the result of the round before.
          raised = false;
          try {
            Install();
          } catch (const Exception& e) {
            raised = true;
            lastMessage_ = e.Message();
          }
        },
        [&](int n, bool faultFired) {
          const std::string context =
              std::string(pf::FaultKindName(kind)) + " call " + std::to_string(n);
          // No fault was met, so this round has to be a plain success with the whole file in
          // place.
          if (!faultFired) {
            EXPECT_FALSE(raised) << context;
            EXPECT_TRUE(machine().ReadFile(kInstalled) == source_) << context;
          } else {
            if (raised) ++failures;
            // A fault may pass without an exception. The state is then checked just as strictly,
            // and this text says so in the failure output.
            if (!raised) lastMessage_ = "nothing raised";
            ExpectCleanFailure(context);
          }
          // The next round must start without the file, or the overwrite decision would change
          // which calls are made.
          Reset();
        },
        &fired, -1, testing::NeverCalled::kAllowed));
    // Some calls may fail without harm (a close, a date comparison that counts as undecided);
    // most kinds must stop an installation somewhere.
    if (kind == FaultKind::kWrite || kind == FaultKind::kRegistryCommit || kind == FaultKind::kOpen) {
      EXPECT_GT(failures, 0) << pf::FaultKindName(kind);
    }
  }
}

// Each bad situation ends with its error, leaves no destination that looks complete and counts
// the file nowhere.
struct BadCase {
  const char* name;
  // Runs between Pack and Install, so it can damage the archive as well as the destination.
  std::function<void(ScratchMachine&, TTestInstallComponent*)> arrange;
  std::string expected;  // the start of the message
  // Lifts only the check on the destination file. The count and the uninstall entry must be
  // missing in each case.
  bool writtenFirst = false;  // the failure comes after the file was written whole
};

const BadCase kBadCases[] = {
    {"FolderCannotBeMade", [](ScratchMachine& m, TTestInstallComponent*) { m.WriteFile("C:\\App", "a file"); },
     "Cannot create the file C:\\App\\data.bin"},
    {"FullDrive",
     [](ScratchMachine& m, TTestInstallComponent* install) {
       fs::create_directories(m.Directory() + "/drives/d");
       // Drive D holds 20000 bytes and the file has 30000, so the space runs out in any event.
       m.WriteMachineIni("[Drives]\nC=drives/c\nD=drives/d\nZ=/\n[Capacity]\nD=20000\n");
       install->SetDirectory("D:\\App");
     },
     EvcDiskFull::kMessage},
    {"ReadOnlyDestination",
     [](ScratchMachine& m, TTestInstallComponent*) {
       m.WriteFile("C:\\App\\data.bin", "old");
       pf::SetFileAttributes("C:\\App\\data.bin", pf::FILE_ATTRIBUTE_READONLY);
     },
     "Cannot create the file C:\\App\\data.bin"},
    {"MissingArchive", [](ScratchMachine&, TTestInstallComponent*) { pf::DeleteFile("C:\\Dist\\files.1"); },
     "Cannot open the compressed file C:\\Dist\\files.1"},
    {"DamagedMember",
     [](ScratchMachine& m, TTestInstallComponent*) {
       std::string archive = m.ReadFile("C:\\Dist\\files.1");
       // Overwrites 10000 bytes that begin 20000 before the end. With about 30000 bytes of stored
       // noise the range lies inside the member's data, clear of the archive's start and end.
       for (size_t i = archive.size() - 20000; i < archive.size() - 10000; ++i) archive[i] = 'x';
       m.WriteFile("C:\\Dist\\files.1", archive);
     },
     ""},
    {"RegistryRefusesTheCount",
     [](ScratchMachine&, TTestInstallComponent*) {
       MakeKey(pf::HKEY_LOCAL_MACHINE, std::string(kSharedDlls).substr(1));
       pf::RegSetKeyReadOnly(pf::HKEY_LOCAL_MACHINE, std::string(kSharedDlls).substr(1), true);
     },
     "Could not open the key SharedDLLs key in the registry. File component IFdata. GetLastError return: 5",
     true},
};

class BadInstallTest : public InstallTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInstallTest, EndsWithItsErrorAndCountsNothing) {
  // Noise from a fixed seed is the same in each run and hardly compresses, so the archive stays
  // about as large as the file. The product wraps at 32 bits and its top byte is taken: 99 leads
  // to 1873839200, which gives 111.
  std::string bytes(30000, '\0');
  uint32_t x = 99;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  TCustomInstallFile* file = AddFile("C:\\Src\\data.bin", bytes);
  file->SetName("IFdata");
  file->SetSharedDLL(true);
  Pack();
  GetParam().arrange(machine(), install_);
  const std::string message = MessageOf([&] { Install(); });
  EXPECT_NE(message, "(nothing raised)");
  // Only the start is compared, because messages may go on with details.
  EXPECT_EQ(message.substr(0, GetParam().expected.size()), GetParam().expected) << message;
  // Asked from the component because the full-drive case moves the destination to D:\App.
  const std::string installed = install_->DestinationDirectory() + "\\data.bin";
  if (!GetParam().writtenFirst) {
    // A file of full length would look complete. An older or cut-off one is shorter and allowed
    // here.
    EXPECT_FALSE(pf::FileExists(installed) && pf::FileSize(installed) == static_cast<int64_t>(bytes.size()));
  }
  EXPECT_EQ(ReadRegistryInteger(rrLocalMachine, kSharedDlls, installed, -1), -1);
  EXPECT_EQ(Read(Uninstall("Files"), "Entries"), "<none>");
  EXPECT_EQ(pf::OpenHandleCount(), 0u);
}

// The case names become part of the test names, so they may contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, BadInstallTest, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Answers the disk prompts of the machine's boxes, putting the asked disk into the floppy drive
// as a user would; other boxes get their default button.
class DiskSwapper : public pf::UserInterface {
 public:
  // The list belongs to the caller and has to outlive this object; the fixture's destructor sees
  // to that.
  explicit DiskSwapper(std::vector<std::string>* boxes, int answer = pf::IDOK) : boxes_(boxes), answer_(answer) {}
  int MessageBox(const std::string& text, const std::string&, uint32_t style) override {
    boxes_->push_back(text);
    const std::string prompt = "Please insert disk #";
    // A box that is not a disk prompt is still recorded, so an unexpected one fails the comparison
    // in the test.
    if (text.compare(0, prompt.size(), prompt) != 0) return pf::DefaultAnswer(style);
    // The number follows the prompt text: "Please insert disk #2" inserts disk 2. With any other
    // answer the drive stays as it was.
    if (answer_ == pf::IDOK) pf::CurrentMachine().InsertDisk(std::stoi(text.substr(prompt.size())));
    return answer_;
  }

 private:
  std::vector<std::string>* boxes_;
  int answer_;
};

class DiskInstallTest : public InstallTest {
 protected:
  // A file of 30000 bytes that do not compress, packed and spread over two floppy disks of 20000
  // bytes each; disk 1 is in the drive.
  DiskInstallTest() {
    // A is a floppy drive limited to 20000 bytes, so 30000 incompressible bytes need a second
    // disk.
    machine().WriteMachineIni("[Drives]\nA=floppy\nC=drives/c\nZ=/\n[Capacity]\nA=20000\n");
    std::string bytes(30000, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    file_ = AddFile("C:\\Src\\big.bin", bytes);
    Pack();
    pf::Machine& m = pf::CurrentMachine();
    m.InsertDisk(1);
    TVtrlCompress engine(nullptr);
    // While the archive is being spread, this handler changes the disks, so no prompt appears
    // before the test begins.
    engine.OnNewDisk = [&](TVtrlCompress*, int32_t n, std::string&) { m.InsertDisk(n); };
    engine.SetCompressedFile("C:\\Dist\\files.1");
    engine.CopyToDisks("A:\\", "files.1");
    // Checks that the second part exists under the next number, then puts disk 1 back, which is
    // where an installation starts.
    m.InsertDisk(2);
    EXPECT_TRUE(pf::FileExists("A:\\files.2"));
    m.InsertDisk(1);
    // From here on the component reads the copy on the floppies and not the archive on C.
    install_->SetArchiveName("A:\\files.1");
  }
  // Releases the swapper, which points at boxes_, before the members are destroyed.
  ~DiskInstallTest() override { pf::SetUserInterface(nullptr); }

  TCustomInstallFile* file_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(DiskInstallTest, TheSecondDiskIsAskedForOnceAndTheFileArrivesWhole) {
  pf::SetUserInterface(std::make_unique<DiskSwapper>(&boxes_));
  Install();
  // Exactly one box: disk 1 is in the drive already and disk 2 is asked for once.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Please insert disk #2"}));
  EXPECT_EQ(machine().ReadFile("C:\\App\\big.bin"), machine().ReadFile("C:\\Src\\big.bin"));
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsMainArchiveFile>()->ArchiveDirectory(), "A:");
  EXPECT_EQ(file_->Tag(), 0);
}

TEST_F(DiskInstallTest, AContainerThatAnswersTheRequestLeavesNoBox) {
  pf::SetUserInterface(std::make_unique<DiskSwapper>(&boxes_));
  std::vector<int32_t> asked;
  install_->OnNewDisk = [&](TObject* sender, int32_t disk, std::string& path) {
    // The container's handler is told which file needs the disk, so the sender is the file and not
    // the container.
    EXPECT_EQ(sender, file_);
    EXPECT_EQ(path, "A:");
    asked.push_back(disk);
    // The handler leaves the path unchanged. Having the disk in the drive is enough for reading to
    // go on.
    pf::CurrentMachine().InsertDisk(disk);
  };
  Install();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(asked, (std::vector<int32_t>{2}));
  EXPECT_EQ(machine().ReadFile("C:\\App\\big.bin"), machine().ReadFile("C:\\Src\\big.bin"));
}

TEST_F(DiskInstallTest, CancelAtThePromptIsAUserAbortAndLeavesNoFile) {
  pf::SetUserInterface(std::make_unique<DiskSwapper>(&boxes_, pf::IDCANCEL));
  // A cancel has its own exception class, so a caller can tell it from a failed installation.
  EXPECT_THROW(Install(), EAIUserAbort);
  EXPECT_FALSE(pf::FileExists("C:\\App\\big.bin"));
  // The flag is still set on the shared engine after the exception, where later code can see that
  // the user stopped it.
  EXPECT_TRUE(SharedArchiveEngine().Abort());
  EXPECT_EQ(Read(Uninstall("Files"), "Entries"), "<none>");
  EXPECT_EQ(pf::OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace vantrell::testing
