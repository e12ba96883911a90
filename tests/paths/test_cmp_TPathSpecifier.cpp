/*
 * Exercises path specifiers, components that expand to a folder, and the process-wide lists that
 * track them, against a scratch machine with its own registry and files. Constructing a specifier
 * enters it in the lists and destroying it takes it out, while a separate class list decides what
 * CreateStandardSpecifiers makes on a form and in which order. TTestNode plays the consumer: it
 * refers to a specifier and joins its expansion to a relative directory. Because the lists outlive
 * a test, the fixture checks that the instance lists are empty before and after each one, and a
 * test that extends the class list must undo that itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Forms.h"
#include "framework/FrameworkErrors.h"
#include "framework/StoredForms.h"
#include "paths/cmp_TPathSpecifier.h"
#include "platform/Machine.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"

namespace vantrell {
namespace {

// Stands in for a built-in class of a higher room, joined the way that room joins its own.
class TpsJoinedMainInstall : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsJoinedMainInstall, TStandardPathSpecifier)
 public:
  explicit TpsJoinedMainInstall(TComponent* owner) : TStandardPathSpecifier(owner) {
    // The identifier also becomes the component name when CreateStandardSpecifiers makes an
    // instance, so it has to be unique among the components of a form.
    SetIdentifier("psMainInstall");
  }
};
VANTRELL_REGISTER_CLASS(TpsJoinedMainInstall);
// This join is in force for the whole test program, so the class counts and the name lists below
// include psMainInstall. Its slot puts it between TpsDesktopMenu and TpsProgramFiles.
VANTRELL_JOIN_STANDARD_SPECIFIER(TpsJoinedMainInstall, ssMainInstall);

// Joined at run time by one test, which takes it out of the class list again.
class TpsLateContainerDestDir : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsLateContainerDestDir, TStandardPathSpecifier)
 public:
  explicit TpsLateContainerDestDir(TComponent* owner) : TStandardPathSpecifier(owner) {
    SetIdentifier("psContainerDestDir");
  }
};

// A specifier of a program's own, derived from a built-in one.
class TpsOwnSystem : public TpsSystem {
  VANTRELL_CLASS(TpsOwnSystem, TpsSystem)
 public:
  explicit TpsOwnSystem(TComponent* owner) : TpsSystem(owner) {}
};

// What an install tree node keeps of its destination: a specifier reference and a relative part.
class TTestNode : public TComponent {
  VANTRELL_CLASS(TTestNode, TComponent)
 public:
  // Starts without a specifier, in which case the destination is Directory alone.
  explicit TTestNode(TComponent* owner) : TComponent(owner) {}

  TCustomPathSpecifier* DestPathSpecifier() const { return specifier_; }
  void SetDestPathSpecifier(TCustomPathSpecifier* specifier) {
    // The check comes before the assignment, so an exception from it leaves the previous reference
    // in place. A reference set while the form is loading is taken unchecked, and null, which
    // clears the reference, has nothing to check.
    if (!IsLoading() && specifier != nullptr) specifier->CheckUsable(this);
    specifier_ = specifier;
    // Asks to be told when the specifier is destroyed. Notification relies on this to clear the
    // pointer, which would otherwise be left dangling.
    if (specifier != nullptr) FreeNotification(specifier);
  }
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& directory) { directory_ = directory; }
  // Joins the two parts without adding a separator, so Directory has to bring its own leading
  // backslash: "C:" and "\App" give "C:\App". The node passes itself to Expand as the component
  // the path is wanted for, and a trailing backslash is trimmed from the joined result.
  std::string DestinationDirectory() {
    return ExcludeTrailingBackslash((specifier_ != nullptr ? specifier_->Expand(this) : "") +
                                    directory_);
  }

  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    auto p = Publish(this, list);
    // The published names are what a stored form contains: the reference is written as the name of
    // the specifier, as in "DestPathSpecifier = psProgramFiles", and resolved again on reading.
    p.Component("DestPathSpecifier", &TTestNode::DestPathSpecifier,
                &TTestNode::SetDestPathSpecifier);
    p.String("Directory", &TTestNode::Directory, &TTestNode::SetDirectory);
  }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    // Removals of other components can arrive here too, so the reference is cleared only when the
    // component going away is the one it points to.
    if (operation == opRemove && component == specifier_) specifier_ = nullptr;
  }

 private:
  TCustomPathSpecifier* specifier_ = nullptr;
  std::string directory_;
};
VANTRELL_REGISTER_CLASS(TTestNode);

// Keeps list order and repeats, so comparing the result checks the order of the list as well as
// its content.
std::vector<std::string> Names(const TPathSpecifierList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->Name());
  return names;
}

std::vector<std::string> ClassNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < PathSpecifierClasses->Count(); ++i)
    names.push_back(PathSpecifierClasses->Items(i)->ClassName());
  return names;
}

// Runs the call and returns the message of the E it throws, including classes derived from E. An
// exception of another type is not caught and fails the test, and a call that throws nothing
// yields "(no error)", which matches none of the expected messages.
template <class E>
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no error)";
}

// Every test starts and must end with no specifier in the process: the lists are process-wide.
class PathSpecifierTest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    // The pointers are asserted first because the counts below go through them.
    // PathSpecifierClasses is not expected to be empty: it holds the registered classes for the
    // life of the process.
    ASSERT_NE(PathSpecifiers, nullptr);
    ASSERT_NE(StandardPathSpecifiers, nullptr);
    ASSERT_NE(PathSpecifierClasses, nullptr);
    ASSERT_EQ(PathSpecifiers->Count(), 0);
    ASSERT_EQ(StandardPathSpecifiers->Count(), 0);
  }
  // Runs after the test body has returned, so forms and specifiers that were locals of the test
  // are already destroyed. Something still listed here was leaked by the test.
  void TearDown() override {
    EXPECT_EQ(PathSpecifiers->Count(), 0);
    EXPECT_EQ(StandardPathSpecifiers->Count(), 0);
  }
  // Sets the machine-wide value that the program files specifier expands to, and on which the
  // fallback of TpsBDEDLL is built.
  static void WriteProgramFilesDir(const std::string& dir) {
    WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                        "ProgramFilesDir", dir);
  }
};

TEST_F(PathSpecifierTest, BareSpecifierIsUnspecifiedAndExpandsThroughItsHandler) {
  TForm form(nullptr);
  auto* node = new TTestNode(&form);
  auto* bare = new TCustomPathSpecifier(&form);
  EXPECT_EQ(bare->Identifier(), "");
  // A specifier must also answer when it is asked on behalf of no component at all.
  for (TComponent* c : {static_cast<TComponent*>(node), static_cast<TComponent*>(nullptr)}) {
    EXPECT_NO_THROW(bare->CheckUsable(c));
    EXPECT_EQ(bare->Expand(c), "");
    EXPECT_EQ(bare->GetDescriptionFor(c), "Unspecified");
    EXPECT_EQ(bare->GetShortNameFor(c), "Unspecified");
  }
  EXPECT_EQ(bare->GetDescription(), "Unspecified");
  EXPECT_EQ(bare->GetShortName(), "Unspecified");

  TComponent* seen = nullptr;
  // The handler replaces the empty default by writing to result. It is called twice below, and its
  // own check would fail on the second call if the first result were carried over.
  bare->OnExpand = [&](TComponent* component, std::string& result) {
    seen = component;
    EXPECT_EQ(result, "");  // starts empty on every call
    result = "D:\\Work";
  };
  EXPECT_EQ(bare->Expand(node), "D:\\Work");
  EXPECT_EQ(bare->Expand(node), "D:\\Work");
  EXPECT_EQ(seen, node);
  // An exception from the handler reaches the caller of Expand unchanged.
  bare->OnExpand = [](TComponent*, std::string&) { throw EAbort(); };
  EXPECT_THROW(bare->Expand(node), EAbort);
}

TEST_F(PathSpecifierTest, ListsFollowConstructionAndDestruction) {
  TForm form(nullptr);
  auto* first = new TCustomPathSpecifier(&form);
  auto* system1 = new TpsSystem(&form);
  // Without an owner this one is not destroyed with the form, hence the explicit Free further
  // down.
  auto* system2 = new TpsSystem(nullptr);
  auto* window = new TpsWindow(&form);
  first->SetName("First");
  system1->SetName("System1");
  system2->SetName("System2");
  window->SetName("Window");
  EXPECT_EQ(Names(*PathSpecifiers),
            (std::vector<std::string>{"First", "System1", "System2", "Window"}));
  // First is absent because it is a plain TCustomPathSpecifier; only those derived from
  // TStandardPathSpecifier enter this list. That is also why the same base class search gives
  // First in one list and System1 in the other.
  EXPECT_EQ(Names(*StandardPathSpecifiers),
            (std::vector<std::string>{"System1", "System2", "Window"}));

  // The base class finds the first specifier constructed, whatever its class.
  EXPECT_EQ(PathSpecifiers->FindInstance(TCustomPathSpecifier::StaticClass()), first);
  EXPECT_EQ(StandardPathSpecifiers->FindInstance<TCustomPathSpecifier>(), system1);
  EXPECT_EQ(PathSpecifiers->FindInstance<TStandardPathSpecifier>(), system1);
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsSystem>(), system1);

  delete system1;
  EXPECT_EQ(Names(*PathSpecifiers), (std::vector<std::string>{"First", "System2", "Window"}));
  EXPECT_EQ(Names(*StandardPathSpecifiers), (std::vector<std::string>{"System2", "Window"}));
  // With System1 gone the search moves on to the next match in construction order, System2. Once
  // that is freed as well there is no match left, and the search throws instead of returning null.
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsSystem>(), system2);
  system2->Free();
  EXPECT_EQ(MessageOf<IEPathSpecifier>([] { PathSpecifiers->FindInstance<TpsSystem>(); }),
            "Could not find the path specifier");
  EXPECT_EQ(StandardPathSpecifiers->FindInstance<TpsWindow>(), window);
  // Destroying the form takes the rest with it; the fixture checks the lists are empty.
}

TEST_F(PathSpecifierTest, ListErrors) {
  // A list of the test's own, separate from the process-wide ones: specifiers enter it only
  // through Add.
  TPathSpecifierList list;
  EXPECT_EQ(MessageOf<IEPathSpecifier>([&] { list.FindInstance<TCustomPathSpecifier>(); }),
            "Could not find the path specifier");
  EXPECT_THROW(list.FindInstance(nullptr), IEPathSpecifier);
  EXPECT_EQ(MessageOf<IEPathSpecifierList>([&] { list.Add(nullptr); }),
            "Tried to add a nil object to the path specifier list");
  EXPECT_THROW(list.Add(static_cast<TCustomPathSpecifier*>(nullptr)), IEPathSpecifierList);
  // The null check must also hold when the list is used through its base class.
  EXPECT_THROW(static_cast<TList&>(list).Add(nullptr), IEPathSpecifierList);
  EXPECT_EQ(list.Count(), 0);

  // Unowned specifiers on the stack. They enter the process-wide lists like others and leave them
  // at the end of the scope, before TearDown counts.
  TpsWindow window(nullptr);
  TpsSystem system(nullptr);
  EXPECT_EQ(list.Add(&window), 0);
  EXPECT_EQ(list.Add(&window), 1);      // a list, not a set
  EXPECT_EQ(list.Remove(&system), -1);  // absent is no error
  EXPECT_EQ(list.Remove(&window), 0);   // the first occurrence
  EXPECT_EQ(list.Count(), 1);
  // Only the second entry for window remains. The system specifier exists in the process, but this
  // list does not contain it and a search looks no further than its own list.
  EXPECT_THROW(list.FindInstance<TpsSystem>(), IEPathSpecifier);

  TPathSpecifierClassList classes;
  EXPECT_EQ(MessageOf<IEPathSpecifierClassList>([&] { classes.Add(nullptr); }),
            "Tried to add a nil object to the path specifier list");
  // A class that is not a path specifier is refused with a different exception from the one for
  // null, and neither attempt leaves an entry behind.
  EXPECT_THROW(classes.Add(TTestNode::StaticClass()), EInvalidOperation);
  EXPECT_EQ(classes.Count(), 0);
  EXPECT_EQ(classes.Add(TpsWindow::StaticClass()), 0);
  EXPECT_EQ(classes.Items(0), TpsWindow::StaticClass());

  // All three are translatable component failures.
  try {
    // The same search was shown to throw above; here it is caught by its framework base class to
    // check that the exception also carries the IException interface.
    list.FindInstance<TpsSystem>();
  } catch (const ECustomVantrellAbnormal& e) {
    EXPECT_NE(dynamic_cast<const IException*>(&e), nullptr);
  }
}

TEST_F(PathSpecifierTest, ClassesRegisterInTheirOrderWhereverTheyAreDefined) {
  const std::vector<std::string> registered = {
      "TpsBDEDLL",       "TpsCommonFiles", "TpsDesktopMenu", "TpsJoinedMainInstall",
      "TpsProgramFiles", "TpsProgramMenu", "TpsStartMenu",   "TpsStartupMenu",
      "TpsSystem",       "TpsWindow"};
  EXPECT_EQ(ClassNames(), registered);
  EXPECT_EQ(StandardSpecifierClassOf(ssMainInstall), TpsJoinedMainInstall::StaticClass());
  // A slot that no class has joined answers null and leaves no gap in the class list.
  EXPECT_EQ(StandardSpecifierClassOf(ssContainerArchiveFile), nullptr);

  // A class joining once the lists exist goes to its slot, ahead of a program's own additions.
  PathSpecifierClasses->Add(TpsOwnSystem::StaticClass());
  JoinStandardSpecifierClass(ssContainerDestDir, TpsLateContainerDestDir::StaticClass());
  JoinStandardSpecifierClass(ssContainerDestDir,
                             TpsLateContainerDestDir::StaticClass());  // again: no change
  std::vector<std::string> expected = registered;
  // Index 2 lies between TpsCommonFiles and TpsDesktopMenu. The late class lands there although
  // TpsOwnSystem was added before it, and the repeated join adds no second entry.
  expected.insert(expected.begin() + 2, "TpsLateContainerDestDir");
  expected.push_back("TpsOwnSystem");
  EXPECT_EQ(ClassNames(), expected);
  // The class list is shared by the whole process, so both additions are taken out again; other
  // tests take their expected counts and order from it.
  PathSpecifierClasses->Remove(const_cast<TClassInfo*>(TpsLateContainerDestDir::StaticClass()));
  PathSpecifierClasses->Remove(const_cast<TClassInfo*>(TpsOwnSystem::StaticClass()));
  EXPECT_EQ(ClassNames(), registered);

  struct Case {
    // Held as an int so that the table can also carry kStandardSpecifierSlots, the slot count,
    // which is not itself a valid slot.
    int slot;
    TClass cls;
  } refused[] = {
      {ssBDEDLL, TpsJoinedMainInstall::StaticClass()},  // the slot holds another class
      {ssInstallSource, nullptr},
      {ssInstallSource, TCustomPathSpecifier::StaticClass()},  // not a built-in kind
      {ssInstallSource, TTestNode::StaticClass()},
      {kStandardSpecifierSlots, TpsJoinedMainInstall::StaticClass()},
  };
  for (const Case& c : refused) {
    EXPECT_THROW(JoinStandardSpecifierClass(static_cast<TStandardSpecifierSlot>(c.slot), c.cls),
                 EInvalidOperation)
        << c.slot;
  }
  // A refused join must change nothing: the slot stays empty and the class list keeps its order.
  EXPECT_EQ(StandardSpecifierClassOf(ssInstallSource), nullptr);
  EXPECT_EQ(ClassNames(), registered);
}

TEST_F(PathSpecifierTest, OnlyMissingLooksAtEveryFormOfTheProcess) {
  const int32_t classes = PathSpecifierClasses->Count();
  // Held by pointer so that it can be destroyed in the middle of the test while the second form
  // lives on.
  auto first = std::make_unique<TForm>(nullptr);
  TForm second(nullptr);
  // Without a form there is no owner for the specifiers, so nothing is made in either mode.
  StandardPathSpecifiers->CreateStandardSpecifiers(nullptr, true);
  StandardPathSpecifiers->CreateStandardSpecifiers(nullptr, false);
  EXPECT_EQ(PathSpecifiers->Count(), 0);

  StandardPathSpecifiers->CreateStandardSpecifiers(first.get(), true);
  // Asserted rather than expected, because the loop below indexes the components up to this count.
  ASSERT_EQ(first->ComponentCount(), classes);
  for (int32_t i = 0; i < classes; ++i) {
    auto* made = dynamic_cast<TStandardPathSpecifier*>(first->Components(i));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassType(), PathSpecifierClasses->Items(i));  // in registration order
    EXPECT_EQ(made->Name(), made->Identifier());
    EXPECT_EQ(StandardPathSpecifiers->Items(i), made);
  }
  EXPECT_NE(first->FindComponent("psBDEDLL"), nullptr);
  EXPECT_NE(first->FindComponent("psWindow"), nullptr);

  // The second form stays empty because the specifiers on the first already satisfy every class.
  StandardPathSpecifiers->CreateStandardSpecifiers(&second, true);
  StandardPathSpecifiers->CreateStandardSpecifiers(first.get(), true);
  EXPECT_EQ(second.ComponentCount(), 0);
  EXPECT_EQ(first->ComponentCount(), classes);

  first.reset();
  EXPECT_EQ(PathSpecifiers->Count(), 0);
  // The first form took its specifiers with it, so all classes are missing again and this time the
  // second form receives them.
  StandardPathSpecifiers->CreateStandardSpecifiers(&second, true);
  EXPECT_EQ(second.ComponentCount(), classes);
}

TEST_F(PathSpecifierTest, OnlyMissingCountsDerivedClasses) {
  TForm form(nullptr);
  auto* own = new TpsOwnSystem(&form);
  StandardPathSpecifiers->CreateStandardSpecifiers(&form, true);
  // With ten registered classes, nine are made and the existing own instance brings the count back
  // to ten.
  EXPECT_EQ(form.ComponentCount(),
            PathSpecifierClasses->Count());  // every class but TpsSystem, plus own
  // The own instance was never given a name, so nothing on the form is called psSystem; being
  // found by class is what counts for onlyMissing.
  EXPECT_EQ(form.FindComponent("psSystem"), nullptr);
  EXPECT_EQ(StandardPathSpecifiers->FindInstance<TpsSystem>(), own);
}

TEST_F(PathSpecifierTest, WithoutOnlyMissingEveryClassIsMadeAgainAndNameClashesFail) {
  const int32_t classes = PathSpecifierClasses->Count();
  TForm first(nullptr);
  TForm second(nullptr);
  // The same names can be used on both forms because a component name has to be unique only within
  // its owner.
  StandardPathSpecifiers->CreateStandardSpecifiers(&first, false);
  StandardPathSpecifiers->CreateStandardSpecifiers(&second, false);
  EXPECT_EQ(first.ComponentCount(), classes);
  EXPECT_EQ(second.ComponentCount(), classes);
  EXPECT_EQ(PathSpecifiers->Count(), 2 * classes);
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsBDEDLL>(), first.FindComponent("psBDEDLL"));

  // TpsBDEDLL is first in the class list, so a second run on the same form clashes at once and
  // adds nothing.
  EXPECT_EQ(MessageOf<EComponentError>(
                [&] { StandardPathSpecifiers->CreateStandardSpecifiers(&first, false); }),
            "A component named psBDEDLL already exists");
  // The instance that could not be named is gone again.
  EXPECT_EQ(first.ComponentCount(), classes);
  EXPECT_EQ(PathSpecifiers->Count(), 2 * classes);

  // A clash in the middle: the classes before it stay, the clashing one and those after are not
  // made.
  TForm third(nullptr);
  (new TComponent(&third))->SetName("psProgramFiles");
  EXPECT_THROW(StandardPathSpecifiers->CreateStandardSpecifiers(&third, false), EComponentError);
  std::vector<std::string> names;
  for (int32_t i = 0; i < third.ComponentCount(); ++i) names.push_back(third.Components(i)->Name());
  // The plain component comes first, followed by the four specifiers made before TpsProgramFiles,
  // the fifth class, met the taken name.
  EXPECT_EQ(names, (std::vector<std::string>{"psProgramFiles", "psBDEDLL", "psCommonFiles",
                                             "psDesktopMenu", "psMainInstall"}));
  // Four more than before: the plain component that caused the clash is not a specifier and is not
  // counted.
  EXPECT_EQ(PathSpecifiers->Count(), 2 * classes + 4);
}

TEST_F(PathSpecifierTest, FolderSpecifiers) {
  struct Case {
    const char* name;
    const char* cls;
    const char* description;
    const char* shortName;
    const char* expansion;  // on a fresh machine
  } cases[] = {
      {"psCommonFiles", "TpsCommonFiles",
       "Path of the common files directory under the program files directory", "Common files",
       "C:\\Program Files\\Common Files"},
      {"psDesktopMenu", "TpsDesktopMenu", "Path of the Desktop", "Desktop", "C:\\WINDOWS\\Desktop"},
      {"psProgramFiles", "TpsProgramFiles", "Path of the program files directory", "Program files",
       "C:\\Program Files"},
      {"psProgramMenu", "TpsProgramMenu", "Path of the Programs folder under the Start Menu",
       "Program menu", "C:\\WINDOWS\\Startmen\\Programs"},
      {"psStartMenu", "TpsStartMenu", "Path of Start Menu", "Start menu", "C:\\WINDOWS\\Startmen"},
      {"psStartupMenu", "TpsStartupMenu",
       "Path of the Startup folder in the Programs folder under the Start Menu", "Startup menu",
       "C:\\WINDOWS\\Startup"},
      {"psSystem", "TpsSystem", "Path of system directory", "System dir", "C:\\WINDOWS\\SYSTEM32"},
      {"psWindow", "TpsWindow", "Path of the Windows directory", "Windows dir", "C:\\WINDOWS"},
      {"psBDEDLL", "TpsBDEDLL", "Borland Database Engine DLL Path", "BDE DLL",
       "C:\\Program Files\\Borland\\Common Files\\BDE"},
  };
  TForm form(nullptr);
  auto* node = new TTestNode(&form);
  StandardPathSpecifiers->CreateStandardSpecifiers(&form, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = dynamic_cast<TCustomPathSpecifier*>(form.FindComponent(c.name));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ClassName(), c.cls);
    EXPECT_EQ(s->Identifier(), c.name);
    EXPECT_NO_THROW(s->CheckUsable(node));
    EXPECT_EQ(s->GetDescription(), c.description);
    EXPECT_EQ(s->GetDescriptionFor(node), c.description);
    EXPECT_EQ(s->GetShortName(), c.shortName);
    // The per-component short name falls back to the per-component description, not to the
    // short name: only the container specifiers give a short form per component.
    EXPECT_EQ(s->GetShortNameFor(node), c.description);
    EXPECT_EQ(s->Expand(node), c.expansion);
    EXPECT_EQ(s->Expand(nullptr), c.expansion);
  }

  // Drive roots lose their backslash, so "\App" joins without doubling it.
  const std::string shell =
      "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  WriteProgramFilesDir("C:\\");
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                      "CommonFilesDir", "D:\\");
  WriteRegistryString(rrCurrentUser, shell, "Start Menu", "E:\\");
  WriteRegistryString(rrCurrentUser, shell, "Desktop", "F:\\Desk\\");
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsProgramFiles>()->Expand(node), "C:");
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsCommonFiles>()->Expand(node), "D:");
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsStartMenu>()->Expand(node), "E:");
  // Built from the Start Menu value that was just written, not from a setting of its own: "E:"
  // plus "\Programs".
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsProgramMenu>()->Expand(node), "E:\\Programs");
  EXPECT_EQ(PathSpecifiers->FindInstance<TpsDesktopMenu>()->Expand(node), "F:\\Desk");
  node->SetDestPathSpecifier(PathSpecifiers->FindInstance<TpsProgramFiles>());
  node->SetDirectory("\\App");
  EXPECT_EQ(node->DestinationDirectory(), "C:\\App");
}

TEST_F(PathSpecifierTest, BDEDLLReadsTheEnginesSettingAndFallsBack) {
  struct Case {
    // A list separated by semicolons, of which the first entry is used: "C:\BDE;D:\BDE2" gives
    // "C:\BDE". A missing or empty value falls back to a folder below program files, but
    // ";D:\BDE2" is not empty, so its empty first entry is the result.
    const char* dllPath;  // null: no value
    const char* programFiles;
    const char* expansion;
  } cases[] = {
      {"C:\\BDE;D:\\BDE2", "C:\\Program Files", "C:\\BDE"},
      {"C:\\BDE", "C:\\Program Files", "C:\\BDE"},
      {"C:\\BDE\\;D:\\BDE2", "C:\\Program Files", "C:\\BDE\\"},  // kept as written
      {nullptr, "C:\\Program Files", "C:\\Program Files\\Borland\\Common Files\\BDE"},
      {"", "E:\\Apps", "E:\\Apps\\Borland\\Common Files\\BDE"},
      {nullptr, "C:\\", "C:\\Borland\\Common Files\\BDE"},
      {";D:\\BDE2", "C:\\Program Files", ""},
  };
  const std::string key = "\\Software\\Borland\\Database Engine";
  TpsBDEDLL bde(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dllPath != nullptr ? c.dllPath : "(none)");
    // Clears what the previous case wrote; otherwise a case with no value would still find the
    // earlier one.
    DeleteRegistryTree(rrLocalMachine, key);
    if (c.dllPath != nullptr) WriteRegistryString(rrLocalMachine, key, "DLLPath", c.dllPath);
    WriteProgramFilesDir(c.programFiles);
    EXPECT_EQ(bde.Expand(nullptr), c.expansion);
  }
  // A value of another type counts as missing.
  DeleteRegistryTree(rrLocalMachine, key);
  WriteRegistryInteger(rrLocalMachine, key, "DLLPath", 7);
  // The last case left program files at "C:\Program Files", which the fallback uses here.
  EXPECT_EQ(bde.Expand(nullptr), "C:\\Program Files\\Borland\\Common Files\\BDE");
}

TEST_F(PathSpecifierTest, FolderErrorsPassThrough) {
  TpsSystem system(nullptr);
  TpsWindow window(nullptr);
  TpsStartMenu startMenu(nullptr);
  {
    // The inner scope closes the file, so its new content is on disk before the platform state is
    // reset and the settings are read afresh.
    std::ofstream out(machine().Directory() + "/machine.ini", std::ios::trunc);
    out << "[Windows]\nMajor=not a number\n";
  }
  platform::ResetPlatformState();
  EXPECT_EQ(MessageOf<EAPIRoutines>([&] { system.Expand(nullptr); }),
            "Could not retrieve the system directroy from windows");
  EXPECT_EQ(MessageOf<EAPIRoutines>([&] { window.Expand(nullptr); }),
            "Could not retrieve the windows directory from windows");
  // The start menu expansion fails with the same exception class, so it does not hide the error
  // behind an empty path.
  EXPECT_THROW(startMenu.Expand(nullptr), EAPIRoutines);
  EXPECT_EQ(system.GetDescription(), "Path of system directory");  // texts need no machine
}

TEST_F(PathSpecifierTest, StoredFormKeepsTheSpecifiersAndTheReference) {
  const std::string file = "C:\\Project\\Setup.frm";
  machine().WriteFile(file, "");
  {
    // The inner scope destroys the original form before reading, so the references found later can
    // only come from the file.
    TForm form(nullptr);
    form.SetName("SetupForm");
    StandardPathSpecifiers->CreateStandardSpecifiers(&form, true);
    auto* node = new TTestNode(&form);
    node->SetName("MainDir");
    node->SetDestPathSpecifier(PathSpecifiers->FindInstance<TpsProgramFiles>());
    node->SetDirectory("\\Acme");
    const std::string text = ComponentToString(&form);
    EXPECT_NE(text.find("object psProgramFiles: TpsProgramFiles"), std::string::npos) << text;
    EXPECT_NE(text.find("DestPathSpecifier = psProgramFiles"), std::string::npos) << text;
    WriteComponentFile(file, &form);
  }
  ASSERT_EQ(PathSpecifiers->Count(), 0);

  // Another form with specifiers of its own is in the process while the project is read.
  TForm other(nullptr);
  // These specifiers have the same names as the stored ones and are already in the process-wide
  // lists, so resolving a reference by name across the whole process could pick the wrong form's.
  StandardPathSpecifiers->CreateStandardSpecifiers(&other, true);
  const int32_t classes = PathSpecifierClasses->Count();

  TForm form(nullptr);
  ReadComponentFile(file, &form);
  EXPECT_EQ(form.Name(), "SetupForm");
  // One specifier for each registered class plus the node.
  EXPECT_EQ(form.ComponentCount(), classes + 1);
  EXPECT_EQ(PathSpecifiers->Count(), 2 * classes);
  EXPECT_EQ(StandardPathSpecifiers->Count(), 2 * classes);
  auto* node = dynamic_cast<TTestNode*>(form.FindComponent("MainDir"));
  ASSERT_NE(node, nullptr);
  auto* programFiles = dynamic_cast<TpsProgramFiles*>(form.FindComponent("psProgramFiles"));
  ASSERT_NE(programFiles, nullptr);
  EXPECT_EQ(node->DestPathSpecifier(), programFiles);  // this form's, not the other's
  EXPECT_EQ(programFiles->Identifier(), "psProgramFiles");
  EXPECT_EQ(node->DestinationDirectory(), "C:\\Program Files\\Acme");
  for (int32_t i = 0; i < form.ComponentCount(); ++i) {
    if (auto* s = dynamic_cast<TStandardPathSpecifier*>(form.Components(i))) {
      // The stored names still agree with the identifiers, which the constructors set again on
      // reading.
      EXPECT_EQ(s->Name(), s->Identifier());
    }
  }

  // Written again, the form reads the same.
  TForm copy(nullptr);
  // Comparing the two texts covers the references too, since they are written by name.
  StringToComponent(ComponentToString(&form), &copy);
  EXPECT_EQ(ComponentToString(&copy), ComponentToString(&form));

  // Removing the specifier clears the reference through the framework's notification.
  delete programFiles;
  EXPECT_EQ(node->DestPathSpecifier(), nullptr);
  // With the reference cleared only the relative part remains, leading backslash included.
  EXPECT_EQ(node->DestinationDirectory(), "\\Acme");
}

}  // namespace
}  // namespace vantrell
