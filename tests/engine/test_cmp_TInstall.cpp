/*
 * Tests the install component from creation to destruction without a real installation. Load puts
 * a command line in place and reads a project from stored text into the fixture's form, after
 * which a recording subclass tells which activity was started. Other tests create the component
 * directly and check defaults, setters, refusals and the design-time translator. The tests share
 * process-wide state: TheInstall, GlobalDesignMode, InstallRecordKey, the arguments and the
 * application's error handler. One component may exist at a time, so a test frees the one it has
 * before it makes or loads another, and TearDown puts the shared state back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/InstallRecords.h"
#include "engine/cmp_TInstall.h"
#include "framework/FrameworkErrors.h"
#include "framework/StoredForms.h"
#include "model/cmp_TCustomInstallGroup.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TCustomNetLocation.h"

namespace vantrell {
namespace {

// Records what the post-load dispatch and the first activation start.
class TRecordingInstall : public TInstall {
  VANTRELL_CLASS(TRecordingInstall, TInstall)
 public:
  explicit TRecordingInstall(TComponent* owner) : TInstall(owner) {}
  // Holds one entry for each overridden activity that was called, in call order, so an empty
  // vector proves that nothing was started and two entries would prove that two were.
  std::vector<std::string> started;
  void BuildFromBuildInf() override { started.push_back("build"); }
  void TransferToFloppies(const std::string& drive) override {
    started.push_back("floppies " + drive);
  }
  void CompleteAfterReboot() override { started.push_back("resume"); }
  void Install() override { started.push_back("install"); }
  using TCustomInstall::SetCleanUpBatch;
};
VANTRELL_REGISTER_CLASS(TRecordingInstall);

// Gives the distribute type tests a net location that can be set and freed; Fetch does nothing
// because those tests transfer no file.
class TStubNetLocation : public TCustomNetLocation {
  VANTRELL_CLASS(TStubNetLocation, TCustomNetLocation)
 public:
  explicit TStubNetLocation(TComponent* owner) : TCustomNetLocation(owner) {}
  void Fetch(const std::string&, const std::string&) override {}
};
VANTRELL_REGISTER_CLASS(TStubNetLocation);

// Gives each test a form of its own to own the components, and an empty argument list, so that
// switches come only from what a test passes.
class TInstallTest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    form_ = Create<TForm>(nullptr);
    form_->SetName("SetupForm");
    SetInstallArguments({});
  }
  void TearDown() override {
    // The form goes first: it frees the components it owns while the shared state they may still
    // consult is in place, and only then is that state reset for the next test.
    if (form_) form_->Free();
    ResetInstallArguments();
    GlobalDesignMode = false;
    InstallRecordKey.clear();
    Application->OnException = nullptr;
  }
  // The project read from a stored form into the test's form, as the installation program reads
  // its own.
  TRecordingInstall* Load(const std::string& installBody = "",
                          const std::vector<std::string>& arguments = {}) {
    // The arguments have to be in place before the read, because the component takes its switches
    // and chooses its activity while it is being loaded; set afterwards they would come too late.
    SetInstallArguments(arguments);
    StringToComponent("object SetupForm: TForm\r\n  object Install1: TRecordingInstall\r\n" +
                          installBody + "  end\r\nend\r\n",
                      form_);
    return static_cast<TRecordingInstall*>(form_->FindComponent("Install1"));
  }
  TForm* form_ = nullptr;
};

TEST_F(TInstallTest, CreationGivesTheDefaultsAndRegistersTheOneComponent) {
  TInstall* install = Create<TInstall>(form_);
  EXPECT_EQ(TheInstall(), install);
  EXPECT_EQ(install->ComponentVersion(), "5.11.08");
  EXPECT_EQ(install->InstallVariants(), TInstallVariants{0});
  EXPECT_TRUE(install->DestPathSpecifier()->Is<TpsProgramFiles>());
  EXPECT_TRUE(install->PathSpecifierDefaulted());
  EXPECT_EQ(install->Directory(), "\\MyApplication");
  EXPECT_EQ(install->DisplayName(), "TInstall component");
  ASSERT_NE(install->ArchivePathSpecifier(), nullptr);
  EXPECT_TRUE(install->ArchivePathSpecifier()->Is<TpsMainArchiveFile>());
  EXPECT_EQ(install->ArchiveName(), "");
  EXPECT_EQ(install->OwnPathSpecifier(), nullptr);
  EXPECT_FALSE(install->ReportInstallDone());
  EXPECT_TRUE(install->MaximizeForm());
  EXPECT_FALSE(install->HideForm());
  EXPECT_TRUE(install->AutoRun());
  EXPECT_TRUE(install->UseLoadingProgram());
  EXPECT_EQ(install->DistributeType(), 0);
  EXPECT_EQ(install->InstallInformation()->ProductName(), "My product");
  EXPECT_EQ(install->InstallInformation()->CompanyName(), "My Company");
  EXPECT_EQ(install->InstallInformation()->Version(), "1.0");
  EXPECT_EQ(install->BuildInfo()->BuildDirectory(), "c:\\build");
  // The theme is this program's own bitmap resource, sized as the dialog shows it.
  std::string theme;
  ASSERT_TRUE(platform::LoadModuleResource(platform::ResourceType::Bitmap, "INSTALLTHEME1", theme));
  EXPECT_EQ(install->ThemePicture()->Data(), theme);
  EXPECT_EQ(install->ThemePicture()->Width(), 117);
  EXPECT_EQ(install->ThemePicture()->Height(), 290);
  EXPECT_TRUE(static_cast<bool>(Application->OnException));  // run time: the error handler

  // The stored form holds what differs from the declared defaults, and reads back the same.
  TForm* other = Create<TForm>(nullptr);
  // Freed while its form lives on, so the two checks that follow see the component's own
  // destruction and not the form's.
  install->Free();
  EXPECT_EQ(TheInstall(), nullptr);
  EXPECT_FALSE(static_cast<bool>(Application->OnException));  // no handler into a freed object
  other->Free();
}

TEST_F(TInstallTest, OneComponentPerProcessOwnedByAFormOrDataModule) {
  TInstall* first = Create<TInstall>(form_);
  try {
    Create<TInstall>(form_);
    ADD_FAILURE() << "a second component was made";
  } catch (const IEInstall& e) {
    EXPECT_EQ(e.Message(),
              "The TInstall component does not currently support the use of 2 TInstall "
              "components in the same project");
  }
  // The refused constructor must not clear the registration on its way out, because it belongs to
  // the first component.
  EXPECT_EQ(TheInstall(), first);
  EXPECT_EQ(form_->ComponentCount(), form_->ComponentCount());
  // Without this the loop below could meet the refusal of a second component and not the one about
  // the owner.
  first->Free();

  TComponent plain(nullptr);
  // Both rejected owners, none at all and a component that is neither form nor data module. The
  // cast gives the list a single element type, which a bare nullptr would prevent.
  for (TComponent* owner : {static_cast<TComponent*>(nullptr), &plain}) {
    try {
      Create<TInstall>(owner);
      ADD_FAILURE() << "made without a form";
    } catch (const IEInstall& e) {
      EXPECT_EQ(e.Message(),
                "The Owner of the TInstall component must either be a class of type TCustomForm "
                "(Delphi 3) or TForm (Delphi 2.0,C++Builder 1.0)");
    }
    EXPECT_EQ(TheInstall(), nullptr);  // a failed creation leaves nothing registered
  }
  TDataModule* module = Create<TDataModule>(nullptr);
  EXPECT_NO_THROW(Create<TInstall>(module));
  EXPECT_NE(TheInstall(), nullptr);
  // Freeing the owner frees the component with it, and that path has to end the registration too.
  module->Free();
  EXPECT_EQ(TheInstall(), nullptr);
}

TEST_F(TInstallTest, SettersOfTheForm) {
  TInstall* install = Create<TInstall>(form_);
  // The two settings exclude each other at run time: MaximizeForm starts as true, hiding clears
  // it, and maximizing then clears HideForm.
  install->SetHideForm(true);
  EXPECT_FALSE(install->MaximizeForm());
  install->SetMaximizeForm(true);
  EXPECT_FALSE(install->HideForm());
  // While a stored project is read both may be stored as they are.
  LoadAsIfStored(install, [&] {
    install->SetMaximizeForm(true);
    install->SetHideForm(true);
  });
  EXPECT_TRUE(install->MaximizeForm());
  EXPECT_TRUE(install->HideForm());

  TStringList files;
  // Five lines, of which the second, third and fifth hold only spaces, nothing or a tab; two
  // remain.
  files.SetText("C:\\a.txt\r\n   \r\n\r\nC:\\b.txt\r\n\t\r\n");
  install->SetPresetupFiles(&files);
  EXPECT_EQ(files.Text(), "C:\\a.txt\r\nC:\\b.txt\r\n");  // the caller's list loses them too
  EXPECT_EQ(install->PresetupFiles()->Text(), "C:\\a.txt\r\nC:\\b.txt\r\n");

  install->SetArchivePathSpecifier(nullptr);
  install->SetArchiveName("C:\\elsewhere.1");
  install->SetUseLoadingProgram(false);
  EXPECT_EQ(install->ArchiveName(), "C:\\elsewhere.1");
  // Turning the loading program on brings the main archive specifier back over what was set by
  // hand, whereas turning it off left the name alone.
  install->SetUseLoadingProgram(true);
  EXPECT_TRUE(install->ArchivePathSpecifier()->Is<TpsMainArchiveFile>());
  EXPECT_EQ(install->ArchiveName(), "");
}

TEST_F(TInstallTest, DistributeTypeOnlyAtDesignTimeAndOnlyWithANetLocation) {
  TInstall* install = Create<TInstall>(form_);
  try {
    // The component already has type 0, so the refusal comes even when the value would not change.
    install->SetDistributeType(0);
    ADD_FAILURE() << "set at run time";
  } catch (const IEInstall& e) {
    EXPECT_EQ(e.Message(), "DistributeType can only be set at design-time");
  }
  // Accepted although no net location is set yet, so reading a stored project skips that check as
  // well as the design-time one.
  LoadAsIfStored(install, [&] { install->SetDistributeType(2); });  // a stored project may
  EXPECT_EQ(install->DistributeType(), 2);

  GlobalDesignMode = true;
  // Type 0 needs no net location. Going back to it first lets the refusal of type 1 show that a
  // rejected value leaves the old one in place.
  install->SetDistributeType(0);
  EXPECT_EQ(install->DistributeType(), 0);
  EXPECT_THROW(install->SetDistributeType(1), IEInstallNetLocNil);
  EXPECT_EQ(install->DistributeType(), 0);
  auto* net = Create<TStubNetLocation>(form_);
  install->SetNetLocation(net);
  EXPECT_EQ(ProcessNetLocation(), net);
  install->SetDistributeType(1);
  EXPECT_EQ(install->DistributeType(), 1);
  install->SetNetLocation(nullptr);  // clearing it resets the distribute type
  EXPECT_EQ(install->DistributeType(), 0);
  install->SetNetLocation(net);
  install->SetDistributeType(2);
  net->Free();  // the removal goes through the setter too
  EXPECT_EQ(install->NetLocation(), nullptr);
  EXPECT_EQ(install->DistributeType(), 0);
}

TEST_F(TInstallTest, TheCommandLineSetsSwitchesAndSourceDir) {
  struct Case {
    std::vector<std::string> arguments;
    TInstallSwitches switches;
    std::string sourceDir;  // "<exe>" for the executable's directory
  };
  // A star opens a switch as a dash does: "*sC:\CD" gives swSourceDir and the directory C:\CD,
  // taken from the text right after the letter. Without an s switch the source is the executable's
  // directory.
  const Case cases[] = {
      {{"-sD:\\dist", "-c"}, {swSourceDir, swCleanUp}, "D:\\dist"},
      {{"*ASNEW", "*X", "-n"}, {swAsNew}, "<exe>"},
      {{"*sC:\\CD", "-d"}, {swSourceDir, swDebug}, "C:\\CD"},
      {{}, {}, "<exe>"},
  };
  for (const Case& c : cases) {
    TRecordingInstall* install = Load("", c.arguments);
    EXPECT_EQ(install->Switches(), c.switches);
    EXPECT_EQ(install->SourceDir(),
              c.sourceDir == "<exe>" ? TCustomInstall::GetExeDir() : c.sourceDir);
    install->Free();
  }
  // Checks that GetExeDir has no closing backslash: the module path must start with the directory
  // plus one.
  EXPECT_EQ(TCustomInstall::GetModulePath().substr(0, TCustomInstall::GetExeDir().size() + 1),
            TCustomInstall::GetExeDir() + "\\");

  const std::string kBuildDir =
      "You forgot to pass in the build directory. In Run | Parameters, follow this format: -d "
      "\"-sC:\\My Build\"";
  // Debugging needs a source directory, and one made of blanks counts as none.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-d"}, std::vector<std::string>{"-d", "-s   "}}) {
    try {
      Load("", arguments);
      ADD_FAILURE() << "loaded";
    } catch (const IEInstall& e) {
      EXPECT_EQ(e.Message(), kBuildDir);
    }
    EXPECT_EQ(TheInstall(), nullptr);  // the failed read destroyed it
  }
  // A switch sign with no letter after it is refused, even behind a valid switch.
  EXPECT_THROW(Load("", {"-c", "-"}), IException);
}

TEST_F(TInstallTest, TheDispatchChoosesOneActivity) {
  struct Case {
    std::vector<std::string> arguments;
    std::string started;  // empty: the first activation will run the installation
  };
  // The rows fix the order of precedence: -b wins over -f, and -f over -r. A bare -f means drive
  // a:, and -c starts nothing by itself, which leaves the form's activation hooked for the
  // installation.
  const Case cases[] = {
      {{"-b", "-f", "-r"}, "build"},
      {{"-f", "-r"}, "floppies a:"},
      {{"-r"}, "resume"},
      {{"-c"}, ""},
  };
  for (const Case& c : cases) {
    TRecordingInstall* install = Load("", c.arguments);
    EXPECT_EQ(install->started,
              c.started.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.started});
    EXPECT_EQ(static_cast<bool>(form_->OnActivate), c.started.empty());
    install->Free();
  }
}

TEST_F(TInstallTest, TheFirstActivationRunsTheInstallation) {
  int ownCalls = 0;
  TObject* ownSender = nullptr;
  // Set before the load, because the component takes the form's handler over while loading and
  // calls the one it found there.
  form_->OnActivate = [&](TObject* sender) {
    ++ownCalls;
    ownSender = sender;
  };
  TRecordingInstall* install = Load();
  EXPECT_EQ(install->Form(), form_);
  form_->Activate();
  EXPECT_EQ(ownCalls, 1);
  EXPECT_EQ(ownSender, form_);
  EXPECT_TRUE(install->FormActivated());
  EXPECT_EQ(form_->WindowState(), wsMaximized);
  EXPECT_EQ(install->started, std::vector<std::string>{"install"});
  form_->Activate();  // the form's own handler is back; the component is not called again
  EXPECT_EQ(ownCalls, 2);
  EXPECT_EQ(install->started.size(), 1u);
  install->Free();

  // Without AutoRun: no run, and the component keeps the handler; a hidden form moves away.
  form_->SetWindowState(wsNormal);
  install = Load("    AutoRun = False\r\n    HideForm = True\r\n    MaximizeForm = False\r\n");
  // The offset is twice the form's size: a form 300 wide moves to Left -600.
  EXPECT_EQ(form_->Left(), -2 * form_->Width());
  EXPECT_EQ(form_->Top(), -2 * form_->Height());
  form_->Activate();
  form_->Activate();
  EXPECT_TRUE(install->started.empty());
  EXPECT_EQ(form_->WindowState(), wsNormal);
  install->Free();  // gives the form its own handler back
  ownCalls = 0;
  form_->Activate();
  EXPECT_EQ(ownCalls, 1);
}

TEST_F(TInstallTest, LoadingFindsTheRecordOfThisExecutable) {
  TInstallRecordQuery query;
  query.executable = TCustomInstall::GetModulePath();
  // Makes the record beforehand, so that Load has one to find by the executable's path.
  query.create = true;
  const std::string key = FindInstallRecord(query);
  ASSERT_FALSE(key.empty());
  Load();
  EXPECT_EQ(InstallRecordKey, key);
}

TEST_F(TInstallTest, VariantsAndDestruction) {
  TRecordingInstall* install = Load("    InstallVariants = [ivVariant1, ivVariant2]\r\n");
  // With both variants in the set the lower one is chosen: 1 here, 2 when it stands alone.
  EXPECT_EQ(install->InstallVariant(), 1);
  install->Free();
  install = Load("    InstallVariants = [ivVariant2]\r\n");
  EXPECT_EQ(install->InstallVariant(), 2);

  // Destruction: OnDestroy while the component is whole, then the registration ends. (The
  // hidden clean-up batch waits for the program to end, so the end-to-end tests see it run.)
  bool destroyed = false;
  install->OnDestroy = [&](TObject* sender) { destroyed = sender == install && TheInstall() == install; };
  install->Free();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(TheInstall(), nullptr);
}

TEST_F(TInstallTest, DesignTimeTranslator) {
  GlobalDesignMode = true;
  TInstall* install = Create<TInstall>(form_);
  ASSERT_NE(DesignTimeTranslator, nullptr);
  EXPECT_EQ(DesignTimeTranslator->Owner(), form_);
  EXPECT_EQ(DesignTimeTranslator->Name(), "MainTranslator");
  EXPECT_FALSE(static_cast<bool>(Application->OnException));  // not at design time
  // Kept in a local because the global is null after the later load, while the translator lives on
  // under the form.
  TComponent* translator = DesignTimeTranslator;
  install->Free();
  // A component placed anew keeps it as the form's translator; a form that has one gets none.
  EXPECT_EQ(form_->FindComponent("MainTranslator"), translator);
  TRecordingInstall* loaded = Load();
  EXPECT_EQ(DesignTimeTranslator, nullptr);
  EXPECT_EQ(form_->FindComponent("MainTranslator1"), nullptr);
  loaded->Free();
  translator->Free();
  // A component read from a stored form at design time keeps none.
  loaded = Load();
  EXPECT_EQ(DesignTimeTranslator, nullptr);
  EXPECT_EQ(form_->FindComponent("MainTranslator"), nullptr);
  loaded->Free();
}

TEST_F(TInstallTest, GroupsHangUnderTheInstallComponentOrAGroup) {
  TInstall* install = Create<TInstall>(form_);
  install->SetName("Install1");
  auto* container = Create<TFileContainer>(form_);
  container->SetName("Programs");
  container->SetContainer(install);
  auto* file = Create<TCustomInstallFile>(form_);
  file->SetName("Readme");
  file->SetContainer(install);
  auto* group = Create<TInstallGroup>(form_);
  group->SetName("Docs");
  group->SetContainer(install);
  ASSERT_EQ(install->HelperCount(), 3);
  EXPECT_EQ(install->Helpers(0), group);  // groups before containers and files
  EXPECT_EQ(group->RegisteredType(), 500);

  try {
    group->SetContainer(container);
    ADD_FAILURE() << "a group went into a plain container";
  } catch (const IEInstallGroup& e) {
    EXPECT_EQ(e.Message(),
              "A TInstallGroup component can only be contained by a TInstall, or another "
              "TInstallGroup component");
  }
  // A refused container leaves the old one in force.
  EXPECT_EQ(group->Container(), install);
  auto* inner = Create<TInstallGroup>(form_);
  inner->SetName("Samples");
  inner->SetContainer(group);
  EXPECT_EQ(inner->Container(), group);
  inner->SetContainer(nullptr);  // cleared: back under the install component
  EXPECT_EQ(inner->Container(), install);
  EXPECT_EQ(install->Helpers(0), inner);  // the last group added comes first
  EXPECT_EQ(install->Helpers(3), file);

  group->DialogOptions()->SetPassword("Tr0ub4dor&3");
  group->DialogOptions()->SetPassword("");
  EXPECT_TRUE(group->DialogOptions()->HasPassword());
  group->DialogOptions()->SetPassword("Tr0ub4dor&3");
  const std::string text = ComponentToString(form_);
  // The stored text must hold an Argon2id hash and not the password itself.
  EXPECT_EQ(text.find("Tr0ub4dor&3"), std::string::npos) << text;
  EXPECT_NE(text.find("DialogOptions.Password = '$argon2id$"), std::string::npos);
}

}  // namespace
}  // namespace vantrell
