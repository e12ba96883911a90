// TVersionResource: reading version resources of files on the machine, the texts of the fixed
// information, version comparison and the overwrite decisions.
#include <gtest/gtest.h>

#include "framework/Exception.h"
#include "framework/StoredForms.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Resources.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"
#include "version/ImageFixtures.h"
#include "version/cmp_TVersion.h"

namespace vantrell {
namespace {

using testing::PeWriter;

// Checks how TVersionResource turns a file's version block into text and how it decides whether
// one file should replace another. Most tests write a small PE image to the scratch machine, point
// a reader at it and compare its VersionInfo. The overwrite tests call static functions, which
// work through one global reader; the fixture frees it after each test. Later tests cover storing
// the component as text and file calls that fail midway. This sample block feeds most of them,
// with the string table's name as its parameter.
platform::VersionBlockSpec ProgramSpec(const std::string& table = "040904E4") {
  platform::VersionBlockSpec blockInfo;
  blockInfo.fileVersion = 0x0002000100000007ull;     // 2.1.0.7
  blockInfo.productVersion = 0x0002000000000000ull;  // 2.0.0.0
  blockInfo.fileOS = 0x00040004;
  blockInfo.fileType = 1;
  blockInfo.stringTables = {{table,
                        {{"Comments", "A comment"},
                         {"CompanyName", "Vantrell Test"},
                         {"FileDescription", "Sample program"},
                         {"FileVersion", "9.9.9.9"},
                         {"InternalName", "sample"},
                         {"LegalCopyright", "Copyright \xA9 2026"},
                         {"LegalTradeMarks", "TM"},
                         {"OriginalFileName", "sample.exe"},
                         {"PrivateBuild", "private"},
                         {"ProductName", "Sample"},
                         {"ProductVersion", "2.0 beta"},
                         {"SpecialBuild", "special"}}}};
  // Stays at language 0x0409 and code page 0x04E4 even when the table has another name, so a test
  // with "040904B0" shows that the reader does not choose its table by this entry.
  blockInfo.translations = {0x04E40409};
  return blockInfo;
}

class VersionTest : public testing::ScratchMachineTest {
 protected:
  // The overwrite functions create the global reader on demand and leave it on the last file they
  // read; freeing it gives the next test a fresh one.
  void TearDown() override { FreeGlobalVersionResource(); }

  // Answers the path so that a call can stand directly inside SetFileName. An existing file of
  // that name is replaced.
  std::string WriteVersioned(const std::string& path, const platform::VersionBlockSpec& blockInfo,
                             bool wide = false) {
    machine().WriteFile(path, PeWriter::VersionImage(blockInfo, wide));
    return path;
  }

  // Returns void because ASSERT_TRUE needs it. A failure ends this helper but not the test that
  // called it.
  static void SetDate(const std::string& path, double dateTime) {
    ASSERT_TRUE(platform::FileSetDateTime(path, dateTime)) << path;
  }
};

// The answer is 0 for equal, 1 when the first version is greater and 2 when the second is. Fields
// are compared from the left and the first difference decides: for "1.2.10" and "1.2.9" the first
// two are equal, then 10 beats 9.
TEST(CompareVersions, FieldByField) {
  struct Case {
    const char* v1;
    const char* v2;
    int expected;
  };
  const Case cases[] = {
      {"1.2.10", "1.2.9", 1},  // numeric fields
      {"1.2.9", "1.2.10", 2},
      {"1.0", "1", 1},      // more fields is greater
      {"1.0a", "1.0b", 2},  // byte comparison of non-numeric fields
      {"", "", 0},
      {"", "1", 2},
      {"1", "", 1},
      {"1..2", "1..3", 0},  // an empty field ends the comparison
      {"1..2", "1.0.3", 2},
      {"01.2", "1.2", 0},  // equal numbers
      {"a", "B", 1},       // letter case is significant ('a' > 'B')
      {"1.2.3.4", "1.2.3.4", 0},
      {"10", "9a", 2},  // one side not numeric: byte comparison, "10" < "9a"
      {"-1", "0", 2},
      // Fields convert as decimal integers only (leading blanks and a sign allowed); anything
      // else, hexadecimal included, compares as bytes: '$' and '0' sort before '9'.
      {"1.$A", "1.9", 2},
      {"1.0x10", "1.9", 2},
      {"1. 5", "1.5", 0},
      {"1.+5", "1.5", 0},
      {"2147483648", "3", 2},  // beyond 32 bits: bytes, "2..." < "3"
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVersionResource::CompareVersions(c.v1, c.v2), c.expected) << c.v1 << " vs " << c.v2;
}

// The identifier and the code page together name a string table, both as four hexadecimal digits:
// 0x0409 and 1200, which is 0x04B0, give "040904B0".
TEST(VersionTables, IdentifiersAndCodePages) {
  EXPECT_EQ(LanguageIdentifier(TVersionLanguage::lnArabic), 0x0401);
  EXPECT_EQ(LanguageIdentifier(TVersionLanguage::lnUSEnglish), 0x0409);
  EXPECT_EQ(LanguageIdentifier(TVersionLanguage::lnBahasa), 0x0421);
  EXPECT_EQ(LanguageIdentifier(TVersionLanguage::lnSimplifiedChinese), 0x0804);
  EXPECT_EQ(LanguageIdentifier(TVersionLanguage::lnSerboCroatian), 0x081A);
  // A sublanguage sits above the low ten bits: 0x100C is sublanguage 4 of language 0x0C.
  EXPECT_EQ(LanguageIdentifier(TVersionLanguage::lnSwissFrench), 0x100C);
  EXPECT_EQ(CharacterSetCodePage(TCharacterSet::csASCII), 0);
  EXPECT_EQ(CharacterSetCodePage(TCharacterSet::csUnicode), 1200);
  EXPECT_EQ(CharacterSetCodePage(TCharacterSet::csArabic), 1256);
  // The 45 names have the indexes 0 to 44, so 45 in the loop below is the first value outside the
  // table.
  EXPECT_EQ(LanguageIdents().size(), 45u);
  EXPECT_EQ(LanguageIdents()[8], "lnUSEnglish");
  EXPECT_EQ(CharacterSetIdents().size(), 12u);
  for (auto bad : {45, 255}) {
    // A try block is used instead of EXPECT_THROW because the message must be checked too: the
    // exception has to carry an empty text.
    try {
      LanguageIdentifier(static_cast<TVersionLanguage>(bad));
      ADD_FAILURE() << "no error for " << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "");
    }
  }
  // With 12 character sets the last valid value is 11.
  EXPECT_THROW(CharacterSetCodePage(static_cast<TCharacterSet>(12)), Exception);
}

TEST(VersionTexts, FixedInformationWords) {
  // The high word names the operating system and the low word the windowing layer. With a low word
  // of 0, as in the next case, the system stands alone.
  EXPECT_EQ(FileOSText(0x00040004), "Windows NT with 32 bit Windows");
  EXPECT_EQ(FileOSText(0x00010000), "MS-Dos");
  EXPECT_EQ(FileOSText(0x00050000), "Unknown");
  EXPECT_EQ(FileTypeText(5), "Virtual Device Driver");
  EXPECT_EQ(FileTypeText(7), "Static-Link Library");
  EXPECT_EQ(FileTypeText(0), "Unknown");
  // The subtype depends on the type given first. Driver subtypes end at 10, so 11 is unknown,
  // while a library has no subtypes and gives an empty text whatever the number.
  EXPECT_EQ(FileSubTypeText(3, 10), "Communications");
  EXPECT_EQ(FileSubTypeText(3, 11), "Unknown");
  EXPECT_EQ(FileSubTypeText(4, 0), "Unknown");
  EXPECT_EQ(FileSubTypeText(2, 1), "");
}

TEST_F(VersionTest, ReadsFixedInformationAndTheDefaultStringTable) {
  for (bool wide : {false, true}) {
    const std::string path = WriteVersioned("C:\\app\\sample.exe", ProgramSpec(), wide);
    TVersionResource res(nullptr);
    res.SetFileName(path);
    // The reference is kept across SetLanguage and Clear below, so the reader must update this
    // object in place and not replace it.
    const TVersionInfo& v = *res.VersionInfo();
    EXPECT_EQ(v.FileVersion(), "2.1.0.7");      // never from the string table
    EXPECT_EQ(v.ProductVersion(), "2.0 beta");  // the string table replaces the numbers
    EXPECT_EQ(v.Comment(), "A comment");
    EXPECT_EQ(v.CompanyName(), "Vantrell Test");
    EXPECT_EQ(v.FileDescription(), "Sample program");
    EXPECT_EQ(v.InternalName(), "sample");
    EXPECT_EQ(v.LegalCopyright(), "Copyright \xA9 2026");
    EXPECT_EQ(v.LegalTradeMarks(), "TM");
    EXPECT_EQ(v.OriginalFileName(), "sample.exe");
    EXPECT_EQ(v.PrivateBuild(), "private");
    EXPECT_EQ(v.ProductName(), "Sample");
    EXPECT_EQ(v.SpecialBuild(), "special");
    EXPECT_EQ(v.FileOS(), "Windows NT with 32 bit Windows");
    EXPECT_EQ(v.FileType(), "Application");
    EXPECT_EQ(v.FileSubType(), "");
    // The block holds 0x0409; the sublanguage bits are removed and the primary language 9 is left.
    EXPECT_EQ(v.TranslationLanguage(), 0x0009);

    // Another language names another table, which this file lacks: only the fixed values stay.
    res.SetLanguage(TVersionLanguage::lnGerman);
    // SetLanguage reads the file again at once. German asks for table "040704E4", and the texts of
    // the earlier table must not remain.
    EXPECT_EQ(v.CompanyName(), "");
    // Without a string to replace it, the product version falls back to the numbers of the fixed
    // information.
    EXPECT_EQ(v.ProductVersion(), "2.0.0.0");
    EXPECT_EQ(v.FileVersion(), "2.1.0.7");
    res.Clear();
    // Clear also removes the fixed values, which a change of language leaves in place.
    EXPECT_EQ(v.FileVersion(), "");
    EXPECT_EQ(v.TranslationLanguage(), 0);
  }
}

TEST_F(VersionTest, UnicodeTableNeedsItsCharacterSet) {
  const std::string path = WriteVersioned("C:\\unicode.exe", ProgramSpec("040904B0"));
  TVersionResource res(nullptr);
  res.SetFileName(path);
  // The default settings look for "040904E4", but this file has just "040904B0". The fixed
  // information does not depend on a table, so the file version is still there.
  EXPECT_EQ(res.VersionInfo()->CompanyName(), "");
  EXPECT_EQ(res.VersionInfo()->FileVersion(), "2.1.0.7");
  EXPECT_EQ(res.VersionInfo()->ProductVersion(), "2.0.0.0");
  // Changing the character set reads the file again without another SetFileName.
  res.SetCharacterSet(TCharacterSet::csUnicode);
  EXPECT_EQ(res.VersionInfo()->CompanyName(), "Vantrell Test");
  EXPECT_EQ(res.VersionInfo()->ProductVersion(), "2.0 beta");
}

TEST_F(VersionTest, FileTypesAndSubtypes) {
  struct Case {
    uint32_t type, subType;
    const char* typeText;
    const char* subTypeText;
  };
  // Subtype 42 is outside the driver list and gives "Unknown". Type 6 is itself unknown, and its
  // subtype stays empty although the number is 2.
  const Case cases[] = {{1, 0, "Application", ""},          {2, 0, "Dynamic-Link Library", ""},
                        {3, 1, "Device Driver", "Printer"}, {3, 42, "Device Driver", "Unknown"},
                        {4, 3, "Font", "TrueType"},         {6, 2, "Unknown", ""}};
  // One reader serves all cases, so a value left over from the file before would show up as a
  // failure.
  TVersionResource res(nullptr);
  for (const Case& c : cases) {
    platform::VersionBlockSpec blockInfo = ProgramSpec();
    blockInfo.fileType = c.type;
    blockInfo.fileSubType = c.subType;
    blockInfo.fileOS = 0x00010001;
    // Both driver cases write C:\t3.dll, so SetFileName has to read the file again even when the
    // name has not changed. If it skipped equal names, the second case would still answer
    // "Printer".
    res.SetFileName(WriteVersioned("C:\\t" + std::to_string(c.type) + ".dll", blockInfo));
    EXPECT_EQ(res.VersionInfo()->FileType(), c.typeText) << c.type;
    EXPECT_EQ(res.VersionInfo()->FileSubType(), c.subTypeText) << c.type;
    EXPECT_EQ(res.VersionInfo()->FileOS(), "Windows 3.0 or later with MS-Dos");
  }
}

TEST_F(VersionTest, SelfRegisterEntryIsVisibleThroughTheLayer) {
  platform::VersionBlockSpec blockInfo = ProgramSpec();
  blockInfo.fileType = 2;
  // The entry has no text: its presence is the signal, so the query must succeed with an empty
  // value.
  blockInfo.stringTables[0].values.push_back({"OLESelfRegister", ""});
  const std::string path = WriteVersioned("C:\\server.dll", blockInfo);
  // The size is asked for first and then passed to the reading call; 0 would mean that there is no
  // version information.
  const uint32_t size = platform::GetFileVersionInfoSize(path);
  ASSERT_GT(size, 0u);
  std::string block, value;
  ASSERT_TRUE(platform::GetFileVersionInfo(path, size, block));
  EXPECT_TRUE(platform::VerQueryValue(block, "\\StringFileInfo\\040904E4\\OLESelfRegister", value));
  const std::string plain = WriteVersioned("C:\\plain.dll", ProgramSpec());
  // The same string is used again, so the block of the plain file has to replace the earlier one
  // completely for the next query to fail.
  ASSERT_TRUE(platform::GetFileVersionInfo(plain, platform::GetFileVersionInfoSize(plain), block));
  EXPECT_FALSE(
      platform::VerQueryValue(block, "\\StringFileInfo\\040904E4\\OLESelfRegister", value));
}

TEST_F(VersionTest, MissingDamagedAndPlainFilesLeaveEverythingEmpty) {
  const std::string image = PeWriter::VersionImage(ProgramSpec());
  machine().WriteFile("C:\\plain.txt", "just text");
  std::string noFixed = image;
  // The root's value length becomes 0: a root without fixed information.
  const size_t blockAt = image.find(platform::BuildVersionBlock(ProgramSpec()));
  // The offsets below are computed from this position, so the test must stop if the block was not
  // found.
  ASSERT_NE(blockAt, std::string::npos);
  // The value length is the second 16-bit word of the block. It is 52, whose high byte is already
  // 0, so clearing the low byte is enough.
  noFixed[blockAt + 2] = 0;
  // The fixed information ends 92 bytes into the block and is therefore still whole in the file.
  // The reader must give nothing all the same, because the data entry claims more bytes than are
  // left.
  machine().WriteFile("C:\\cut.exe", image.substr(0, blockAt + 100));
  machine().WriteFile("C:\\nofixed.exe", noFixed);
  TVersionResource res(nullptr);
  // Covers a missing file, one that is no image, a cut block, a block without fixed information, a
  // root directory and a path on drive Q.
  for (const char* path :
       {"C:\\missing.exe", "C:\\plain.txt", "C:\\cut.exe", "C:\\nofixed.exe", "C:\\", "Q:\\x"}) {
    res.SetFileName(path);
    EXPECT_EQ(res.VersionInfo()->FileVersion(), "") << path;
    EXPECT_EQ(res.VersionInfo()->FileType(), "") << path;
    // The name is kept even when nothing could be read from it, and setting it does not throw.
    EXPECT_EQ(res.FileName(), path);
  }
}

TEST_F(VersionTest, FileNameDefaultsToTheRunningProgram) {
  TVersionResource res(nullptr);
  const std::string own = platform::GetModuleFileName();
  EXPECT_EQ(res.FileName(), own);
  EXPECT_FALSE(res.FileNameStored());
  // These two defaults together select the table "040904E4", which ProgramSpec writes unless told
  // otherwise.
  EXPECT_EQ(res.Language(), TVersionLanguage::lnUSEnglish);
  EXPECT_EQ(res.CharacterSet(), TCharacterSet::csMultilingual);
  res.SetFileName("C:\\other.exe");
  EXPECT_TRUE(res.FileNameStored());
  // Setting the program's own name explicitly counts as the default again, so the answer comes
  // from comparing names and not from a flag that remembers the call.
  res.SetFileName(own);
  EXPECT_FALSE(res.FileNameStored());
  // Only an exact byte match counts as the running program.
  std::string changed = own;
  changed[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(changed[0])));
  // If the first character has no lower-case form or is already in lower case, the name is
  // unchanged and there is nothing to check.
  if (changed != own) {
    res.SetFileName(changed);
    EXPECT_TRUE(res.FileNameStored());
  }
}

TEST_F(VersionTest, OverwriteDecisionsByName) {
  using R = TNewerResult;
  using O = TOverwriteType;
  machine().WriteFile("C:\\a.txt", "a");
  machine().WriteFile("C:\\b.txt", "b");
  platform::VersionBlockSpec v1 = ProgramSpec(), v2 = ProgramSpec();
  v1.fileVersion = 0x0001000200000000ull;
  v2.fileVersion = 0x0001000A00000000ull;
  const std::string old = WriteVersioned("C:\\old.dll", v1);
  const std::string neu = WriteVersioned("C:\\new.dll", v2);
  const std::string same = WriteVersioned("C:\\same.dll", v1);

  // Files without version resources have equal (empty) versions.
  EXPECT_EQ(TVersionResource::IsFileNewerByName("C:\\a.txt", "C:\\b.txt", O::owVersion), R::nrSame);
  // The answer describes the first file as seen from the second, which is the one that would be
  // overwritten.
  EXPECT_EQ(TVersionResource::IsFileNewerByName(neu, old, O::owVersion), R::nrNewer);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, neu, O::owVersion), R::nrOlder);
  // The text file has an empty version, which is lower than any version with a field.
  EXPECT_EQ(TVersionResource::IsFileNewerByName("C:\\a.txt", old, O::owVersion), R::nrOlder);
  EXPECT_EQ(GlobalVersionResource().FileName(), old);  // the global reader was moved along

  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, neu, O::owAlways), R::nrNewer);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, neu, O::owAsk), R::nrAsk);
  // owNever protects a file that exists. In the next two lines the target is missing or its name
  // is blank, so there is nothing to protect and the first file counts as newer.
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, neu, O::owNever), R::nrOlder);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, "C:\\gone.dll", O::owNever), R::nrNewer);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, "  ", O::owNever), R::nrNewer);

  // A date is a number of days with the time as its fraction, so noon adds 0.5 and day + 1 is the
  // same time on the next day.
  const double day = platform::EncodeDate(2020, 5, 1) + platform::EncodeTime(12, 0, 0, 0);
  SetDate(old, day);
  SetDate(same, day);
  SetDate(neu, day + 1);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(neu, old, O::owDate), R::nrNewer);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, neu, O::owDate), R::nrOlder);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, same, O::owDate), R::nrSame);
  // A date needs both files. If either is missing the answer is nrUndecided and not a guess, in
  // both directions.
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, "C:\\gone.dll", O::owDate), R::nrUndecided);
  EXPECT_EQ(TVersionResource::IsFileNewerByName("C:\\gone.dll", old, O::owDate), R::nrUndecided);

  // Version first; the date decides only between equal versions.
  SetDate(same, day + 2);
  // The versions are equal and `same` is now two days younger, so the date makes `old` the older
  // file.
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, same, O::owVersionDate), R::nrOlder);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(old, neu, O::owVersionDate), R::nrOlder);
  // The date now speaks against the higher version, so the next result can be nrNewer only if the
  // version is looked at first.
  SetDate(neu, day - 1);
  EXPECT_EQ(TVersionResource::IsFileNewerByName(neu, old, O::owVersionDate), R::nrNewer);
}

TEST_F(VersionTest, DateComparisonOfALockedFileIsUndecided) {
  machine().WriteFile("C:\\new.txt", "n");
  machine().WriteFile("C:\\locked.txt", "l");
  {
    // The share mode 0 shuts out every other open for as long as the handle lives, so the date of
    // the file cannot be read. The inner block ends the lock before the handle count is taken.
    platform::UniqueHandle lock(
        platform::CreateFile("C:\\locked.txt", platform::GENERIC_READ, 0, platform::OPEN_EXISTING));
    ASSERT_TRUE(lock.Valid());
    EXPECT_EQ(TVersionResource::IsFileNewerByName("C:\\new.txt", "C:\\locked.txt",
                                                  TOverwriteType::owDate),
              TNewerResult::nrUndecided);
    // The variant that takes a version text and a date has to open just the existing file, and the
    // lock defeats it in the same way.
    EXPECT_EQ(TVersionResource::IsFileNewer("1.0", "C:\\locked.txt", TOverwriteType::owDate, 1.0),
              TNewerResult::nrUndecided);
  }
  // Counted after the lock is gone, so the next call can open both files and has two handles to
  // give back.
  const size_t before = platform::OpenHandleCount();
  TVersionResource::IsFileNewerByName("C:\\new.txt", "C:\\locked.txt", TOverwriteType::owDate);
  EXPECT_EQ(platform::OpenHandleCount(), before);  // both files closed again
}

TEST_F(VersionTest, OverwriteDecisionsFromAVersionTextAndDate) {
  using R = TNewerResult;
  using O = TOverwriteType;
  platform::VersionBlockSpec blockInfo = ProgramSpec();
  blockInfo.fileVersion = 0x0001000200030004ull;
  const std::string existing = WriteVersioned("C:\\lib.dll", blockInfo);
  const double day = platform::EncodeDate(2021, 1, 1);
  SetDate(existing, day);
  // The existing file has 1.2.3.4. The last field counts as a number, 10 against 4, while "1.2.3"
  // in the next line loses for having fewer fields.
  EXPECT_EQ(TVersionResource::IsFileNewer("1.2.3.10", existing, O::owVersion, 0), R::nrNewer);
  EXPECT_EQ(TVersionResource::IsFileNewer("1.2.3", existing, O::owVersion, 0), R::nrOlder);
  EXPECT_EQ(TVersionResource::IsFileNewer("1.2.3.4", existing, O::owVersion, 0), R::nrSame);
  // A missing file has an empty version, and so does the text given here; under owVersion that is
  // equality and not an undecided case.
  EXPECT_EQ(TVersionResource::IsFileNewer("", "C:\\gone.dll", O::owVersion, 0), R::nrSame);
  // Under owDate the version text plays no part, so it can stay empty.
  EXPECT_EQ(TVersionResource::IsFileNewer("", existing, O::owDate, day + 1), R::nrNewer);
  EXPECT_EQ(TVersionResource::IsFileNewer("", existing, O::owDate, day - 1), R::nrOlder);
  EXPECT_EQ(TVersionResource::IsFileNewer("", existing, O::owDate, day), R::nrSame);
  EXPECT_EQ(TVersionResource::IsFileNewer("", "C:\\gone.dll", O::owDate, day), R::nrUndecided);
  // The version equals the file's, so the decision passes to the date, which is one day later.
  EXPECT_EQ(TVersionResource::IsFileNewer("1.2.3.4", existing, O::owVersionDate, day + 1),
            R::nrNewer);
  EXPECT_EQ(TVersionResource::IsFileNewer("0.9", existing, O::owNever, day), R::nrOlder);
}

TEST_F(VersionTest, GlobalReaderIsRecreatedWhenMissing) {
  TVersionResource* first = &GlobalVersionResource();
  // No component owns the global reader, so it lives until FreeGlobalVersionResource is called.
  // After that call `first` no longer points to an object and must not be used.
  EXPECT_EQ(first->Owner(), nullptr);
  FreeGlobalVersionResource();
  EXPECT_EQ(TVersionResource::IsFileNewerByName("C:\\x", "C:\\y", TOverwriteType::owVersion),
            TNewerResult::nrSame);
  // The comparison created a new reader and left it on the second name, although neither file
  // exists.
  EXPECT_EQ(GlobalVersionResource().FileName(), "C:\\y");
}

TEST_F(VersionTest, FileNameIsStoredOnlyWhenItIsNotTheRunningProgram) {
  TVersionResource res(nullptr);
  // Answers whether the form writer would store the property. An empty `stored` function means
  // that it is stored without a condition.
  auto stored = [&] {
    // The list is held in a variable because `p` points into it and is still used after the
    // search.
    const TPropertyList list = res.Properties();
    const TPropertyInfo* p = list.Find("FileName");
    if (!p) {
      ADD_FAILURE() << "no FileName property";
      return false;
    }
    return !p->stored || p->stored();
  };
  EXPECT_FALSE(stored());
  res.SetFileName("C:\\elsewhere.exe");
  EXPECT_TRUE(stored());
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

TEST_F(VersionTest, StoredFormKeepsForeignFileNamesAndRefreshesAfterLoading) {
  const std::string path = WriteVersioned("C:\\stored.exe", ProgramSpec("040904B0"));
  TComponent form(nullptr);
  // The form is passed as the owner and frees the reader, so there is no delete here.
  auto* res = new TVersionResource(&form);
  res->SetName("VersionResource1");
  const std::string plain = ComponentToString(&form);
  EXPECT_EQ(plain.find("FileName"), std::string::npos) << plain;  // the running program: not stored

  res->SetFileName(path);
  // The table of this file is "040904B0", so without this setting no company name could be read
  // back.
  res->SetCharacterSet(TCharacterSet::csUnicode);
  const std::string text = ComponentToString(&form);
  EXPECT_NE(text.find("FileName"), std::string::npos) << text;
  EXPECT_NE(text.find("csUnicode"), std::string::npos) << text;

  TComponent copy(nullptr);
  StringToComponent(text, &copy);
  // The lookup by name works because the name was set before the form was written. The cast also
  // checks that an object of the right class was created.
  auto* read = dynamic_cast<TVersionResource*>(copy.FindComponent("VersionResource1"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->FileName(), path);
  EXPECT_TRUE(read->FileNameStored());
  EXPECT_EQ(read->CharacterSet(), TCharacterSet::csUnicode);
  EXPECT_EQ(read->VersionInfo()->CompanyName(), "Vantrell Test");  // read once, after loading
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

// Every failing open, read or seek while a resource is read leaves the values empty (never half
// read) and no handle open.
TEST_F(VersionTest, FailingFileCallsLeaveValuesEmptyAndCloseTheFile) {
  const std::string path = WriteVersioned("C:\\faulty.exe", ProgramSpec());
  // One reader is used for all failing calls. It can still hold the values of an earlier
  // successful read, so a failing one has to clear them as well.
  TVersionResource res(nullptr);
  // Taken once the reader exists and before the first read, as the count to which each attempt
  // must return.
  const size_t handles = platform::OpenHandleCount();
  for (platform::FaultKind kind :
       {platform::FaultKind::kOpen, platform::FaultKind::kRead, platform::FaultKind::kSeek}) {
    int fired = 0;
    // The helper runs the first function with a failing call and then the second one to check the
    // result. The wrapper stops this test if a fatal check inside the helper fails, since such a
    // check leaves only its own function.
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
        kind, platform::ERROR_READ_FAULT, 200, [&](int) { res.SetFileName(path); },
        [&](int, bool) {
          const TVersionInfo& v = *res.VersionInfo();
          // An empty file version marks a failed read. The company name comes from the string
          // table and the product version from both sources, so together they show that neither
          // part was left behind.
          if (v.FileVersion().empty()) {
            EXPECT_EQ(v.CompanyName(), "");
            EXPECT_EQ(v.ProductVersion(), "");
          } else {
            // A read that gets through must give the true version; a different text would mean
            // that damaged data was accepted.
            EXPECT_EQ(v.FileVersion(), "2.1.0.7");
          }
          EXPECT_EQ(platform::OpenHandleCount(), handles);
        },
        &fired));
  }
}

}  // namespace
}  // namespace vantrell
