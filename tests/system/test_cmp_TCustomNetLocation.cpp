/*
 * Checks three things about net locations: when login information counts as complete, that it
 * survives being stored with a form as text and read back, and how progress and cancelling are
 * reported. The base class is exercised through a small subclass whose Fetch transfers nothing and
 * only reports fixed progress, so no network is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Forms.h"
#include "framework/StoredForms.h"
#include "system/cmp_TCustomNetLocation.h"

namespace vantrell {
namespace {

// The smallest concrete net location: it records the fetches it is asked for.
class TRecordingNetLocation : public TCustomNetLocation {
  VANTRELL_CLASS(TRecordingNetLocation, TCustomNetLocation)
 public:
  using TCustomNetLocation::TCustomNetLocation;
  void Fetch(const std::string& remoteFileName, const std::string& localPath) override {
    // 3 of 4 done is what the progress test expects to arrive as 75 percent.
    ReportProgress(remoteFileName, ntsComplete, 3, 4);
  }
};
VANTRELL_REGISTER_CLASS(TRecordingNetLocation);

TEST(LoginInformation, CompleteRule) {
  struct Case {
    bool anonymous;
    const char* directory;
    const char* user;
    const char* password;
    bool complete;
  };
  // An anonymous login needs a directory that is not blank, and a user or password does not make
  // up for it. Otherwise one non-blank value among directory, user and password is enough. Blanks
  // count as empty in both cases.
  const Case cases[] = {
      {true, "dist", "", "", true},       {true, "", "me", "secret", false},
      {true, "   ", "", "", false},       {false, "dist", "", "", true},
      {false, "", "me", "", true},        {false, "", "", "secret", true},
      {false, " ", " ", " ", false},      {false, "", "", "", false},
  };
  for (const Case& c : cases) {
    TLoginInformation login;
    login.SetAnonymous(c.anonymous);
    login.SetServer("example.com");  // the server does not count
    login.SetRemoteDirectory(c.directory);
    login.SetUserName(c.user);
    login.SetPassword(c.password);
    EXPECT_EQ(login.IsComplete(), c.complete)
        << c.anonymous << " '" << c.directory << "' '" << c.user << "'";
  }
}

TEST(CustomNetLocation, StoresLoginInformationWithTheForm) {
  TForm form(nullptr);
  form.SetName("SetupForm");
  auto* net = new TRecordingNetLocation(&form);
  net->SetName("Net1");
  // A new component that has only been named must not differ from its declared defaults.
  EXPECT_TRUE(DefaultMismatches(net).empty());
  TLoginInformation* login = net->LoginInformation();
  login->SetAnonymous(true);
  login->SetServer("example.com:2121");
  login->SetRemoteDirectory("pub/dist");
  login->SetUserName("me");
  login->SetProtocol(npHTTP);
  // The apostrophe tests the quoting of strings in the stored text, and the port in the server
  // name must come back as part of it.
  login->SetPassword("it's");
  const std::string text = ComponentToString(&form);

  TForm copy(nullptr);
  StringToComponent(text, &copy);
  auto* read = dynamic_cast<TCustomNetLocation*>(copy.FindComponent("Net1"));
  ASSERT_NE(read, nullptr);
  const TLoginInformation* back = read->LoginInformation();
  EXPECT_TRUE(back->Anonymous());
  EXPECT_EQ(back->Server(), "example.com:2121");
  EXPECT_EQ(back->RemoteDirectory(), "pub/dist");
  EXPECT_EQ(back->UserName(), "me");
  EXPECT_EQ(back->Protocol(), npHTTP);
  EXPECT_EQ(back->Password(), "it's");
}

TEST(CustomNetLocation, ProgressReportsPercentAndCancelFlagIsProcessWide) {
  TRecordingNetLocation net(nullptr);
  std::vector<int32_t> percents;
  net.OnProgress = [&](TObject* sender, const std::string& name, int32_t stage, int64_t done,
                       int64_t total, int32_t percent) {
    EXPECT_EQ(sender, &net);
    EXPECT_EQ(name, "a.1");
    EXPECT_EQ(stage, ntsComplete);
    percents.push_back(percent);
  };
  net.Fetch("a.1", "C:\\a.1");
  // The comparison with a one-element vector also proves that a single report came, before Fetch
  // returned.
  EXPECT_EQ(percents, std::vector<int32_t>{75});

  ClearNetTransferCancel();
  EXPECT_FALSE(NetTransferCancelled());
  CancelNetTransfer();
  EXPECT_TRUE(NetTransferCancelled());
  // The flag belongs to the process, so it is left cleared for tests that run later in it.
  ClearNetTransferCancel();
  EXPECT_FALSE(NetTransferCancelled());
}

}  // namespace
}  // namespace vantrell
