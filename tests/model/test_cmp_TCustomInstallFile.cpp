/*
 * Exercises an install file component against a form, file containers, a simulated machine's files
 * and real archives written by the compression engine. Setting a source name or destination folder
 * makes the file derive its other properties, and the early tests check those derived values.
 * Later ones follow the state that files share: the container's index of source paths, the number
 * flags in UsedUniqueIDs, the AllInstallFiles list and the shared archive engine. Number
 * expectations count on no flags being set when a test starts, and refusal tests also check that
 * the failed call left state as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileModelSupport.h"
#include "archive/ArchiveTestSupport.h"
#include "archive/cmp_TVtrlCompress.h"
#include "framework/StoredForms.h"
#include "framework/Streams.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"

namespace vantrell {
namespace {

using testing::FileModelTest;

// Files made with form_ as owner belong to that form, so tests free one by hand only when its
// removal matters or when it has no owner.
class InstallFileTest : public FileModelTest {
 protected:
  // Looks up the registered instance by its type, so a test can compare a file's specifier by
  // pointer.
  template <class T>
  T* Specifier() {
    return StandardPathSpecifiers->FindInstance<T>();
  }
};

TEST_F(InstallFileTest, AnOcxSourceBecomesASharedVersionDateFileInTheSystemDirectory) {
  auto* container = MakeContainer("Box", "C:\\out\\box.1");
  auto* file = Make<TCustomInstallFile>("F");
  file->SetContainer(container);
  // Set before the source name, so the empty directory expected below proves that the .ocx name
  // cleared it rather than that it was never filled.
  file->SetDirectory("\\Sub");
  file->SetSourceDirectory("C:\\src");
  file->SetSourceFileName("Grid.ocx");
  EXPECT_TRUE(file->RegisterActiveX());
  EXPECT_EQ(file->SystemFile(), sfWindowsSystem);
  EXPECT_TRUE(file->SharedDLL());
  EXPECT_EQ(file->OverwriteType(), TOverwriteType::owVersionDate);
  EXPECT_EQ(file->Directory(), "");
  EXPECT_EQ(file->DestPathSpecifier(), Specifier<TpsSystem>());
  EXPECT_EQ(file->DestFileName(), "Grid.ocx");
  EXPECT_FALSE(file->HelpFile());
  // The upper-case extension shows that the match ignores case. The destination name was still
  // equal to the old source name, and it moves along with the new one.
  file->SetSourceFileName("manual.HLP");
  EXPECT_TRUE(file->HelpFile());
  EXPECT_EQ(file->DestFileName(), "manual.HLP");
}

TEST_F(InstallFileTest, SystemKindsSetTheirFoldersAndRules) {
  const struct {
    TSystemFileKind kind;
    const char* directory;
    bool shared;
  } cases[] = {{sfVersioned, "\\Sub", false},
               {sfApplicationSystem, "\\System", false},
               {sfCommonSystem, "\\System", true},
               {sfWindowsSystem, "", true}};
  // The main installation directory needs an install component to accept a file.
  Make<testing::TTestInstallContainer>("Install");
  for (const auto& c : cases) {
    auto* file = TCustomInstallFile::CreateFromFile(form_.get(), "C:\\src\\a.txt");
    // Each round starts from a folder of its own, which tells kinds that keep the directory
    // (sfVersioned leaves \Sub) from those that replace it with \System or empty it.
    file->SetDirectory("\\Sub");
    file->SetSystemFile(c.kind);
    EXPECT_EQ(file->Directory(), c.directory) << c.kind;
    EXPECT_EQ(file->SharedDLL(), c.shared) << c.kind;
    EXPECT_EQ(file->OverwriteType(), TOverwriteType::owVersionDate) << c.kind;
    // Back to an ordinary file resets nothing.
    file->SetSystemFile(sfNone);
    EXPECT_EQ(file->OverwriteType(), TOverwriteType::owVersionDate) << c.kind;
    file->Free();
  }
}

TEST_F(InstallFileTest, TheWindowsFolderMakesLibrariesVersionDateFiles) {
  const struct {
    const char* name;
    bool windows;  // TpsWindow, else TpsSystem
    TOverwriteType overwrite;
    // The kind expected after the folder is set. Only the system folder row with a.bll changes it:
    // the Windows folder gives a.dll the version-date rule yet leaves sfNone. The row a.dl is a
    // near miss, showing that a partial extension is not enough.
    TSystemFileKind kind;
  } cases[] = {{"a.dll", true, TOverwriteType::owVersionDate, sfNone},
               {"a.EXE", true, TOverwriteType::owVersionDate, sfNone},
               {"a.txt", true, TOverwriteType::owAlways, sfNone},
               {"a.bll", false, TOverwriteType::owVersionDate, sfWindowsSystem},
               {"a.dl", false, TOverwriteType::owAlways, sfNone}};
  for (const auto& c : cases) {
    auto* file = TCustomInstallFile::CreateFromFile(form_.get(), std::string("C:\\src\\") + c.name);
    if (c.windows)
      file->SetDestPathSpecifier(Specifier<TpsWindow>());
    else
      file->SetDestPathSpecifier(Specifier<TpsSystem>());
    EXPECT_EQ(file->OverwriteType(), c.overwrite) << c.name;
    EXPECT_EQ(file->SystemFile(), c.kind) << c.name;
    file->Free();
  }
}

TEST_F(InstallFileTest, ASecondFileOfTheSameSourceIsRefusedAndChangesNothing) {
  auto* container = MakeContainer("Box", "C:\\out\\box.1");
  AddFile(container, "C:\\src\\Readme.txt", "one");
  auto* other = AddFile(container, "C:\\src\\other.txt", "two");
  other->SetDirectory("\\Docs");
  // The index compares whole source paths without regard to case, so README.TXT in C:\src collides
  // with Readme.txt. The check has to come before any property changes, because the source name,
  // destination name and directory must all keep their old values.
  EXPECT_THROW(other->SetSourceFileName("README.TXT"), IEfcDuplicateFile);
  EXPECT_EQ(other->SourceFileName(), "other.txt");
  EXPECT_EQ(other->DestFileName(), "other.txt");
  EXPECT_EQ(other->Directory(), "\\Docs");
  // A file outside the container moving in with a taken source is refused the same way.
  auto* loose = TCustomInstallFile::CreateFromFile(form_.get(), "c:\\SRC\\readme.txt");
  // The message quotes the path as the incoming file spells it, not as the file already in the
  // container does.
  EXPECT_EQ(MessageOf([&] { loose->SetContainer(container); }),
            "There is already a file with the name :c:\\SRC\\readme.txt");
  EXPECT_EQ(loose->Container(), nullptr);
  EXPECT_EQ(container->FileCount(), 2);
  // The destination name alone is never a duplicate.
  other->SetDestFileName("Readme.txt");
  EXPECT_EQ(other->DestFileName(), "Readme.txt");
  // The index follows renames and removals.
  other->SetSourceFileName("third.txt");
  // A rename must drop the old key as well as add the new one; a stale entry would block a later
  // file from using other.txt.
  EXPECT_EQ(container->FindFile("C:\\src\\OTHER.txt"), nullptr);
  EXPECT_EQ(container->FindFile("C:\\src\\third.TXT"), other);
  // Freeing a file takes it out of its container's index, so the lookup that follows cannot return
  // a dangling pointer.
  other->Free();
  EXPECT_EQ(container->FindFile("C:\\src\\third.txt"), nullptr);
  // The refused move left this file without a container, and clearing it again is harmless.
  EXPECT_NO_THROW(loose->SetContainer(nullptr));
}

TEST_F(InstallFileTest, AContainerThatIsNotAFileContainerIsRefused) {
  auto* file = TCustomInstallFile::CreateFromFile(form_.get(), "C:\\src\\a.txt");
  // The refusal message includes the component's name, so the file needs one first.
  file->SetName("F");
  // An install file is itself a component, so it passes as an argument and is turned down only by
  // the check at run time.
  auto* notContainer = TCustomInstallFile::CreateFromFile(form_.get(), "C:\\src\\b.txt");
  EXPECT_EQ(MessageOf([&] { file->SetContainer(notContainer); }),
            "The following TInstallFile component F requires the Container property to be a "
            "component descended from the TFileContainer component");
}

TEST_F(InstallFileTest, UniqueNumbersAreTheLowestFreeAndComeBack) {
  auto* first = Make<TCustomInstallFile>("A");
  auto* second = Make<TCustomInstallFile>("B");
  EXPECT_EQ(first->UniqueID(), 0);
  EXPECT_EQ(second->UniqueID(), 1);
  first->Free();
  // Number 1 is still held by the second file, so getting 0 shows that the lowest gap is filled
  // instead of counting on from the highest number.
  EXPECT_EQ(Make<TCustomInstallFile>("C")->UniqueID(), 0);
  // Number 0 now belongs to C. The refusal leaves the second file with 1, and the next call then
  // releases 1 and marks 7.
  EXPECT_THROW(second->SetUniqueID(0), IECustomInstallFile);
  second->SetUniqueID(7);
  EXPECT_FALSE(UsedUniqueIDs.test(1));
  EXPECT_TRUE(UsedUniqueIDs.test(7));
}

TEST_F(InstallFileTest, WhenAllNumbersAreTakenANewFileIsRefused) {
  std::vector<TCustomInstallFile*> files;
  // Takes the numbers in rising order from 0, so the index in the vector equals the file's number;
  // the check on 1234 below relies on this.
  for (int i = 0; i < kUniqueIDCount; ++i) files.push_back(Create<TCustomInstallFile>(form_.get()));
  const int32_t components = form_->ComponentCount();
  const int32_t all = AllInstallFiles->Count();
  EXPECT_EQ(MessageOf([&] { Create<TCustomInstallFile>(form_.get()); }),
            "Cannot create another install file: all 2000 unique numbers are in use");
  // A constructor that fails must undo its registrations. Otherwise the form and AllInstallFiles
  // would keep pointers to an object that no longer exists.
  EXPECT_EQ(form_->ComponentCount(), components);
  EXPECT_EQ(AllInstallFiles->Count(), all);
  files[1234]->Free();
  EXPECT_EQ(Create<TCustomInstallFile>(form_.get())->UniqueID(), 1234);
}

TEST_F(InstallFileTest, AStoredProjectKeepsItsNumbersAndDropsThoseOfCreation) {
  auto* container = MakeContainer("Box", "C:\\out\\box.1");
  auto* a = AddFile(container, "C:\\src\\a.txt", "a");
  auto* b = AddFile(container, "C:\\src\\b.txt", "b");
  a->SetName("A");
  b->SetName("B");
  // Creation gave these files 0 and 1. Moving them to 5 and 9 frees the low numbers, so Z can get
  // 0 below and the stored numbers differ from those handed out at creation.
  a->SetUniqueID(5);
  b->SetUniqueID(9);
  TStringStream stored;
  // Written before Z exists, so this stream holds only the numbers 5 and 9.
  WriteComponent(stored, form_.get());
  EXPECT_NE(stored.DataString().find("UniqueID = 5"), std::string::npos) << stored.DataString();
  // A number equal to a default is written too.
  auto* zero = AddFile(container, "C:\\src\\z.txt", "z");
  zero->SetName("Z");
  EXPECT_EQ(zero->UniqueID(), 0);
  TStringStream withZero;
  WriteComponent(withZero, form_.get());
  EXPECT_NE(withZero.DataString().find("UniqueID = 0"), std::string::npos);

  form_.reset();
  UsedUniqueIDs.reset();
  // Files made before the project is read (here with 0 and 1) lose their marks once.
  auto* before1 = Create<TCustomInstallFile>(nullptr);
  auto* before2 = Create<TCustomInstallFile>(nullptr);
  form_ = std::make_unique<TForm>(nullptr);
  // Writing left the position at the end of the stream, so it must be rewound before reading.
  stored.SetPosition(0);
  ReadComponent(stored, form_.get());
  std::vector<int> marked;
  for (int i = 0; i < kUniqueIDCount; ++i)
    if (UsedUniqueIDs.test(static_cast<size_t>(i))) marked.push_back(i);
  // Reading drops the marks 0 and 1 made by the earlier files and sets those of the stored ones.
  // Keeping both would leave four marks.
  EXPECT_EQ(marked, (std::vector<int>{5, 9}));
  auto* read = static_cast<TCustomInstallFile*>(form_->FindComponent("B"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->UniqueID(), 9);
  EXPECT_EQ(read->SourceFilePath(), "C:\\src\\b.txt");
  EXPECT_EQ(static_cast<TFileContainer*>(form_->FindComponent("Box"))->FindFile("C:\\src\\b.txt"),
            read);
  // Number 0 is handed out again although before1 is still alive, because its mark is gone.
  EXPECT_EQ(Create<TCustomInstallFile>(form_.get())->UniqueID(), 0);
  before1->Free();
  before2->Free();
}

TEST_F(InstallFileTest, AStoredNumberOutsideTheFlagsIsRefusedByTheReader) {
  // Valid numbers run from 0 to 1999, so 2000 is the first one past the end of the flags.
  const std::string text =
      "object Form1: TForm\n  object F: TCustomInstallFile\n    UniqueID = 2000\n  end\nend\n";
  TStringStream stored(text);
  EXPECT_THROW(ReadComponent(stored, form_.get()), Exception);
}

TEST_F(InstallFileTest, ReadFileInfoTakesSizeTheTwoSecondStampAndVersion) {
  machine().WriteFile("C:\\src\\data.bin", std::string(1234, 'x'));
  // The odd second and the milliseconds are deliberate: 10:20:31.400 must come back as 10:20:30,
  // rounded down to a two-second step.
  ASSERT_TRUE(platform::FileSetDateTime("C:\\src\\data.bin",
                                        platform::EncodeDate(2020, 5, 17) +
                                            platform::EncodeTime(10, 20, 31, 400)));
  auto* file = TCustomInstallFile::CreateFromFile(form_.get(), "C:\\src\\data.bin");
  file->ReadFileInfo();
  EXPECT_EQ(file->FileSize(), 1234);
  EXPECT_DOUBLE_EQ(file->FileDate(),
                   platform::EncodeDate(2020, 5, 17) + platform::EncodeTime(10, 20, 30, 0));
  // Plain data carries no version information, which yields an empty string and not an error.
  EXPECT_EQ(file->Version(), "");
  auto* missing = TCustomInstallFile::CreateFromFile(form_.get(), "C:\\src\\gone.bin");
  EXPECT_EQ(MessageOf([&] { missing->ReadFileInfo(); }),
            "Could not open or find the following file when trying to read the Size, Date, and "
            "Version :C:\\src\\gone.bin");
}

TEST_F(InstallFileTest, ReadInfoFromArchiveTakesTheMemberOfItsNumber) {
  auto* container = MakeContainer("Box", "C:\\out\\box.1");
  auto* file = AddFile(container, "C:\\src\\a.txt", std::string(3000, 'a'));
  file->SetUniqueID(42);
  file->SetArchivePathSpecifier(nullptr);
  file->SetArchiveName("C:\\out\\box.1");
  // An archive holding another number: nothing changes.
  machine().WriteFile("C:\\src\\other.txt", "other");
  {
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile("C:\\out\\box.1");
    engine.SetFilesToProcess({"C:\\src\\other.txt"});
    // Stores the member under number 7 while the file has 42. The lookup goes by number, so the
    // archive exists and opens but holds nothing for this file.
    engine.Compress(false, 7);
  }
  file->ReadInfoFromArchive();
  // A missing member is not an error; InfoRead tells the caller whether the values were filled in.
  EXPECT_FALSE(file->InfoRead());
  EXPECT_EQ(file->FileSize(), 0);
  file->CompressFile();
  EXPECT_EQ(file->CompressInfo().State, 2);
  EXPECT_EQ(file->CompressInfo().Archive, "C:\\out\\box.1");
  file->ReadInfoFromArchive();
  EXPECT_TRUE(file->InfoRead());
  EXPECT_EQ(file->FileSize(), 3000);
  // Only a lower bound is checked, since the exact packed size depends on the compressor.
  EXPECT_GT(file->CompressedSize(), 0);
  // A blank archive path is refused.
  file->SetArchiveName("  ");
  EXPECT_THROW(file->ReadInfoFromArchive(), IECustomInstallFile);
  EXPECT_THROW(file->CompressFile(), IECustomInstallFile);
  // The action is reset even when the call throws, so a failed run does not leave the file looking
  // busy.
  EXPECT_EQ(file->CurrentAction(), 0);
}

TEST_F(InstallFileTest, AnInterruptedCompressFileLeavesTheArchiveAsItWas) {
  auto* file = TCustomInstallFile::CreateFromFile(form_.get(), "C:\\src\\big.bin");
  // Noise hardly compresses, and its size keeps the engine working long enough to report status at
  // least twice, which the handler below needs.
  machine().WriteFile("C:\\src\\big.bin", testing::NoiseBytes(400000));
  machine().WriteFile("C:\\src\\small.txt", "small");
  {
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile("C:\\out\\a.1");
    engine.SetFilesToProcess({"C:\\src\\small.txt"});
    engine.Compress(false, 3);
  }
  // The archive bytes and the open handle count are recorded before the interrupted runs, to show
  // that both come back to the same values.
  const std::string before = machine().ReadFile("C:\\out\\a.1");
  const size_t handles = platform::OpenHandleCount();
  file->SetArchiveName("C:\\out\\a.1");
  // Appending puts the existing member at stake: an interrupted run has to cut off the partial new
  // member and keep the old one.
  file->SetAppendToArchive(true);
  // A handler's EAbort in the middle of the member: quiet, and the member is gone again.
  int statuses = 0;
  // The first status passes and the second throws, so the member is already under way. The limit
  // of 100 fails the test if the engine goes on reporting after the exception.
  file->OnStatus = [&](TObject*, int32_t, int32_t) {
    if (++statuses == 2) throw EAbort();
    ASSERT_LT(statuses, 100);
  };
  // EAbort ends the run silently, so the caller learns of it only from State, which is 0 here and
  // 2 after a finished run.
  EXPECT_NO_THROW(file->CompressFile());
  EXPECT_EQ(file->CompressInfo().State, 0);
  EXPECT_TRUE(machine().ReadFile("C:\\out\\a.1") == before);
  // A user abort in the engine is an EAIUserAbort, and the archive stays as it was.
  file->OnStatus = [&](TObject*, int32_t, int32_t) { SharedArchiveEngine().SetAbort(true); };
  EXPECT_THROW(file->CompressFile(), EAIUserAbort);
  EXPECT_TRUE(machine().ReadFile("C:\\out\\a.1") == before);
  EXPECT_EQ(platform::OpenHandleCount(), handles);
  EXPECT_EQ(file->CurrentAction(), 0);
  // The shared engine outlives the call, so a handler left on it could later run for a file that
  // has been freed.
  EXPECT_FALSE(SharedArchiveEngine().OnStatus);
}

}  // namespace
}  // namespace vantrell
