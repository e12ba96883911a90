/*
 * Exercises the way a node finds its net location, builds a net path from it, downloads an archive
 * and settles which archive it reads. A node's own location is tried first, then those of its
 * containers, then the process-wide one; Download takes what that search yields, reports progress
 * to the node and its container, and records the local copy in the registry. The install record
 * key, the process net location and the cancel request are process-wide, so the fixture clears
 * them after each of its tests. The death test at the end covers the release of the process
 * location at exit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/FileUtils.h"
#include "platform/HostCalls.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"

namespace vantrell {
namespace {

using testing::TCopyNetLocation;
using testing::TTestContainer;
using testing::TTestFile;
using testing::TTestInstall;

class FileRelated : public vantrell::testing::ScratchMachineTest {
 protected:
  FileRelated() { InstallRecordKey = "\\SOFTWARE\\Vantrell\\Install\\Test"; }
  // This body runs before form_ is destroyed, so the process lets go of its location while the
  // location still exists. The key and the cancel request would otherwise carry over into the next
  // test.
  ~FileRelated() override {
    InstallRecordKey.clear();
    SetProcessNetLocation(nullptr);
    ClearNetTransferCancel();
  }

  template <class T>
  T* Make(const std::string& name) {
    T* node = Create<T>(form_.get());
    node->SetName(name);
    return node;
  }
  TCopyNetLocation* MakeLocation(const std::string& name) {
    // The remote directory is filled in because Download refuses a location without one; the
    // failure test empties it again to reach that refusal.
    auto* location = Create<TCopyNetLocation>(form_.get());
    location->SetName(name);
    location->LoginInformation()->SetRemoteDirectory("dist/v1");
    return location;
  }
  template <class F>
  static std::string MessageOf(F f) {
    // Another exception type than Exception passes through and fails the test. When nothing is
    // raised the fallback text is returned, so a missing error shows up as a mismatch of messages.
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(nothing raised)";
  }
  // The machine files of a directory, for "nothing left behind" checks.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    platform::WIN32_FIND_DATA data;
    // The search needs a pattern, hence the appended \*. A search that cannot start gives an empty
    // list, and the dot entries are skipped because they are no files left by a download.
    platform::HANDLE find = platform::FindFirstFile(GetTempDir() + "\\*", &data);
    if (find == platform::INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = data.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (platform::FindNextFile(find, &data));
    platform::FindClose(find);
    return names;
  }
  static std::string GetTempDir() { return ExcludeTrailingBackslash(platform::GetTempPath()); }

  // Owns the nodes made by the helpers above, which is why tests keep plain pointers and free a
  // node only when its going is what they check.
  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
};

TEST_F(FileRelated, NetLocationFallsBackThroughContainersToTheProcessOne) {
  auto* container = Make<TTestContainer>("Container");
  auto* file = Make<TTestFile>("File");
  file->SetContainer(container);
  EXPECT_EQ(file->GetNetLocation(), nullptr);
  auto* processWide = MakeLocation("ProcessWide");
  SetProcessNetLocation(processWide);
  EXPECT_EQ(container->GetNetLocation(), processWide);
  auto* own = MakeLocation("Own");
  container->SetNetLocation(own);
  EXPECT_EQ(container->GetNetLocation(), own);
  // The destroyed net location is dropped by the node and by the process.
  own->Free();
  // NetLocation is the node's own setting, while GetNetLocation searches upwards; with the process
  // location still set, GetNetLocation could not show that the node's reference was dropped.
  EXPECT_EQ(container->NetLocation(), nullptr);
  processWide->Free();
  EXPECT_EQ(ProcessNetLocation(), nullptr);
  EXPECT_EQ(MessageOf([&] { container->NetPath(); }),
            "Could not find a net install location for Container");
}

TEST_F(FileRelated, NetPathCleansTheServerAndRemoteDirectories) {
  auto* node = Make<TTestContainer>("Node");
  auto* location = MakeLocation("Net");
  node->SetNetLocation(location);
  TLoginInformation* login = location->LoginInformation();
  // The third case shows the cleaning: "ftp.example.com:21" loses its colon and "pub/x" becomes
  // "pub-x". A blank server, even one of spaces, is replaced by a name that depends on the
  // protocol, and an empty remote directory still leaves the closing backslash.
  struct Case {
    std::string server;
    TNetProtocol protocol;
    std::string remote;
    std::string expected;
  } cases[] = {
      {"", npHTTP, "dist/v1", "HTTP Root directory\\dist-v1"},
      {"  ", npFTP, "a:b*c", "FTP Root directory\\abc"},
      {"ftp.example.com:21", npFTP, "pub/x", "ftp.example.com21\\pub-x"},
      {"https://h/d?", npHTTP, "", "https--h-d\\"},
  };
  for (const Case& c : cases) {
    login->SetServer(c.server);
    login->SetProtocol(c.protocol);
    login->SetRemoteDirectory(c.remote);
    EXPECT_EQ(node->NetPath(), c.expected) << c.server;
  }
}

TEST_F(FileRelated, DownloadFetchesOnceReportsProgressAndRemembersTheCopy) {
  // The served name is the node's name plus ".1"; a node with another name would not find this
  // file.
  machine().WriteFile("C:\\Served\\Node.1", std::string(200 * 1024, 'x'));
  auto* root = Make<TTestContainer>("Root");
  auto* node = Make<TTestContainer>("Node");
  node->SetContainer(root);
  auto* location = MakeLocation("Net");
  node->SetNetLocation(location);
  std::vector<int32_t> percents;
  // The percentage is worked out here from the raw counts, for instance 102400 of 204800 gives 50.
  // A total of zero is taken as 0 percent to avoid dividing by it.
  node->OnDownloadStatus = [&](TObject* sender, const std::string& name, int32_t, int64_t done,
                               int64_t total, int32_t) {
    EXPECT_EQ(sender, node);
    EXPECT_EQ(name, "Node.1");
    percents.push_back(static_cast<int32_t>(total == 0 ? 0 : done * 100 / total));
  };
  // The container hears the same progress as a control code, and the sender stays the node that
  // downloads, not the container passing it on.
  root->onControl = [&](TInstallContainer* sender, int32_t code, TObject* p) {
    auto* status = dynamic_cast<TDownloadStatusParameter*>(p);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(sender, node);
    EXPECT_EQ(code, kControlDownloadStatus);
    EXPECT_EQ(status->FileName, "Node.1");
  };
  node->Download();
  EXPECT_EQ(location->fetches, 1);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(node->LocalFile().substr(node->LocalFile().size() - 2), ".1");
  EXPECT_EQ(platform::FileSize(node->LocalFile()), 200 * 1024);
  // The location can serve several nodes, so the node's progress hook must be off once the
  // transfer ends.
  EXPECT_EQ(location->OnProgress, nullptr);
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, InstallRecordKey + "\\Node", "LocalFile", ""),
            node->LocalFile());
  EXPECT_TRUE(node->IsDownloaded());

  // A recorded copy that still exists is taken, not fetched again.
  const std::string first = node->LocalFile();
  // Emptying the property leaves the registry record in place, so the next Download has to find
  // the file through that record.
  node->SetLocalFile("");
  node->Download();
  EXPECT_EQ(location->fetches, 1);
  EXPECT_EQ(node->LocalFile(), first);
  // Without an installation record in use nothing is looked up or kept below the root.
  InstallRecordKey.clear();
  node->SetLocalFile("");
  EXPECT_FALSE(node->IsDownloaded());
  node->RememberLocalFile("C:\\x.1");
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, "Node", "LocalFile", ""), "");
  // Puts the key back so that the record of the first download is visible again; the next step
  // needs a record whose file is gone.
  InstallRecordKey = "\\SOFTWARE\\Vantrell\\Install\\Test";
  // Once it is gone, it is fetched again.
  platform::DeleteFile(first);
  node->SetLocalFile("");
  EXPECT_FALSE(node->IsDownloaded());
  node->Download();
  EXPECT_EQ(location->fetches, 2);
}

TEST_F(FileRelated, DownloadStatusWithoutATotalReportsZeroPercent) {
  TDownloadStatusParameter none(1, "x.1", 0, 500);
  EXPECT_EQ(none.Percent, 0);
  TDownloadStatusParameter half(1, "x.1", 1000, 505);
  EXPECT_EQ(half.Percent, 50);  // 50.5 rounds to the even 50
  auto* node = Make<TTestContainer>("Node");
  auto* root = Make<TTestContainer>("Root");
  node->SetContainer(root);
  // Starts at a value no percentage has, so the 0 expected below proves that the handler ran.
  int32_t seen = -1;
  root->onControl = [&](TInstallContainer*, int32_t, TObject* p) {
    seen = static_cast<TDownloadStatusParameter*>(p)->Percent;
  };
  // The done count comes before the total here, so this is 500 done of an unknown total. The
  // parameter's constructor above takes them in the opposite order.
  node->DownloadStatus(nullptr, "Node.1", 1, 500, 0, 0);
  EXPECT_EQ(seen, 0);
}

TEST_F(FileRelated, FailedOrCancelledDownloadsLeaveNothingBehind) {
  auto* node = Make<TTestContainer>("Node");
  EXPECT_EQ(MessageOf([&] { node->Download(); }), "Could not find a net install location for Node");
  auto* location = MakeLocation("Net");
  SetProcessNetLocation(location);
  location->LoginInformation()->SetRemoteDirectory("");
  EXPECT_EQ(MessageOf([&] { node->Download(); }),
            "Node could not install itself because the LoginInformation property of the TInstall "
            "component has not been properly filled in");
  // The same unfilled location, now the node's own instead of the process's.
  node->SetNetLocation(location);
  EXPECT_THROW(node->Download(), IEFileRelated);
  location->LoginInformation()->SetRemoteDirectory("dist");

  const std::vector<std::string> before = TempFiles();
  // Missing on the server.
  EXPECT_THROW(node->Download(), ENetLocation);
  EXPECT_EQ(node->LocalFile(), "");
  EXPECT_EQ(TempFiles(), before);
  EXPECT_FALSE(node->IsDownloaded());

  // Cancelled halfway.
  machine().WriteFile("C:\\Served\\Node.1", std::string(512 * 1024, 'y'));
  node->OnDownloadStatus = [](TObject*, const std::string&, int32_t, int64_t done, int64_t total,
                              int32_t) {
    // For 524288 bytes this cancels from 262144 on. Without the test for a positive total, a first
    // report of 0 of 0 would cancel as well.
    if (done * 2 >= total && total > 0) CancelNetTransfer();
  };
  EXPECT_THROW(node->Download(), EAIUserAbort);
  EXPECT_EQ(node->LocalFile(), "");
  EXPECT_EQ(TempFiles(), before);
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, InstallRecordKey + "\\Node", "LocalFile", ""), "");

  // A write failing at any point of the copy: the error passes and nothing stays.
  node->OnDownloadStatus = nullptr;
  // The cancel request outlives the aborted download; an abort left over from it would count below
  // as an error without a fault.
  ClearNetTransferCancel();
  bool raised = false;
  int fired = 0;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      platform::FaultKind::kWrite, platform::ERROR_DISK_FULL, 100,
      [&](int) {
        raised = false;
        try {
          node->Download();
        } catch (const Exception&) {
          raised = true;
        }
      },
      [&](int, bool faultFired) {
        // Checked both ways: a write error that is swallowed fails here, and so does an error
        // raised when no fault fired.
        EXPECT_EQ(raised, faultFired);
        if (raised) {
          EXPECT_EQ(node->LocalFile(), "");
          EXPECT_EQ(TempFiles(), before);
        }
      },
      &fired));
  EXPECT_TRUE(platform::FileExists(node->LocalFile()));
}

TEST_F(FileRelated, ArchiveSettingsFollowTheSpecifierThatNamesTheWholeArchive) {
  auto* install = Make<TTestInstall>("Install1");
  auto* node = Make<TTestFile>("Node");
  node->SetArchiveName("\\pack.1");
  EXPECT_EQ(node->ArchiveFile(), "\\pack.1");
  auto* main = StandardPathSpecifiers->FindInstance<TpsMainArchiveFile>();
  node->SetArchivePathSpecifier(main);
  // This specifier supplies the whole archive path, so the node's own name is cleared when it is
  // set, and a name given later is dropped too.
  EXPECT_EQ(node->ArchiveName(), "");
  node->SetArchiveName("ignored");
  EXPECT_EQ(node->ArchiveName(), "");
  EXPECT_EQ(node->ArchiveFile(), "C:\\Dist\\files.1");
  install->SetArchiveName("\\main.1");
  node->SetContainer(install);
  // Joining the container replaced the earlier specifier, so the archive now comes from the
  // install component: "\main.1" in place of "C:\Dist\files.1".
  EXPECT_TRUE(node->ArchivePathSpecifier()->Is<TpsContainerArchiveFile>());
  EXPECT_EQ(node->ArchiveFile(), "\\main.1");
  // A specifier that refuses the node changes nothing.
  auto* other = Make<TTestFile>("Other");
  EXPECT_THROW(other->SetArchivePathSpecifier(StandardPathSpecifiers->FindInstance<TpsContainerArchiveFile>()),
               IEPathSpecifier);
  EXPECT_EQ(other->ArchivePathSpecifier(), nullptr);
}

// A program's forms are freed at its exit, after the statics made later than them; the install
// component on such a form gives up the process net location as it goes, so the process's hold on
// that location must still be there.
TEST(ProcessNetLocationDeathTest, AFormFreedAtExitMayStillLetGoOfTheNetLocation) {
  // A fresh process for the statement: the child of a plain fork would inherit the parent's
  // statics, and the order in which they go.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit runs the destructors of statics, so a crash in one of them ends the child with
  // something other than status 0.
  EXPECT_EXIT(
      {
        // Stands for the application object: made before the model first holds a location, so
        // destroyed after it.
        struct TFormsFreedAtExit {
          std::unique_ptr<TCopyNetLocation> location = std::make_unique<TCopyNetLocation>(nullptr);
          // A destructor's body runs before the members go, so the location is still alive when
          // the process releases it.
          ~TFormsFreedAtExit() { SetProcessNetLocation(nullptr); }
        };
        static TFormsFreedAtExit forms;
        SetProcessNetLocation(forms.location.get());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantrell
