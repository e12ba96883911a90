// filelist.lst: written by the build, read back both by the run's reader and by the tests' own
// reader of the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/RemoteFileList.h"
#include "framework/Forms.h"
#include "model/cmp_TCustomInstallFile.h"
#include "i18n/cmp_TTranslator.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/DistributionReader.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace dist = testing::distribution;

class RemoteFileListTest : public testing::ScratchMachineTest {
 protected:
  // An ordinary record, an empty one, and one at the limits with a negative size, the longest name
  // the writer takes (39 characters) and the longest version it keeps whole (20). The dates are
  // halves and quarters, which a double holds exactly, so records can be compared with plain
  // equality.
  const std::vector<TRemoteFileRecord> records_ = {
      {1234, 45000.5, "InstallFile1", "1.2.3.4"},
      {0, 0, "", ""},
      {-1, 36526.25, std::string(39, 'n'), std::string(20, 'v')},
  };
};

TEST_F(RemoteFileListTest, WrittenListReadsBackByBothReaders) {
  platform::ForceDirectories("C:\\out");
  WriteRemoteFileList("C:\\out\\filelist.lst", records_);
  EXPECT_EQ(ReadRemoteFileList("C:\\out\\filelist.lst"), records_);
  // A mistake made alike in the writer and in its own reader would pass the check above; the
  // tests' reader knows the layout independently.
  const auto read = dist::ReadFileList(machine().ReadFile("C:\\out\\filelist.lst"));
  ASSERT_EQ(read.size(), records_.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].size, records_[i].FileSize);
    EXPECT_EQ(read[i].date, records_[i].FileDate);
    EXPECT_EQ(read[i].name, records_[i].Name);
    EXPECT_EQ(read[i].version, records_[i].Version);
  }
  WriteRemoteFileList("C:\\out\\filelist.lst", {});
  // An empty list is still a file: the four-byte count, zero, and nothing left of the three
  // records written before.
  EXPECT_EQ(machine().ReadFile("C:\\out\\filelist.lst"), std::string(4, '\0'));
}

TEST_F(RemoteFileListTest, LongNamesAreRefusedBeforeTheFileIsTouchedAndVersionsCut) {
  machine().WriteFile("C:\\out\\filelist.lst", "old list");
  std::vector<TRemoteFileRecord> records = records_;
  // The bad record comes last, behind three good ones, so a writer that checked names while
  // writing would already have overwritten the old list.
  records.push_back({1, 1, std::string(40, 'x'), ""});
  try {
    WriteRemoteFileList("C:\\out\\filelist.lst", records);
    ADD_FAILURE() << "a 40-character name was listed";
  } catch (const IEInstall& e) {
    EXPECT_EQ(e.Message(), "The install file " + std::string(40, 'x') +
                               " cannot be listed in the remote file list: its name has 40 "
                               "characters, and the list holds at most 39");
  }
  EXPECT_EQ(machine().ReadFile("C:\\out\\filelist.lst"), "old list");

  // A version of 30 characters is cut to 20 without an error, unlike a name, which
  // ApplyRemoteFileList needs whole to find the file.
  WriteRemoteFileList("C:\\out\\filelist.lst", {{1, 1, "f", std::string(30, '9')}});
  EXPECT_EQ(ReadRemoteFileList("C:\\out\\filelist.lst")[0].Version, std::string(20, '9'));
}

TEST_F(RemoteFileListTest, AShortWriteLeavesNoList) {
  platform::ForceDirectories("C:\\out");
  platform::InjectFault(platform::FaultKind::kWrite, 1, platform::ERROR_DISK_FULL, 10);
  EXPECT_THROW(WriteRemoteFileList("C:\\out\\filelist.lst", records_), IEInstall);
  // The fault is cleared first, so that the checks below see the real state: no partial file and
  // no handle left open by the failure.
  platform::ClearFaults();
  EXPECT_FALSE(platform::FileExists("C:\\out\\filelist.lst"));
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST(RemoteFileListParseTest, CutShortAndOddCounts) {
  const std::string one = EncodeRemoteFileList({{7, 2.5, "a", "1"}});
  const std::string message = "Cannot read the remote list of files: T";
  const struct {
    std::string bytes;
    int records;  // -1: the read error
  } cases[] = {
      {"", -1},
      {std::string(3, '\0'), -1},
      {one, 1},
      {one.substr(0, one.size() - 1), -1},
      {one + "trailing", 1},
      {std::string("\xff\xff\xff\xff", 4), 0},  // negative count: nothing to read
      {std::string("\xff\xff\xff\x7f", 4) + one.substr(4), -1},
  };
  // A record missing its last byte fails the whole read, while bytes beyond the counted records
  // are ignored. The last case claims 2147483647 records (little-endian 7FFFFFFF) with the data of
  // one, and must end in the read error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    if (c.records < 0) {
      try {
        ParseRemoteFileList(c.bytes, "T");
        ADD_FAILURE() << "read";
      } catch (const IEInstall& e) {
        EXPECT_EQ(e.Message(), message);
      }
    } else {
      EXPECT_EQ(ParseRemoteFileList(c.bytes, "T").size(), static_cast<size_t>(c.records));
    }
  }
  // A name filling all 40 bytes without a terminator is taken whole.
  std::string full = one;
  // The name begins after the 4-byte count and 16 bytes of the record, so bytes 20 to 59 are
  // overwritten. The writer refuses such a name, hence the patching by hand.
  for (int i = 0; i < 40; ++i) full[4 + 16 + i] = 'z';
  EXPECT_EQ(ParseRemoteFileList(full, "T")[0].Name, std::string(40, 'z'));
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

TEST_F(RemoteFileListTest, RecordsReachTheirFilesByNameIgnoringCase) {
  TForm form(nullptr);
  auto* first = Create<TCustomInstallFile>(&form);
  first->SetName("IFmain_exe");
  auto* second = Create<TCustomInstallFile>(&form);
  second->SetName("IFreadme_txt");
  // Read before the call, so the check does not depend on what a new file's size is.
  const int32_t untouchedSize = second->FileSize();
  // The records alone are passed, not the form. The first differs from IFmain_exe in case only;
  // the second names no file and must be passed over without an error.
  ApplyRemoteFileList({{4096, 45000.5, "ifmain_exe", "1.2.3.4"},
                       {77, 44000.0, "IFnobody", "9.9"}});
  EXPECT_EQ(first->FileSize(), 4096);
  EXPECT_DOUBLE_EQ(first->FileDate(), 45000.5);
  EXPECT_EQ(first->Version(), "1.2.3.4");
  EXPECT_EQ(second->FileSize(), untouchedSize);  // an unmatched record changes nothing
}

}  // namespace
}  // namespace vantrell
