/*
 * Each test writes files on the scratch machine, runs the writers or readers of a self-extracting
 * executable over them, and checks the results byte by byte. The layout is the program, then the
 * first archive, then the optional main one, then a 56-byte record with the offsets of both.
 * LastRecord cuts that record out of the raw bytes, which gives the tests a value to hold the two
 * reader functions against. MessageOf turns an expected exception into text, so that failures are
 * compared by class and full message. The last tests cover the free-space check and the temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <regex>

#include "framework/Exception.h"
#include "i18n/cmp_TTranslator.h"
#include "loader/PresetupExtraction.h"
#include "loader/SelfExtract.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace p = platform;

class SelfExtractTest : public testing::ScratchMachineTest {
 protected:
  // Takes the record from the end of the file without help from either reader, so a shared mistake
  // in the readers would still show. The file must hold at least 56 bytes.
  TSelfExtractInfo LastRecord(const std::string& path) {
    const std::string bytes = machine().ReadFile(path);
    EXPECT_GE(bytes.size(), 56u);
    return TSelfExtractInfo::FromBytes(
        reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - 56));
  }
};

// An exception of another class is not caught and fails the calling test, so a match proves the
// class as well as the text. A call that throws nothing gives the fixed text in parentheses, which
// equals none of the expected messages.
template <typename E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no error of that class)";
}

TEST_F(SelfExtractTest, SelfExtractingExeWithBothArchives) {
  // Three different fill letters let the later substr checks tell which input landed where.
  machine().WriteFile("C:\\D\\setup.exe", std::string(1000, 'L'));
  machine().WriteFile("C:\\D\\setup.1", std::string(300, 'P'));
  machine().WriteFile("C:\\D\\files.1", std::string(200, 'M'));
  WriteSelfExtractingExe("C:\\D\\setup.exe", "C:\\D\\setup.1", "C:\\D\\files.1");
  const std::string bytes = machine().ReadFile("C:\\D\\setup.exe");
  ASSERT_EQ(bytes.size(), 1000u + 300 + 200 + 56);
  const TSelfExtractInfo r = LastRecord("C:\\D\\setup.exe");
  EXPECT_TRUE(IsSelfExtracting(r));
  // Both last offsets are inclusive. The first archive covers 1000 to 1299 and the main one 1300
  // to 1499, so 1499 + 1 is the 1556 bytes of the file less the 56 of the record.
  EXPECT_EQ(r.PresetupStart(), 1000);
  EXPECT_EQ(r.PresetupLast() + 1, r.MainStart());
  EXPECT_EQ(r.MainStart(), 1300);
  EXPECT_EQ(r.MainLast() + 1, static_cast<int32_t>(bytes.size()) - 56);
  EXPECT_EQ(bytes.substr(1000, 300), std::string(300, 'P'));
  EXPECT_EQ(bytes.substr(1300, 200), std::string(200, 'M'));
  // The label is stored with its length in front: 0x0e is 14, the letters of SELFEXTRACTING. The
  // length 16 must be passed because the literal contains a zero byte that would otherwise end the
  // string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data()), 16),
            std::string("\x0eSELFEXTRACTING\0", 16));
  for (int i = 32; i < 56; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
  // The engine's reader and the loader's give the same record.
  EXPECT_EQ(ReadSelfExtractInfo("C:\\D\\setup.exe").bytes, r.bytes);
  EXPECT_EQ(ReadSelfExtractTrailer("C:\\D\\setup.exe").bytes, r.bytes);
}

TEST_F(SelfExtractTest, SelfExtractingExeWithoutMainArchiveOrWithAnEmptyOne) {
  machine().WriteFile("C:\\D\\setup.exe", std::string(500, 'L'));
  machine().WriteFile("C:\\D\\setup.1", std::string(70, 'P'));
  // C:\D\files.1 was not written. A missing main archive is no error and leaves both of its
  // offsets at 0, whereas a missing first archive is refused, as the next test shows.
  WriteSelfExtractingExe("C:\\D\\setup.exe", "C:\\D\\setup.1", "C:\\D\\files.1");
  TSelfExtractInfo r = LastRecord("C:\\D\\setup.exe");
  EXPECT_EQ(r.MainStart(), 0);
  EXPECT_EQ(r.MainLast(), 0);
  EXPECT_EQ(r.PresetupLast() + 1, 570);  // the record's own offset

  machine().WriteFile("C:\\E\\setup.exe", std::string(500, 'L'));
  machine().WriteFile("C:\\E\\setup.1", "");
  WriteSelfExtractingExe("C:\\E\\setup.exe", "C:\\E\\setup.1", "C:\\E\\files.1");
  r = LastRecord("C:\\E\\setup.exe");
  EXPECT_EQ(r.PresetupStart(), 500);
  // With inclusive ends an empty archive has its last offset one below its start: 500 and 499.
  // That keeps it apart from an absent main archive, which is 0 and 0.
  EXPECT_EQ(r.PresetupLast(), 499);
}

TEST_F(SelfExtractTest, NotSelfExtractRecordAndTheWritersErrors) {
  machine().WriteFile("C:\\D\\setup.exe", "MZ");
  AppendNotSelfExtractInfo("C:\\D\\setup.exe");
  const TSelfExtractInfo r = LastRecord("C:\\D\\setup.exe");
  EXPECT_FALSE(IsSelfExtracting(r));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.data()), 15), "\x0eNOTSELFEXTRACT");
  EXPECT_EQ(r.PresetupStart(), 0);

  // The folder C:\NONE does not exist, so the record has no file to be added to.
  EXPECT_EQ(MessageOf<IEInstall>([] { AppendNotSelfExtractInfo("C:\\NONE\\setup.exe"); }),
            "Cannot add the self-extract info header to C:\\NONE\\setup.exe");
  EXPECT_EQ(MessageOf<IEInstall>([] {
              WriteSelfExtractingExe("C:\\D\\setup.exe", "C:\\D\\missing.1", "C:\\D\\files.1");
            }),
            "Cannot create the self-extracting exe because C:\\D\\missing.1 could not be loaded "
            "onto C:\\D\\setup.exe");
  // Both archives now exist, which leaves the injected write error as the cause of the failures
  // below.
  machine().WriteFile("C:\\D\\setup.1", std::string(10000, 'P'));
  machine().WriteFile("C:\\D\\files.1", std::string(10000, 'M'));
  {
    // The main archive's copy comes up short: its name is the one in the message.
    p::ScopedFault fault(p::FaultKind::kWrite, 2, p::ERROR_DISK_FULL, 10);
    EXPECT_EQ(MessageOf<IEInstall>([] {
                WriteSelfExtractingExe("C:\\D\\setup.exe", "C:\\D\\setup.1", "C:\\D\\files.1");
              }),
              "Cannot create the self-extracting exe because C:\\D\\files.1 could not be loaded "
              "onto C:\\D\\setup.exe");
  }
  {
    // In this call the first write is already the record itself.
    p::ScopedFault fault(p::FaultKind::kWrite, 1, p::ERROR_DISK_FULL, 20);
    EXPECT_EQ(MessageOf<IEInstall>([] { AppendNotSelfExtractInfo("C:\\D\\setup.exe"); }),
              "Cannot add the self-extract info header to C:\\D\\setup.exe");
  }
  // The error paths above must also have closed the files they had opened.
  EXPECT_EQ(p::OpenHandleCount(), 0u);
}

TEST_F(SelfExtractTest, ReadersOfShortAndMissingFiles) {
  // One byte less than the record needs, the largest size that is still too short.
  machine().WriteFile("C:\\D\\short.exe", std::string(55, 'x'));
  const std::string readError =
      "Could not read the extraction info from the archive file C:\\D\\short.exe when trying to "
      "find the correct offset into the self extracting file";
  EXPECT_EQ(MessageOf<IEInstall>([] { ReadSelfExtractInfo("C:\\D\\short.exe"); }), readError);
  // This reader gives the same message for a missing file as for a short one, apart from the name,
  // so the expected text is made by replacing that name.
  EXPECT_EQ(MessageOf<IEInstall>([] { ReadSelfExtractInfo("C:\\D\\none.exe"); }),
            std::regex_replace(readError, std::regex("short"), "none"));
  // The loader treats a short file as separate files and a missing one as an error.
  EXPECT_EQ(ReadSelfExtractTrailer("C:\\D\\short.exe").bytes, TSelfExtractInfo{}.bytes);
  EXPECT_EQ(MessageOf<Exception>([] { ReadSelfExtractTrailer("C:\\D\\none.exe"); }),
            "LOADER: Could not find the executable, C:\\D\\none.exe");
  {
    // The file exists but cannot be opened. The loader must report that, and not fall back to
    // separate files as it does for the short file.
    p::ScopedFault fault(p::FaultKind::kOpen, 1, p::ERROR_ACCESS_DENIED);
    EXPECT_EQ(MessageOf<Exception>([] { ReadSelfExtractTrailer("C:\\D\\short.exe"); }),
              "The file C:\\D\\short.exe could not be opened for reading");
  }
  EXPECT_EQ(p::OpenHandleCount(), 0u);
}

TEST_F(SelfExtractTest, FreeSpaceIsCheckedOnDrivesOnly) {
  // A network folder or one without a drive letter is never refused.
  EXPECT_NO_THROW(CheckFreeSpace("\\\\SERVER\\SHARE\\TEMP\\vtl1"));
  EXPECT_NO_THROW(CheckFreeSpace(""));
  EXPECT_NO_THROW(CheckFreeSpace("Q:\\TEMP"));  // no such drive: not known
}

TEST_F(SelfExtractTest, TemporaryFolderTakesTheReservedNameWithoutExtension) {
  const TempFolder t = CreateTempFolder();
  EXPECT_TRUE(std::regex_match(
      t.reservedName, std::regex(R"(C:\\WINDOWS\\TEMP\\vtl[0-9A-F]+\.tmp)", std::regex::icase)))
      << t.reservedName;
  // The folder is the reserved name without its extension, for example vtl1A.tmp becomes vtl1A.
  EXPECT_EQ(t.folder + ".tmp", t.reservedName);
  EXPECT_EQ(p::GetFileAttributes(t.folder) & p::FILE_ATTRIBUTE_DIRECTORY,
            p::FILE_ATTRIBUTE_DIRECTORY);
  // The reserved file itself is gone once the folder stands.
  EXPECT_EQ(p::GetFileAttributes(t.reservedName), p::INVALID_FILE_ATTRIBUTES);
  // The first folder still exists at this point, so the second call has to find another name.
  const TempFolder second = CreateTempFolder();
  EXPECT_NE(second.folder, t.folder);
}

}  // namespace
}  // namespace vantrell
