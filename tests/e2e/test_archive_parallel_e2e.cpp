// vantrell-archive extract on several threads against one member after the other: the same files,
// dates, report and exit code, for a large archive of small members and for one whose middle
// member is damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;
using testing::RunHost;
using testing::ShellQuote;

struct Extraction {
  int exitCode = -1;
  std::string report;                                      // with the target folder as OUT
  std::map<std::string, std::pair<std::string, long>> files;  // path below the target: bytes, date
};

class ArchiveParallel : public testing::ScratchMachineTest {
 protected:
  testing::HostRun Archive(const std::string& args) {
    return RunHost(ShellQuote(VANTRELL_BIN_DIR "/vantrell-archive") + " " + args);
  }
  Extraction Extract(const std::string& archive, const std::string& folder, int threads) {
    Extraction e;
    const testing::HostRun run = Archive("extract " + ShellQuote(archive) + " " + ShellQuote(folder) +
                                         " --threads " + std::to_string(threads));
    e.exitCode = run.exitCode;
    e.report = run.output;
    for (size_t at; (at = e.report.find(folder)) != std::string::npos;)
      e.report.replace(at, folder.size(), "OUT");
    const std::string root = machine().HostPath(folder);
    if (!fs::exists(root)) return e;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path(), std::ios::binary);
      struct stat st {};
      stat(f.path().c_str(), &st);
      e.files[fs::relative(f.path(), root).string()] = {
          std::string(std::istreambuf_iterator<char>(in), {}), static_cast<long>(st.st_mtime)};
    }
    return e;
  }
  void ExpectSame(const Extraction& one, const Extraction& parallel) {
    EXPECT_EQ(one.exitCode, parallel.exitCode);
    EXPECT_EQ(one.report, parallel.report);
    EXPECT_EQ(one.files.size(), parallel.files.size());
    EXPECT_TRUE(one.files == parallel.files);
  }
  // Data that compresses to a few per cent, different in every member.
  static std::string Text(int member, size_t bytes) {
    std::string s;
    for (int line = 0; s.size() < bytes; ++line)
      s += "member " + std::to_string(member) + " line " + std::to_string(line * 7919 % 10007) + "\n";
    s.resize(bytes);
    return s;
  }
};

TEST_F(ArchiveParallel, TwentyThousandMembersGiveTheSameTree) {
  for (int i = 0; i < 20000; ++i)
    machine().WriteFile("C:\\SRC\\d" + std::to_string(i % 40) + "\\f" + std::to_string(i) + ".txt",
                        Text(i, 10 + i % 300));
  ASSERT_EQ(Archive("add 'C:\\A\\many.1' 'C:\\SRC' --level fastest").exitCode, 0);
  const Extraction one = Extract("C:\\A\\many.1", "C:\\ONE", 1);
  ASSERT_EQ(one.exitCode, 0) << one.report;
  EXPECT_EQ(one.files.size(), 20000u);
  ExpectSame(one, Extract("C:\\A\\many.1", "C:\\PAR", 4));
}

TEST_F(ArchiveParallel, ADamagedMemberInTheMiddleStopsBothAtIt) {
  for (int i = 0; i < 21; ++i)
    machine().WriteFile("C:\\SRC\\m" + std::to_string(100 + i) + ".txt", Text(i, 300000));
  ASSERT_EQ(Archive("add 'C:\\A\\bad.1' 'C:\\SRC'").exitCode, 0);
  // A run of bytes in the middle of member 11's data is overwritten.
  int64_t at = 0;
  {
    TVtrlCompress reader(nullptr);
    reader.SetCompressedFile("C:\\A\\bad.1");
    ASSERT_EQ(reader.Count(), 21);
    const TFileHeader& h = reader.Headers().GetFileHeaders(10);
    ASSERT_EQ(fs::path(h.FileName).filename().string().find("m110"), 0u) << h.FileName;
    at = h.DataOffset + h.CompressedSize / 2;
  }
  {
    std::fstream f(machine().HostPath("C:\\A\\bad.1"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  }
  const Extraction one = Extract("C:\\A\\bad.1", "C:\\ONE", 1);
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(one.files.size(), 10u) << one.report;  // the members before the damaged one
  ExpectSame(one, Extract("C:\\A\\bad.1", "C:\\PAR", 4));
}

}  // namespace
}  // namespace vantrell
