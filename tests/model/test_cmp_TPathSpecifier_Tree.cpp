/*
 * Checks the standard path specifiers: which ones appear on a form, what they expand to for an
 * installed file, and what is raised when the install or container they need is absent. The tests
 * build a small project on one form through Make, look up the shared specifier of a class through
 * Standard, and pass a node to Expand, CheckUsable or the description methods. A component is made
 * before any lookup, and the form owns it, so pointers stay good until the form goes. The last
 * test covers the net location that an install file takes from its container.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ModelTestSupport.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

using testing::TTestContainer;
using testing::TTestFile;
using testing::TTestInstall;

class TreeSpecifiers : public vantrell::testing::ScratchMachineTest {
 protected:
  template <class T>
  T* Make(const std::string& name) {
    T* node = Create<T>(form_.get());
    node->SetName(name);
    return node;
  }
  template <class T>
  static T* Standard() {
    return StandardPathSpecifiers->FindInstance<T>();
  }
  // Turns a raised Exception into its text. If f returns normally the marker text comes back, so
  // the comparison fails and shows why; a throw not derived from Exception passes through to the
  // test framework.
  template <class F>
  static std::string MessageOf(F f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(nothing raised)";
  }

  // Owns what Make creates. As a member of the derived class it is destroyed before the base class
  // part of the fixture.
  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
};

TEST_F(TreeSpecifiers, AllFourteenAreMadeInTheirRegisteredOrder) {
  // One file is enough to have the specifiers on the form, and they stand before it: 14 specifiers
  // plus this file give the 15 components counted below.
  Make<TTestFile>("First");
  const char* expected[] = {"psBDEDLL",       "psCommonFiles",     "psContainerArchiveFile",
                            "psContainerDestDir", "psDesktopMenu",  "psInstallSource",
                            "psMainInstall",  "psProgramFiles",    "psProgramMenu",
                            "psStartMenu",    "psStartupMenu",     "psSystem",
                            "psMainArchiveFile", "psWindow"};
  // Fatal, because the loop below indexes the components and must not run on a shorter list.
  ASSERT_EQ(form_->ComponentCount(), 15);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(form_->Components(i)->Name(), expected[i]);
}

TEST_F(TreeSpecifiers, WithoutAnInstallComponentTheInstallSpecifiersRefuse) {
  auto* node = Make<TTestFile>("Node");
  // The casts give the braced list one element type; without them the three unrelated pointer
  // types could not be deduced.
  for (TCustomPathSpecifier* s :
       {static_cast<TCustomPathSpecifier*>(Standard<TpsInstallSource>()),
        static_cast<TCustomPathSpecifier*>(Standard<TpsMainInstall>()),
        static_cast<TCustomPathSpecifier*>(Standard<TpsMainArchiveFile>())})
    EXPECT_EQ(MessageOf([&] { s->Expand(node); }),
              "There is no TInstall component so the path specifier could not be expanded for Node")
        << s->Identifier();
}

TEST_F(TreeSpecifiers, InstallSpecifiersExpandFromTheInstallComponent) {
  auto* install = Make<TTestInstall>("Install1");
  auto* node = Make<TTestFile>("Node");
  install->sourceDir = "C:\\Dist\\";
  install->SetDirectory("C:\\Apps\\Acme\\");
  EXPECT_EQ(Standard<TpsInstallSource>()->Expand(node), "C:\\Dist");
  EXPECT_EQ(Standard<TpsMainInstall>()->Expand(node), "C:\\Apps\\Acme");
  // The specifier yields the install component's own directory, so expanding it for that component
  // would be circular and is refused.
  EXPECT_EQ(MessageOf([&] { Standard<TpsMainInstall>()->Expand(install); }),
            "Cannot use the ddMainInstallDir path specifier for a TInstall component");

  auto* main = Standard<TpsMainArchiveFile>();
  struct Case {
    bool selfExtracting;
    std::string switchText, archiveDirectory, sourceDir, expected;
  } cases[] = {
      {true, "Setup.exe", "", "C:\\Dist", "C:\\Dist\\Setup.exe"},
      {true, " Setup.exe", "A:\\", "C:\\Dist\\", "C:\\Dist\\ Setup.exe"},  // not trimmed
      {false, "", "A:\\", "C:\\Dist", "A:\\files.1"},
      {false, "", "  ", "C:\\Dist", "C:\\Dist\\files.1"},
  };
  for (const Case& c : cases) {
    install->switches = c.selfExtracting ? TInstallSwitches{swSelfExtractor} : TInstallSwitches{};
    install->selfExtractor = c.switchText;
    install->sourceDir = c.sourceDir;
    main->SetArchiveDirectory(c.archiveDirectory);
    EXPECT_EQ(main->Expand(node), c.expected) << c.expected;
  }
  install->switches = {swSelfExtractor};
  // Blanks alone count as no name, although a leading blank in front of a real name is kept. The
  // catch names IEInstall so that the class is checked as well as the text.
  install->selfExtractor = "  ";
  try {
    main->Expand(node);
    FAIL() << "a blank self-extractor name was taken";
  } catch (const IEInstall& e) {
    EXPECT_EQ(e.Message(),
              "You forgot to pass in the name of the self-extracting executable. Usage example: "
              "\"-eSetup.exe\"");
  }
}

TEST_F(TreeSpecifiers, ContainerSpecifiersNeedAnInstallObjectWithTheRightContainer) {
  auto* node = Make<TTestFile>("Node");
  auto* destDir = Standard<TpsContainerDestDir>();
  auto* archive = Standard<TpsContainerArchiveFile>();
  EXPECT_EQ(MessageOf([&] { destDir->Expand(node); }),
            "Cannot use ddContainerDestDir for Node unless you assign a Container");
  EXPECT_EQ(destDir->GetDescriptionFor(node), "Path of the group (container)");
  EXPECT_EQ(destDir->GetShortNameFor(node), "Path of the group (container)");
  EXPECT_EQ(MessageOf([&] { archive->Expand(node); }),
            "Cannot use ddContainerArchiveFile for Node unless you assign a Container");
  // A local with the form as owner: it is destroyed at the end of the test body, while form_ still
  // exists.
  TInstallContainer plain(form_.get());
  plain.SetName("Plain");
  EXPECT_EQ(MessageOf([&] { destDir->CheckUsable(&plain); }),
            "Plain must be a TInstallObject to use the psContainerDestDir path specifier");
  EXPECT_EQ(MessageOf([&] { archive->CheckUsable(&plain); }),
            "Plain must be a TInstallObject to use the psContainerArchiveFile path specifier");

  auto* container = Make<TTestContainer>("Box");
  container->SetDestPathSpecifier(Standard<TpsWindow>());
  container->SetDirectory("\\Box\\");
  container->SetArchiveName("D:\\Build\\box.1\\");
  node->SetContainer(container);
  node->SetDirectory("\\Sub");
  EXPECT_EQ(node->DestinationDirectory(), "C:\\WINDOWS\\Box\\Sub");
  EXPECT_EQ(node->ArchiveFile(), "D:\\Build\\box.1");
  // A container of another class is named by its component name.
  EXPECT_EQ(destDir->GetDescriptionFor(node), "Path of the <Box> group");
  EXPECT_EQ(destDir->GetShortNameFor(node), "<Box>");
}

TEST_F(TreeSpecifiers, ContainerDestDirTextsNameTheContainerByKind) {
  auto* install = Make<TTestInstall>("Install1");
  // A TFileContainer is named by its display name, here Tools and not Box, while an install
  // component as container gives a fixed text without any name.
  auto* box = Make<TFileContainer>("Box");
  box->SetDisplayName("Tools");
  auto* inBox = Make<TTestFile>("InBox");
  auto* atRoot = Make<TTestFile>("AtRoot");
  inBox->SetContainer(box);
  atRoot->SetContainer(install);
  auto* destDir = Standard<TpsContainerDestDir>();
  EXPECT_EQ(destDir->GetDescriptionFor(inBox), "Path of the <Tools> directory");
  EXPECT_EQ(destDir->GetShortNameFor(inBox), "<Tools>");
  EXPECT_EQ(destDir->GetDescriptionFor(atRoot), "Main installation directory");
  EXPECT_EQ(destDir->GetShortNameFor(atRoot), "Main installation directory");
  // atRoot is already in the install component, so a count of 1 shows that only the file container
  // is listed there.
  box->SetContainer(install);
  EXPECT_EQ(install->FileContainerCount(), 1);
  EXPECT_EQ(install->FileContainers(0), box);
}

TEST_F(TreeSpecifiers, AnInstallFileTakesTheNetLocationOfItsFileContainerOnly) {
  auto* box = Make<TFileContainer>("Box");
  auto* file = Make<TCustomInstallFile>("File");
  auto* net = Create<testing::TCopyNetLocation>(form_.get());
  // This location is process-wide and the form owns the object, so it is set back to null at the
  // end; the checks between are non-fatal and cannot skip that step.
  SetProcessNetLocation(net);
  EXPECT_EQ(file->GetNetLocation(), net);  // no container: the process one
  file->SetContainer(box);
  EXPECT_EQ(file->GetNetLocation(), net);  // through the container's fallback
  auto* own = Create<testing::TCopyNetLocation>(form_.get());
  box->SetNetLocation(own);
  EXPECT_EQ(file->GetNetLocation(), own);
  SetProcessNetLocation(nullptr);
}

}  // namespace
}  // namespace vantrell
