/*
 * Builds trees of install nodes on a form and checks how they are ordered, linked, installed, told
 * of events and stored. SetContainer drives most of it: it refuses cycles, places the node among
 * its container's helpers and hands it the container's path specifiers, which in turn clear the
 * node's own directory and archive name. Install then works from a container down to its helpers
 * and broadcasts each stage to them. Storing tests turn a form into text and read it back, where
 * references between nodes have to be resolved again. Design mode is process-wide and changes what
 * constructing a node does, so the fixture switches it off after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "framework/StoredForms.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

using testing::HeardEvent;
using testing::TInstallBDE;
using testing::TTestContainer;
using testing::TTestFile;
using testing::TTestGroup;
using testing::TTestInstall;
using testing::TTestNode;

class InstallTree : public vantrell::testing::ScratchMachineTest {
 protected:
  // Runs before form_ is destroyed, so the nodes are freed with design mode off. Tests that switch
  // it on rely on this and do not reset it.
  ~InstallTree() override { GlobalDesignMode = false; }

  template <class T>
  T* Make(const std::string& name) {
    T* node = Create<T>(form_.get());
    node->SetName(name);
    return node;
  }
  // Keeps the list's own order, so one comparison checks both which helpers a node has and where
  // they stand.
  static std::vector<std::string> HelperNames(TInstallContainer* node) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < node->HelperCount(); ++i) names.push_back(node->Helpers(i)->Name());
    return names;
  }
  template <class F>
  static std::string MessageOf(F f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(nothing raised)";
  }

  // Owner of the nodes made by Make. A container only refers to its helpers, so freeing a
  // container leaves them alive on the form.
  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
};

TEST_F(InstallTree, HelpersSortByRegisteredTypeTheLastAddedOfATypeFirst) {
  auto* root = Make<TTestContainer>("Root");
  auto* container = Make<TTestContainer>("Container");
  auto* group1 = Make<TTestGroup>("Group1");
  auto* file = Make<TTestFile>("File");
  auto* group2 = Make<TTestGroup>("Group2");
  for (TInstallObject* n : std::initializer_list<TInstallObject*>{container, group1, file, group2})
    n->SetContainer(root);
  // The order of adding was Container, Group1, File, Group2. Groups sort ahead of containers and
  // containers ahead of files, and Group2 goes before Group1 because it came later.
  EXPECT_EQ(HelperNames(root), (std::vector<std::string>{"Group2", "Group1", "Container", "File"}));
  // The database engine's installer goes first whatever its type.
  Make<TInstallBDE>("Bde")->SetContainer(root);
  EXPECT_EQ(HelperNames(root).front(), "Bde");

  EXPECT_EQ(root->CompCount(TTestGroup::StaticClass()), 2);
  // The index counts only helpers of the given class: in Bde, Group2, Group1, Container, File the
  // group at 1 is Group1. A base class takes in its descendants, which is why asking for TTestNode
  // at 0 gives Bde.
  EXPECT_EQ(root->Comp(1, TTestGroup::StaticClass()), group1);
  EXPECT_EQ(root->Comp(0, TTestNode::StaticClass())->Name(), "Bde");
  // Five helpers are listed, so 4 is the last valid index.
  EXPECT_EQ(MessageOf([&] { root->Helpers(7); }),
            "Tried to reference a helper component in the following component: Root. The "
            "following index was used: 7");
  // Two groups exist, so index 2 is one past the end of that class although the whole list is
  // longer.
  EXPECT_NE(MessageOf([&] { root->Comp(2, TTestGroup::StaticClass()); })
                .find("Bad call to the Comp procedure"),
            std::string::npos);
  EXPECT_EQ(MessageOf([&] { root->AddHelper(nullptr); }),
            "Cannot add a blank base helper component to Root");

  // FreeComps frees the groups only; they leave the list as they go.
  root->FreeComps(TTestGroup::StaticClass());
  EXPECT_EQ(HelperNames(root), (std::vector<std::string>{"Bde", "Container", "File"}));
  EXPECT_EQ(form_->FindComponent("Group1"), nullptr);
  // A destroyed node is gone from every list and reference.
  file->Free();
  EXPECT_EQ(HelperNames(root), (std::vector<std::string>{"Bde", "Container"}));
  root->Free();
  // The container outlives its parent because the form owns both; what must go is its reference to
  // the freed root.
  EXPECT_EQ(container->Container(), nullptr);
}

TEST_F(InstallTree, CyclesOfAnyLengthAreRefusedAndChangeNothing) {
  auto* a = Make<TTestContainer>("A");
  auto* b = Make<TTestContainer>("B");
  auto* c = Make<TTestContainer>("C");
  b->SetContainer(a);
  c->SetContainer(b);
  // The three targets close cycles of one, two and three nodes: A in itself, A in its child B, and
  // A in C, whose chain runs C, B, A.
  for (TInstallContainer* target : std::initializer_list<TInstallContainer*>{a, b, c}) {
    EXPECT_EQ(MessageOf([&] { a->SetContainer(target); }), "Circular reference");
  }
  // Looked at after all the refusals, so a check made only after the lists were touched would show
  // here as a helper too many or a container left set.
  EXPECT_EQ(a->Container(), nullptr);
  EXPECT_EQ(HelperNames(a), std::vector<std::string>{"B"});
  EXPECT_EQ(HelperNames(b), std::vector<std::string>{"C"});
  EXPECT_EQ(HelperNames(c), std::vector<std::string>{});
}

TEST_F(InstallTree, ContainerChangesGiveAndTakeTheContainerSpecifiers) {
  auto* root = Make<TTestContainer>("Root");
  auto* node = Make<TTestFile>("Node");
  // Both names are set before the container, so that their clearing by the container's specifiers
  // can be seen below.
  node->SetDirectory("\\Sub");
  node->SetArchiveName("x.1");
  node->SetContainer(root);
  EXPECT_TRUE(node->DestPathSpecifier()->Is<TpsContainerDestDir>());
  EXPECT_EQ(node->Directory(), "");
  EXPECT_TRUE(node->ArchivePathSpecifier()->Is<TpsContainerArchiveFile>());
  EXPECT_EQ(node->ArchiveName(), "");
  EXPECT_TRUE(node->ContainerAssigned());
  node->SetContainer(nullptr);
  // Specifiers that point to a container have no meaning without one, so leaving takes both away
  // again.
  EXPECT_EQ(node->DestPathSpecifier(), nullptr);
  EXPECT_EQ(node->ArchivePathSpecifier(), nullptr);
  // Specifiers came first on the form: the node was made after them.
  EXPECT_EQ(form_->Components(0)->Name(), "psBDEDLL");
  // Root was made before Node, so Node is the last component.
  EXPECT_TRUE(form_->Components(form_->ComponentCount() - 1)->Is<TTestFile>());
}

TEST_F(InstallTree, InstallStepsBroadcastsAndFilters) {
  std::vector<HeardEvent> heard;
  auto* root = Make<TTestContainer>("Root");
  auto* file = Make<TTestFile>("File");
  auto* other = Make<TTestFile>("Other");
  auto* sub = Make<TTestContainer>("Sub");  // type 1000: hears no broadcast
  for (TTestNode* n : {static_cast<TTestNode*>(file), static_cast<TTestNode*>(other),
                       static_cast<TTestNode*>(sub)}) {
    n->SetContainer(root);
    n->heard = &heard;
  }
  std::vector<std::string> steps;
  root->OnBeforeProcess = [&](TObject*) { steps.push_back("before"); };
  root->OnIncluded = [&](TObject*) { steps.push_back("included"); };
  root->OnAfterProcess = [&](TObject*) { steps.push_back("after"); };
  // Keeps only what File heard from Root, so events sent by other nodes or heard by other
  // receivers do not disturb the expected sequence.
  auto codes = [&] {
    std::vector<int32_t> out;
    for (const auto& h : heard)
      if (h.receiver == "File" && h.sender == "Root") out.push_back(h.code);
    return out;
  };

  // An excluded node still runs OnBeforeProcess and announces its beginning; it stops before
  // OnIncluded, and its helpers are not installed.
  root->SetInclude(false);
  root->Install();
  EXPECT_EQ(steps, std::vector<std::string>{"before"});
  EXPECT_EQ(codes(), std::vector<int32_t>{kInfoInstallBegins});
  EXPECT_FALSE(file->Installed());

  heard.clear();
  steps.clear();
  root->SetInclude(true);
  root->Install();
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "included", "after"}));
  // The broadcasts mirror the three handlers one for one. File hears them all, including the
  // first, which is sent before File itself is installed.
  EXPECT_EQ(codes(), (std::vector<int32_t>{kInfoInstallBegins, kInfoIncluded, kInfoInstallEnded}));
  EXPECT_TRUE(root->Installed());
  EXPECT_TRUE(file->Installed() && sub->Installed());

  // The information target gets the only broadcast.
  heard.clear();
  root->SetInformationTarget(other);
  root->ShowInformationMessage("Busy");
  // File is a helper of Root as well, so a single event proves that the target replaces the
  // broadcast to the helpers rather than adding to it.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].receiver, "Other");
  EXPECT_EQ(heard[0].code, kInfoShowMessage);

  // EAbort in OnIncluded ends the node quietly: nothing after it runs.
  steps.clear();
  root->OnIncluded = [&](TObject*) { Abort(); };
  EXPECT_NO_THROW(root->Install());
  // OnAfterProcess is still the handler set above, so its missing step shows that the run ended at
  // OnIncluded.
  EXPECT_EQ(steps, std::vector<std::string>{"before"});
  // Removed so that the next run gets as far as OnAfterProcess, where the other error is thrown.
  root->OnIncluded = nullptr;
  // Other errors pass.
  root->OnAfterProcess = [](TObject*) { throw EInvalidOperation("broken"); };
  EXPECT_THROW(root->Install(), EInvalidOperation);
}

// Broadcasts keep their receivers from one to the next: a change of the helpers between two
// broadcasts, or during one, must show in who hears them.
TEST_F(InstallTree, BroadcastsFollowChangesOfTheHelpers) {
  std::vector<HeardEvent> heard;
  auto* root = Make<TTestContainer>("Root");
  auto* first = Make<TTestFile>("First");
  auto* second = Make<TTestFile>("Second");
  for (TTestNode* n : {static_cast<TTestNode*>(first), static_cast<TTestNode*>(second)}) {
    n->SetContainer(root);
    n->heard = &heard;
  }
  // Empties the record as it reads it, so each check sees only the broadcast made since the
  // previous one.
  auto receivers = [&] {
    std::vector<std::string> out;
    for (const auto& h : heard) out.push_back(h.receiver);
    heard.clear();
    return out;
  };
  root->ShowInformationMessage("one");
  EXPECT_EQ(receivers(), (std::vector<std::string>{"Second", "First"}));

  auto* third = Make<TTestFile>("Third");
  third->heard = &heard;
  third->SetContainer(root);
  root->HideInformationMessage();
  // The broadcast before this one had two receivers; a list kept from it without renewal would
  // leave out Third.
  EXPECT_EQ(receivers(), (std::vector<std::string>{"Third", "Second", "First"}));

  // A receiver that frees a later helper: the freed one hears nothing more.
  third->onHeard = [&] { second->Free(); };
  root->HideInformationMessage();
  // Second stood between Third and First, so the broadcast has to pass over the freed node and
  // still reach the one behind it.
  EXPECT_EQ(receivers(), (std::vector<std::string>{"Third", "First"}));
  // Second is gone by now; leaving the handler on would free it again at the next broadcast.
  third->onHeard = nullptr;
  root->HideInformationMessage();
  EXPECT_EQ(receivers(), (std::vector<std::string>{"Third", "First"}));
}

TEST_F(InstallTree, WindowsVersionsAndVariantsDecideWhatInstalls) {
  auto* node = Make<TTestContainer>("Node");
  // Variant 3 installs whatever the node's variants are.
  node->SetInstallVariants({});
  node->SetInstallVariant(kAllInstallVariants);
  EXPECT_TRUE(node->IsIncluded());
  node->Install();
  EXPECT_TRUE(node->Installed());
  node->SetInstallVariant(1);
  // The node's set of variants is empty, so a specific variant such as 1 finds no match.
  EXPECT_FALSE(node->IsIncluded());

  // Windows NT 3.51 is not among the default versions: Include goes false for good.
  machine().SetWindowsVersion(2, 3, 51);
  // Undoes the result of the earlier successful run, since the check below needs to see that this
  // run did not set it.
  node->SetInstalled(false);
  node->SetInstallVariant(kAllInstallVariants);
  node->Install();
  EXPECT_FALSE(node->Include());
  EXPECT_FALSE(node->Installed());
  // A later change of version does not bring the node back: the refused run changed the Include
  // property itself, not just its own outcome.
  machine().SetWindowsVersion(2, 5, 0);
  node->Install();
  EXPECT_FALSE(node->Include());
}

TEST_F(InstallTree, VariantsReachTheWholeSubtree) {
  auto* root = Make<TTestContainer>("Root");
  auto* mid = Make<TTestContainer>("Mid");
  auto* leaf = Make<TTestFile>("Leaf");
  mid->SetContainer(root);
  leaf->SetContainer(mid);
  // Set after the tree is linked, so the value has to be passed on through Mid to reach Leaf two
  // levels down.
  root->SetInstallVariant(2);
  EXPECT_EQ(leaf->InstallVariant(), 2);
  EXPECT_EQ(mid->InstallVariant(), 2);
}

TEST_F(InstallTree, NodesMadeAtDesignTimeHangUnderTheInstallComponentUntilReadBack) {
  auto* install = Make<TTestInstall>("Install1");
  // Switched on after the install component exists, because the node made next needs one to hang
  // under.
  GlobalDesignMode = true;
  auto* node = Make<TTestFile>("Node");
  EXPECT_EQ(node->Container(), install);
  // Marks a container that was given by the constructor and not chosen, which lets reading a
  // stored node take it away again.
  EXPECT_TRUE(node->ContainerDefaulted());
  EXPECT_TRUE(node->DestPathSpecifier()->Is<TpsContainerDestDir>());
  EXPECT_EQ(node->Directory(), "");
  EXPECT_TRUE(node->ArchivePathSpecifier()->Is<TpsContainerArchiveFile>());
  EXPECT_EQ(HelperNames(install), std::vector<std::string>{"Node"});

  // Read back from a stored project that stores no container: none, and no specifiers.
  TForm second(nullptr);
  const std::string text =
      "object Second: TForm\n"
      "  object Stored: TTestFile\n"
      "    Directory = '\\Keep'\n"
      "  end\n"
      "end\n";
  // Design mode is still on, so Stored is constructed under the same rules as Node; the loading
  // has to undo whatever default it received.
  StringToComponent(text, &second);
  auto* stored = dynamic_cast<TTestFile*>(second.FindComponent("Stored"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Container(), nullptr);
  EXPECT_EQ(stored->DestPathSpecifier(), nullptr);
  EXPECT_EQ(stored->ArchivePathSpecifier(), nullptr);
  // Setting a container's path specifier clears the directory, so the stored value survives only
  // if no such specifier is applied after it is read.
  EXPECT_EQ(stored->Directory(), "\\Keep");
  EXPECT_FALSE(stored->ContainerDefaulted());
  // The node of the second form must not stay behind among the helpers of the first form's install
  // component.
  EXPECT_EQ(HelperNames(install), std::vector<std::string>{"Node"});
}

TEST_F(InstallTree, ListsRefuseBlankEntries) {
  TInstallContainerList nodes;
  EXPECT_EQ(MessageOf([&] { nodes.Add(nullptr); }),
            "Cannot add a blank entry to the TInstallContainerList object");
  TCustomInstallFileList files;
  EXPECT_EQ(MessageOf([&] { files.Add(nullptr); }),
            "Cannot add a blank entry to the TCustomInstallFileList object");
  TInstallContainer plain(nullptr);
  // The base class has no registered type of its own, so asking for it is an error that a
  // descendant avoids by declaring one.
  EXPECT_EQ(MessageOf([&] { plain.RegisteredType(); }), "Class must declare a registered type");
  // Construction alone enters a node in the process-wide list, even with neither owner nor
  // container.
  EXPECT_GE(AllInstallContainers->IndexOf(&plain), 0);
}

TEST_F(InstallTree, ProductDirectoryIsTheFirstCandidateHoldingTheMarker) {
  const char* library = "\\Software\\Borland\\Delphi\\5.0\\Library";
  // The argument decides how a failed search is told: false returns an empty string, true raises.
  EXPECT_EQ(VantrellInfo::FindProductDirectory(false), "");
  EXPECT_EQ(MessageOf([] { VantrellInfo::FindProductDirectory(true); }),
            "Cannot find the the Vantrell directory on the VCL library search path");
  WriteRegistryString(rrLocalMachine, "\\Software\\Borland\\Delphi\\5.0", "RootDir", "C:\\Delphi5");
  // Gives two candidates in this order, C:\Delphi5\Lib after the macro is replaced, then C:\Kit.
  // The closing semicolon must not produce a find of its own.
  WriteRegistryString(rrCurrentUser, library, "Search Path", "$(DELPHI)\\Lib;C:\\Kit;");
  // Being on the path is not enough; neither folder holds the marker file yet.
  EXPECT_EQ(VantrellInfo::FindProductDirectory(false), "");
  EXPECT_THROW(VantrellInfo::FindProductDirectory(true), IENoVantrellPath);
  machine().WriteFile("C:\\Kit\\VTRKIT.TXT", "kit");
  EXPECT_EQ(VantrellInfo::FindProductDirectory(true), "C:\\Kit");
  // The macro stands for the root directory; the earlier candidate wins.
  machine().WriteFile("C:\\Delphi5\\Lib\\VTRKIT.TXT", "kit");
  EXPECT_EQ(VantrellInfo::FindProductDirectory(true), "C:\\Delphi5\\Lib");
  // The other macro leads to the same root directory, and the backslash at the end of the entry is
  // absent from the result.
  WriteRegistryString(rrCurrentUser, library, "Search Path", "$(BCB)\\Lib\\;C:\\Kit");
  EXPECT_EQ(VantrellInfo::FindProductDirectory(true), "C:\\Delphi5\\Lib");
  // A design-time program looks in its own folder only.
  GlobalDesignMode = true;
  // The search path and both marker files are still in place, so the empty result shows that they
  // are not consulted in design mode.
  EXPECT_EQ(VantrellInfo::FindProductDirectory(false), "");
}

TEST_F(InstallTree, AThreeLevelProjectRoundTripsWithEveryReference) {
  auto* install = Make<TTestInstall>("Install1");
  auto* net = Create<testing::TCopyNetLocation>(form_.get());
  net->SetName("Net1");
  net->LoginInformation()->SetServer("files.example.com");
  auto* box = Make<TTestContainer>("Box");
  auto* inner = Make<TTestContainer>("Inner");
  auto* file = Make<TTestFile>("ReadMe");
  box->SetContainer(install);
  inner->SetContainer(box);
  file->SetContainer(inner);
  inner->SetNetLocation(net);
  inner->SetInformationTarget(file);
  // Set after the node joined its container, because joining puts the container's own specifier
  // here and clears the directory.
  file->SetDestPathSpecifier(StandardPathSpecifiers->FindInstance<TpsWindow>());
  file->SetDirectory("\\Help");
  file->SetWindowsVersions({wvWinNT4, wvWin2000});
  file->SetInstallVariants({1});
  // Box received the container's archive specifier when it joined Install1. It is removed first so
  // that Box can have an archive name of its own.
  box->SetArchivePathSpecifier(nullptr);
  box->SetArchiveName("\\box.1");
  const std::string text = ComponentToString(form_.get());

  // Into a fresh process state: the first form and its nodes go first.
  form_.reset();
  auto second = std::make_unique<TForm>(nullptr);
  StringToComponent(text, second.get());
  auto find = [&](const char* name) { return second->FindComponent(name); };
  auto* box2 = dynamic_cast<TTestContainer*>(find("Box"));
  auto* inner2 = dynamic_cast<TTestContainer*>(find("Inner"));
  auto* file2 = dynamic_cast<TTestFile*>(find("ReadMe"));
  // A failed cast or a missing component gives null, so the test stops here before the pointers
  // are used.
  ASSERT_TRUE(box2 && inner2 && file2);
  EXPECT_EQ(box2->Container(), find("Install1"));
  EXPECT_EQ(inner2->Container(), box2);
  EXPECT_EQ(file2->Container(), inner2);
  EXPECT_EQ(HelperNames(dynamic_cast<TInstallContainer*>(find("Install1"))),
            std::vector<std::string>{"Box"});
  EXPECT_EQ(inner2->NetLocation(), find("Net1"));
  EXPECT_EQ(inner2->InformationTarget(), file2);
  // The names are looked up on the second form, so the references must lead to that form's own
  // specifiers and not to those of the freed one.
  EXPECT_EQ(file2->DestPathSpecifier(), find("psWindow"));
  EXPECT_EQ(file2->ArchivePathSpecifier(), find("psContainerArchiveFile"));
  EXPECT_EQ(file2->Directory(), "\\Help");
  EXPECT_EQ(file2->WindowsVersions(), (TWindowsVersions{wvWinNT4, wvWin2000}));
  EXPECT_EQ(file2->InstallVariants(), (TInstallVariants{1}));
  EXPECT_EQ(box2->ArchiveFile(), "\\box.1");
  EXPECT_EQ(dynamic_cast<testing::TCopyNetLocation*>(find("Net1"))->LoginInformation()->Server(),
            "files.example.com");
  // Storing again must give the same text, which also catches a property that no check above names
  // but that was lost or gained in reading.
  EXPECT_EQ(ComponentToString(second.get()), text);
}

TEST_F(InstallTree, AStoredProjectWhoseContainersGoRoundIsRefusedNamingThem) {
  // A refers to C, which comes later in the text, so the cycle is complete only once the
  // references have been resolved, not while A is being read.
  const std::string text =
      "object Cyclic: TForm\n"
      "  object A: TTestContainer\n    Container = C\n  end\n"
      "  object B: TTestContainer\n    Container = A\n  end\n"
      "  object C: TTestContainer\n    Container = B\n  end\n"
      "end\n";
  TForm form(nullptr);
  const std::string message = MessageOf([&] { StringToComponent(text, &form); });
  EXPECT_EQ(message.rfind("Circular reference in the containers ", 0), 0u) << message;
  for (const char* name : {"A", "B", "C"}) EXPECT_NE(message.find(name), std::string::npos);
  // A refused project leaves none of its nodes on the form, although they had been read before the
  // cycle was found.
  EXPECT_EQ(form.FindComponent("A"), nullptr);
}

TEST_F(InstallTree, StoredDefaultsAreWhatConstructorsLeave) {
  // A property equal to its declared default is left out of a stored form, so a constructor
  // leaving another value would change it on reading back.
  for (TComponent* c : {static_cast<TComponent*>(Make<TInstallObject>("Obj")),
                        static_cast<TComponent*>(Make<TFileRelated>("Rel"))})
    EXPECT_TRUE(DefaultMismatches(c).empty()) << c->Name();
}

TEST_F(InstallTree, DuringARunAnObjectWaitsForItsContainerAndRecordsItsUninstallEntry) {
  auto* install = Make<TTestInstall>("Install1");
  auto* box = Make<TTestContainer>("Box");
  auto* file = Make<TTestFile>("File");
  box->SetContainer(install);
  file->SetContainer(box);
  // Marks a run as in progress, which is what makes a single node's Install depend on its
  // container.
  install->installing = true;
  file->Install();
  EXPECT_FALSE(file->Installed());  // its container has not installed yet
  install->Install();
  EXPECT_TRUE(file->Installed());
  // A single key proves that the first, waiting attempt recorded nothing.
  EXPECT_EQ(file->uninstallKeys,
            std::vector<std::string>{
                "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\My product"});
  box->SetRecordUninstall(false);
  // Box recorded its key in the full run above; without clearing it the check below would see that
  // one.
  box->uninstallKeys.clear();
  box->Install();
  EXPECT_TRUE(box->uninstallKeys.empty());
}

}  // namespace
}  // namespace vantrell
