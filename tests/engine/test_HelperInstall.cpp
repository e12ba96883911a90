/*
 * Checks that InstallNodesOfType installs the nodes of one registered type between a show and a
 * hide of the status text, and that the table of helper kinds keeps its order and texts. Test
 * nodes on one form write their installs and the messages they receive into a shared journal. The
 * messages reach it through a listener registered as the messenger's helper, so comparing the
 * whole journal verifies order as well as content.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/HelperInstall.h"
#include "framework/Forms.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TInstallContainer.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

// What the run's messenger showed and removed, and which nodes installed, in one sequence.
using Journal = std::vector<std::string>;

class TKindNode : public TInstallContainer {
  VANTRELL_CLASS(TKindNode, TInstallContainer)
 public:
  explicit TKindNode(TComponent* owner) : TInstallContainer(owner) {}
  int32_t RegisteredType() const override { return type; }
  void Install() override {
    // Logged before the throw, so a failing node still appears in the journal.
    journal->push_back("install " + Name());
    if (fails) throw std::runtime_error("refused");
  }
  void InformationEvent(TInstallContainer*, int32_t code, TObject* parameter) override {
    if (code == kInfoShowMessage)
      journal->push_back("show " + static_cast<TMessageParameter*>(parameter)->Message);
    // The hide event's parameter is not touched; the cast above applies to the show event alone.
    if (code == kInfoHideMessage) journal->push_back("hide");
  }
  int32_t type = 2000;
  bool fails = false;
  Journal* journal = nullptr;
};

class HelperInstallTest : public vantrell::testing::ScratchMachineTest {
 protected:
  HelperInstallTest() {
    messenger_ = Make("Messenger", 1000);
    listener_ = Make("Listener", 2000);
    messenger_->AddHelper(listener_);
  }
  TKindNode* Make(const std::string& name, int32_t type) {
    TKindNode* node = Create<TKindNode>(form_.get());
    node->SetName(name);
    node->type = type;
    node->journal = &journal_;
    return node;
  }

  Journal journal_;  // outlives the nodes
  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
  TKindNode* messenger_;
  TKindNode* listener_;
};

TEST_F(HelperInstallTest, TextIsShownOnceAroundAllNodesOfTheType) {
  Make("Ini1", 4000);
  Make("Link", 7000);
  // The 7000 node between the two 4000 nodes must neither be installed nor split the message into
  // two.
  Make("Ini2", 4000);
  InstallNodesOfType(*messenger_, 4000, "Installing INI files...");
  EXPECT_EQ(journal_, (Journal{"show Installing INI files...", "install Ini1", "install Ini2",
                               "hide"}));
}

TEST_F(HelperInstallTest, NothingIsShownWithoutAMatchOrWithABlankText) {
  Make("Key", 8700);
  InstallNodesOfType(*messenger_, 4000, "Installing INI files...");
  // Two spaces count as blank: the node installs, but neither show nor hide is sent.
  InstallNodesOfType(*messenger_, 8700, "  ");
  EXPECT_EQ(journal_, (Journal{"install Key"}));
}

TEST_F(HelperInstallTest, MessageIsRemovedWhenANodeFails) {
  Make("Link", 7000)->fails = true;
  Make("Later", 7000);
  // The exception reaches the caller after the hide, and the node named Later is not installed.
  EXPECT_THROW(InstallNodesOfType(*messenger_, 7000, "Installing shell links..."),
               std::runtime_error);
  EXPECT_EQ(journal_, (Journal{"show Installing shell links...", "install Link", "hide"}));
}

TEST(HelperInstallOrder, KindsInTheirFixedOrderWithTheirTexts) {
  std::vector<int32_t> types;
  for (const THelperKind& kind : HelperInstallOrder()) types.push_back(kind.registeredType);
  // The order is not numeric: 4000 follows 8000, and 9052 comes before 9050.
  EXPECT_EQ(types, (std::vector<int32_t>{2750, 2875, 3000, 7000, 8000, 4000, 8500, 8700, 9052,
                                         9050, 9054}));
  // Entries 3 and 4 are types 7000 and 8000, which share one text; entry 7 is 8700, whose empty
  // text means it installs without a message.
  EXPECT_STREQ(HelperInstallOrder()[4].statusText, HelperInstallOrder()[3].statusText);
  EXPECT_STREQ(HelperInstallOrder()[6].statusText, "Installing registry keys...");
  EXPECT_STREQ(HelperInstallOrder()[7].statusText, "");
}

}  // namespace
}  // namespace vantrell
