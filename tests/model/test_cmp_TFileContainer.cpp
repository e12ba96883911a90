/*
 * Drives file containers in two ways: through whole builds and through control events sent by
 * hand. The build tests add files on the test machine, call Compress, and read the archives back
 * with a new engine, so they see what was packed and whether the items kept their settings. The
 * event tests skip the engine: they set an action and totals themselves, send a parameter to the
 * inner container, and watch what it and the outer container do with it. Between them are tests of
 * the path specifier a container owns and of deletion without Free.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FileModelSupport.h"
#include "ModelTestSupport.h"
#include "archive/ArchiveTestSupport.h"
#include "archive/cmp_TVtrlCompress.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"

namespace vantrell {
namespace testing {
VANTRELL_REGISTER_CLASS(TTestInstallContainer);
}

namespace {

using testing::FileModelTest;
using testing::TTestInstallContainer;

class FileContainerTest : public FileModelTest {
 protected:
  // The members of an archive by file number: stored name and bytes extracted.
  std::map<int32_t, std::string> Members(const std::string& archive) {
    std::map<int32_t, std::string> out;
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(archive);
    for (int32_t i = 0; i < engine.Count(); ++i) {
      const TFileHeader& h = engine.Headers().GetFileHeaders(i);
      // Keyed by file number, so two members under one number would show as a single entry.
      out[h.FileNumber] = h.FileName;
    }
    return out;
  }
  // Extracts every member into C:\check and answers the bytes by file name.
  std::map<std::string, std::string> Extracted(const std::string& archive) {
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(archive);
    std::vector<std::string> names;
    for (int32_t i = 0; i < engine.Count(); ++i) names.push_back(engine.Headers().GetFileHeaders(i).FileName);
    engine.SetExtractDirectory("C:\\check");
    engine.SetFilesToProcess(names);
    engine.Extract();
    std::map<std::string, std::string> out;
    // Files are looked up by bare name below C:\check, so members from different folders need
    // different file names here.
    for (const auto& n : names) out[n] = machine().ReadFile("C:\\check\\" + platform::ExtractFileName(n));
    return out;
  }
  // Lets a build run without a net location, which net files would otherwise require.
  static constexpr TCompressOptions kLocal{coForceNetFilesLocal};
};

TEST_F(FileContainerTest, CompressPacksEveryFileUnderItsNumberAndLeavesItemsAsTheyWere) {
  auto* box = MakeContainer("Box", "C:\\out\\box.1");
  auto* inner = Make<TFileContainer>("Inner");
  inner->SetContainer(box);
  // Without a specifier the archive name stands as a full path, so inner gets an archive separate
  // from the box's.
  inner->SetArchivePathSpecifier(nullptr);
  inner->SetArchiveName("C:\\out\\inner.1");
  auto* a = AddFile(box, "C:\\src\\a.txt", testing::TextBytes(20000));
  auto* b = AddFile(box, "C:\\src\\b.bin", testing::NoiseBytes(70000));
  auto* c = AddFile(inner, "C:\\src\\deep\\c.txt", "c");
  std::vector<std::string> archivesBefore;
  // The element type is spelled out because the list mixes file and container pointers, from which
  // no common type could be deduced.
  for (TFileRelated* item : std::initializer_list<TFileRelated*>{a, b, c, inner})
    archivesBefore.push_back(item->ArchiveFile());
  // The file was given no archive of its own here and answers with that of its container.
  EXPECT_EQ(archivesBefore[0], "C:\\out\\box.1");

  box->Compress(kLocal);

  EXPECT_EQ(Members("C:\\out\\box.1"),
            (std::map<int32_t, std::string>{{a->UniqueID(), "C:\\src\\a.txt"},
                                            {b->UniqueID(), "C:\\src\\b.bin"}}));
  // The nested container's file goes to inner.1 only; the exact match on box.1 above shows it is
  // not packed twice.
  EXPECT_EQ(Members("C:\\out\\inner.1"),
            (std::map<int32_t, std::string>{{c->UniqueID(), "C:\\src\\deep\\c.txt"}}));
  EXPECT_TRUE(Extracted("C:\\out\\box.1")["C:\\src\\b.bin"] == testing::NoiseBytes(70000));
  std::vector<std::string> archivesAfter;
  for (TFileRelated* item : std::initializer_list<TFileRelated*>{a, b, c, inner})
    archivesAfter.push_back(item->ArchiveFile());
  // Compress must leave each item pointing at the archive it had before, or a later build would
  // start from changed settings.
  EXPECT_EQ(archivesAfter, archivesBefore);
  EXPECT_FALSE(a->AppendToArchive());
  EXPECT_EQ(a->CompressInfo().State, 2);
  // The totals include the nested container: 20000 for a, 70000 for b and 1 for c make 90001.
  EXPECT_EQ(box->TotalBytes(), 20000 + 70000 + 1);
  EXPECT_EQ(box->ProcessedBytes(), 20000 + 70000 + 1);
  // Action 0 means idle, and a container left at another value would go on reacting to control
  // events.
  EXPECT_EQ(box->CurrentAction(), 0);

  // A second build replaces the archive instead of appending to it.
  box->Compress(kLocal);
  EXPECT_EQ(Members("C:\\out\\box.1").size(), 2u);
}

TEST_F(FileContainerTest, AnExcludedContainerOnlyStartsAndEnds) {
  auto* box = MakeContainer("Box", "C:\\out\\box.1");
  std::vector<testing::HeardEvent> heard;
  auto* listener = Make<testing::TTestNode>("Ear");
  listener->heard = &heard;
  // As a helper of the box, the listener records the events the box sends out.
  box->AddHelper(listener);
  AddFile(box, "C:\\src\\a.txt", "a");
  box->SetInclude(false);
  int before = 0;
  box->OnBeforeProcess = [&](TObject*) { ++before; };
  box->Compress(kLocal);
  // Being excluded skips the packing but not the frame around it: the before-handler runs once and
  // the end is still announced.
  EXPECT_EQ(before, 1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].code, kInfoActionEnded);
  EXPECT_FALSE(platform::FileExists("C:\\out\\box.1"));
}

TEST_F(FileContainerTest, IncludeAllPacksAnExcludedFileAndPutsItsIncludeBack) {
  auto* box = MakeContainer("Box", "C:\\out\\box.1");
  auto* off = AddFile(box, "C:\\src\\off.txt", "off");
  off->SetInclude(false);
  AddFile(box, "C:\\src\\on.txt", "on");
  box->Compress(kLocal);
  EXPECT_EQ(Members("C:\\out\\box.1").size(), 1u);
  // Only on.txt counts, and its text is 2 bytes long.
  EXPECT_EQ(box->TotalBytes(), 2);
  box->Compress(kLocal + TCompressOptions{coIncludeAll});
  EXPECT_EQ(Members("C:\\out\\box.1").size(), 2u);
  // With the excluded file packed too, 3 bytes of off.txt and 2 of on.txt make 5.
  EXPECT_EQ(box->TotalBytes(), 5);
  EXPECT_FALSE(off->Include());
}

TEST_F(FileContainerTest, ANetLocationIsNeededUnlessNetFilesAreForcedLocal) {
  auto* box = MakeContainer("Box", "C:\\out\\box.1");
  AddFile(box, "C:\\src\\a.txt", "a")->SetNetFile(true);
  EXPECT_THROW(box->Compress({}), IEFileRel_NoNetLocation);
  // The action must be back at 0 after a raise too, so that the container is idle before the next
  // build.
  EXPECT_EQ(box->CurrentAction(), 0);
  EXPECT_NO_THROW(box->Compress(kLocal));
  // The two options contradict each other, so Compress raises instead of letting one win.
  EXPECT_EQ(MessageOf([&] { box->Compress(kLocal + TCompressOptions{coForceFilesNet}); }),
            "Cannot pass both coForceNetFilesLocal and coForceFilesNet to Compress");
}

TEST_F(FileContainerTest, NetFilesGoToTheStagingArchiveOrAnArchiveOfTheirOwn) {
  auto* net = Make<testing::TCopyNetLocation>("Net");
  // The slash cannot stay in a single folder name: files/v1 becomes the folder files-v1 in the
  // path below.
  net->LoginInformation()->SetRemoteDirectory("files/v1");
  auto* box = MakeContainer("Box", "C:\\out\\box.1");
  box->SetNetLocation(net);
  auto* local = AddFile(box, "C:\\src\\local.txt", "local");
  auto* staged = AddFile(box, "C:\\src\\staged.txt", "staged");
  staged->SetNetFile(true);
  auto* own = AddFile(box, "C:\\src\\own.dll", "own");
  own->SetNetFile(true);
  own->SetOverwriteType(TOverwriteType::owVersion);  // fetched on its own
  box->Compress({});
  const std::string netDir = "C:\\out\\FTP Root directory\\files-v1\\";
  // The staging archive is named after the container, Box plus .1, not after the box.1 it was
  // given.
  EXPECT_EQ(box->LocalFile(), netDir + "Box.1");
  EXPECT_EQ(Members("C:\\out\\box.1").begin()->second, "C:\\src\\local.txt");
  EXPECT_EQ(Members(netDir + "Box.1").begin()->second, "C:\\src\\staged.txt");
  // A file with an archive of its own uses its component name in the same way, in the same folder.
  EXPECT_EQ(Members(netDir + own->Name() + ".1").begin()->second, "C:\\src\\own.dll");
  EXPECT_TRUE(staged->CompressInfo().NetPacked);
  EXPECT_FALSE(local->CompressInfo().NetPacked);
  // Although packed into the staging archive, the file still answers with its container's archive
  // afterwards.
  EXPECT_EQ(staged->ArchiveFile(), "C:\\out\\box.1");
}

TEST_F(FileContainerTest, AnInstallSourceArchiveIsPackedBesideTheMainArchive) {
  auto* install = Make<TTestInstallContainer>("Install");
  // The directory of this archive, C:\dist, is where the install source specifier must lead.
  install->SetArchiveName("C:\\dist\\files.1");
  auto* box = MakeContainer("Box", "C:\\out\\box.1");
  box->SetContainer(install);
  box->SetArchivePathSpecifier(nullptr);
  box->SetArchiveName("C:\\out\\box.1");
  auto* file = AddFile(box, "C:\\src\\extra.txt", "extra");
  // The archive name is relative to the specifier: \extra.1 is resolved to C:\dist\extra.1 during
  // the build.
  file->SetArchivePathSpecifier(StandardPathSpecifiers->FindInstance<TpsInstallSource>());
  file->SetArchiveName("\\extra.1");
  const std::string before = file->ArchiveFile();
  box->Compress(kLocal);
  EXPECT_EQ(Members("C:\\dist\\extra.1").begin()->second, "C:\\src\\extra.txt");
  // The box's only file went elsewhere, so no empty archive may be left under the box's own name.
  EXPECT_FALSE(platform::FileExists("C:\\out\\box.1"));
  EXPECT_EQ(file->ArchiveFile(), before);
  EXPECT_EQ(file->ArchiveName(), "\\extra.1");
}

TEST_F(FileContainerTest, RelocatedArchivesGoBelowTheContainersArchiveDirectory) {
  auto* box = MakeContainer("Box", "C:\\build\\box.1");
  auto* file = AddFile(box, "C:\\src\\r.txt", "r");
  file->SetArchivePathSpecifier(nullptr);
  file->SetArchiveName("D:\\elsewhere\\r.1");
  box->Compress(kLocal + TCompressOptions{coRelocateArchives});
  // The drive is dropped and the rest is kept below the box's directory: D:\elsewhere\r.1 becomes
  // C:\build\elsewhere\r.1.
  EXPECT_EQ(Members("C:\\build\\elsewhere\\r.1").size(), 1u);
  // The relocation holds for the build only; the item keeps the name it was given.
  EXPECT_EQ(file->ArchiveName(), "D:\\elsewhere\\r.1");
}

TEST_F(FileContainerTest, EveryContainerGetsANamedSpecifierOfItsOwn) {
  auto* first = Make<TFileContainer>("First");
  auto* second = Make<TFileContainer>("Second");
  ASSERT_NE(first->OwnPathSpecifier(), nullptr);
  EXPECT_EQ(first->OwnPathSpecifier()->Name(), "psFileContainer");
  // Component names must differ within the form, so the second specifier gets a number.
  EXPECT_EQ(second->OwnPathSpecifier()->Name(), "psFileContainer1");
  EXPECT_EQ(Make<TTestInstallContainer>("Install")->OwnPathSpecifier(), nullptr);
  first->SetDisplayName("Tools");
  TpsFileContainer* ps = first->OwnPathSpecifier();
  // The description and short name follow the display name, which was set after the specifier had
  // been made.
  EXPECT_EQ(ps->GetDescription(), "Path into which Tools will be installed");
  EXPECT_EQ(ps->GetShortName(), "<Tools>");
  // Containers, groups and files may not use it.
  EXPECT_THROW(ps->CheckUsable(second), IEPathSpecifier);
  auto* file = TCustomInstallFile::CreateFromFile(form_.get(), "C:\\src\\a.txt");
  EXPECT_THROW(file->SetDestPathSpecifier(ps), IEPathSpecifier);
  // A clash: the other component gives up the name.
  auto* other = Make<TFileContainer>("Other");
  other->OwnPathSpecifier()->Rename("Taken");
  ps->Rename("Taken");
  EXPECT_EQ(ps->Name(), "Taken");
  // Only the start is checked: the component that lost its name gets one beginning with nameClash.
  EXPECT_EQ(other->OwnPathSpecifier()->Name().rfind("nameClash", 0), 0u);
  first->Free();
  // The specifier goes with its container, so its name can no longer be found on the form.
  EXPECT_EQ(form_->FindComponent("Taken"), nullptr);
  EXPECT_EQ(second->OwnPathSpecifier()->Expand(nullptr), second->DestinationDirectory());
}

// A file deleted without Free (only its destructors run) leaves every container that lists it
// whole: gone from the helpers and the duplicate index, its source free for a new file.
TEST_F(FileContainerTest, AFileDeletedWithoutFreeLeavesItsContainersWhole) {
  auto* outer = Make<TFileContainer>("Outer");
  auto* inner = Make<TFileContainer>("Inner");
  inner->SetContainer(outer);
  TCustomInstallFile* file = AddFile(inner, "C:\\src\\a.txt", "aaa");
  AddFile(inner, "C:\\src\\b.txt", "bb");
  delete file;
  ASSERT_EQ(inner->FileCount(), 1);
  EXPECT_EQ(inner->Files(0)->SourceFileName(), "b.txt");
  EXPECT_EQ(inner->FindFile("C:\\src\\a.txt"), nullptr);
  // Adding the same source again would meet the deleted file if the duplicate index still listed
  // it.
  TCustomInstallFile* again = AddFile(inner, "C:\\src\\a.txt", "aaa");
  EXPECT_EQ(inner->FindFile("C:\\src\\a.txt"), again);
  // A container deleted the same way leaves its files without a container.
  delete inner;
  EXPECT_EQ(again->Container(), nullptr);
  EXPECT_EQ(outer->HelperCount(), 0);
}

// ---- control events --------------------------------------------------------------------------

class ControlEventTest : public FileModelTest {
 protected:
  void SetUp() override {
    outer = MakeContainer("Outer", "C:\\out\\o.1");
    inner = Make<TFileContainer>("Inner");
    inner->SetContainer(outer);
    // The 100 bytes match the FileSize that Status reports, so the sums in the tests below work
    // out.
    file = AddFile(inner, "C:\\src\\f.txt", std::string(100, 'f'));
    file->ReadFileInfo();
  }
  TFileStatusParameter Status(int32_t bytesDone, bool done) {
    TFileStatusParameter p;
    p.BytesDone = bytesDone;
    p.Stats.MemberDone = done;
    p.Stats.FileSize = 100;
    return p;
  }
  // The fixture's file is the sender, whatever the parameter holds.
  void Send(TFileContainer* to, int32_t code, TObject* parameter) {
    to->DoInformationEventControl(file, code, parameter);
  }
  TFileContainer* outer = nullptr;
  TFileContainer* inner = nullptr;
  TCustomInstallFile* file = nullptr;
};

TEST_F(ControlEventTest, AContainerWithoutAnActionIgnoresEventsAndPassesNothingOn) {
  int seen = 0;
  inner->OnFileStatus = [&](TObject*, int32_t, int32_t) { ++seen; };
  // The outer container is active and would count the file, so its 0 below shows that the idle
  // inner one did not pass the event up.
  outer->SetCurrentAction(1);
  TFileStatusParameter p = Status(50, true);
  TList list;
  // The order matters: the file comes first and the status second, and other types in those places
  // are refused.
  list.Add(static_cast<TObject*>(file));
  list.Add(static_cast<TObject*>(&p));
  Send(inner, kControlCompressStatus, &list);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(outer->ProcessedBytes(), 0);
  EXPECT_EQ(p.ContainerDone, 0);
}

TEST_F(ControlEventTest, ProgressIsEachContainersOwnAndFinishedMembersCount) {
  auto* second = AddFile(inner, "C:\\src\\g.txt", std::string(100, 'g'));
  second->ReadFileInfo();
  for (TFileContainer* c : {inner, outer}) {
    c->SetCurrentAction(1);
    // Compress is not run here, so the totals it would work out are set by hand; both containers
    // see the same two files of 100 bytes.
    c->SetTotalBytes(c->TotalSize(false));
  }
  EXPECT_EQ(inner->TotalBytes(), 200);
  std::vector<std::pair<std::string, int32_t>> percents;
  for (TFileContainer* c : {inner, outer})
    c->OnFileStatus = [&percents, c](TObject*, int32_t, int32_t percent) {
      percents.emplace_back(c->Name(), percent);
    };
  for (TCustomInstallFile* f : {file, second}) {
    // Only 99 bytes are reported, but a finished member counts with its full size of 100, so two
    // of them give 200 rather than 198.
    TFileStatusParameter p = Status(99, true);
    TList list;
    list.Add(static_cast<TObject*>(f));
    list.Add(static_cast<TObject*>(&p));
    inner->DoInformationEventControl(f, kControlCompressStatus, &list);
  }
  EXPECT_EQ(inner->ProcessedBytes(), 200);
  EXPECT_EQ(outer->ProcessedBytes(), 200);
  // Two files reported by two containers make four calls.
  ASSERT_EQ(percents.size(), 4u);
  // The inner container handles an event before the outer one, so the last call is the outer's, at
  // 200 of 200 bytes.
  EXPECT_EQ(percents.back(), (std::pair<std::string, int32_t>{"Outer", 100}));
  // Without a total the percentage is 0, not a failure.
  inner->SetTotalBytes(0);
  TFileStatusParameter p = Status(10, false);
  TList list;
  list.Add(static_cast<TObject*>(file));
  list.Add(static_cast<TObject*>(&p));
  inner->OnFileStatus = nullptr;
  outer->OnFileStatus = nullptr;
  // Both counters start from 0 again, so the 10 bytes sent next are all that is done.
  inner->SetProcessedBytes(0);
  outer->SetProcessedBytes(0);
  // Both containers fill in the same parameter, and the outer one does so last; its values are
  // what remains.
  Send(inner, kControlInstallStatus, &list);
  EXPECT_EQ(p.ContainerDone, 10);
  EXPECT_EQ(p.ContainerPercent, 5);  // the outer container's 10 of 200
  // A skipped file still counts.
  Send(inner, kControlFileSkipped, file);
  Send(inner, kControlFileNotWritten, file);
  // Each of the two events adds the file's 100 bytes. The 10 bytes of the unfinished member are
  // not in the sum, since only finished members stay counted.
  EXPECT_EQ(inner->ProcessedBytes(), 200);
}

TEST_F(ControlEventTest, ADiskRequestCarriesThePathTheInnerHandlersChose) {
  for (TFileContainer* c : {inner, outer}) c->SetCurrentAction(2);
  // The path is passed by reference, so what this handler appends is what the outer container's
  // handler gets.
  inner->OnNewDisk = [](TObject*, int32_t disk, std::string& path) { path += "\\disk" + std::to_string(disk); };
  std::string outerSaw;
  outer->OnNewDisk = [&](TObject*, int32_t, std::string& path) { outerSaw = path; };
  TDiskParameter disk;
  disk.DiskNumber = 2;
  disk.Path = "A:";
  TList list;
  list.Add(static_cast<TObject*>(file));
  list.Add(static_cast<TObject*>(&disk));
  Send(inner, kControlNewDisk, &list);
  EXPECT_EQ(outerSaw, "A:\\disk2");
  // The chosen path also goes back into the parameter, where the sender of the request can read
  // it.
  EXPECT_EQ(disk.Path, "A:\\disk2");
  EXPECT_EQ(file->Tag(), 1);
}

TEST_F(ControlEventTest, ParametersThatDoNotFitTheCodeAreRefusedBeforeAnythingHappens) {
  // An action is needed first: an idle container would ignore the events without looking at their
  // parameters.
  inner->SetCurrentAction(1);
  TList empty;
  TList wrong;
  TMessageParameter message("x");
  wrong.Add(static_cast<TObject*>(&message));
  // A second entry gets the list past the check on its length, so that the check on the types is
  // the one that fails.
  wrong.Add(static_cast<TObject*>(&message));
  TList fileAndMessage;
  fileAndMessage.Add(static_cast<TObject*>(file));
  fileAndMessage.Add(static_cast<TObject*>(&message));
  const struct {
    int32_t code;
    TObject* parameter;
    // The texts are compared whole, so a change to their wording or spelling in the container must
    // be made here too.
    const char* message;
  } cases[] = {
      {kControlBeforeFileWrite, nullptr, "Inner got a nil PO parameter"},
      {kControlFileSkipped, nullptr, "Inner got a nil PO parameter"},
      {kControlBeforeFileWrite, &message, "DoInformationEventControl parameter is not TInstallFile"},
      {kControlCompressStatus, &message, "DoInformationEventControl--PO is not a TList object"},
      {kControlNewDisk, &empty, "DoInformationEventControl--Not engouh parameters for status event"},
      {kControlInstallStatus, &wrong, "DoInformationEventControl says bad first parameter"},
      {kControlCopyStatus, &fileAndMessage, "DoInformationEventControl says bad second parameter"},
      {kControlNewDisk, &wrong, "DoInformationEventControl says bad 1 parameter"},
      {kControlNewDisk, &fileAndMessage, "DoInformationEventControl says bad 2 parameter"},
      {kControlFileNotWritten, &message, "DoInformationEventControl says bad first parameter"},
      {kControlDownloadStatus, &message,
       "The PO object passed to Inner is not a TDownloadStatusParameter object"},
  };
  // With the outer container active as well, an event passed up in spite of its bad parameter
  // could reach its byte count.
  outer->SetCurrentAction(1);
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf([&] { Send(inner, c.code, c.parameter); }), c.message) << c.code;
    EXPECT_EQ(outer->ProcessedBytes(), 0);
  }
  // Codes the container does not act on pass up as they are.
  EXPECT_EQ(MessageOf([&] { Send(inner, kControlFileInstalled, nullptr); }), "(nothing raised)");
}

}  // namespace
}  // namespace vantrell
