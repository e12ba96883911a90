// The vantrell-archive program as a user runs it: exit codes, output, files on the machine.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ArchiveTestSupport.h"
#include "platform/Machine.h"

namespace vantrell::testing {
namespace {

class ArchiveToolTest : public ScratchMachineTest {
 protected:
  // Runs the tool with `args` (a shell text); answers the exit code and keeps the output.
  int Run(const std::string& args) {
    const std::string log = machine().Directory() + "/tool.log";
    const std::string cmd = std::string(VANTRELL_BIN_DIR) + "/vantrell-archive " + args + " > '" +
                            log + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream in(log);
    output = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output;
};

TEST_F(ArchiveToolTest, CommandsAndExitCodes) {
  machine().WriteFile("C:\\src\\a.txt", TextBytes(30000));
  machine().WriteFile("C:\\src\\b.bin", NoiseBytes(5000));

  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(output.find("usage: vantrell-archive"), std::string::npos);
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("pack x"), 2);
  EXPECT_NE(output.find("unknown command pack"), std::string::npos);
  EXPECT_EQ(Run("add 'C:\\out\\t.1' 'C:\\src\\a.txt' --level huge"), 2);

  ASSERT_EQ(Run("add 'C:\\out\\t.1' 'C:\\src\\a.txt' --level fastest --number 4"), 0) << output;
  ASSERT_EQ(Run("add 'C:\\out\\t.1' 'C:\\src\\b.bin' --append"), 0) << output;
  ASSERT_EQ(Run("list 'C:\\out\\t.1'"), 0) << output;
  EXPECT_NE(output.find("C:\\src\\a.txt"), std::string::npos) << output;
  EXPECT_NE(output.find("2 member(s)"), std::string::npos) << output;
  EXPECT_EQ(Run("verify 'C:\\out\\t.1'"), 0) << output;

  ASSERT_EQ(Run("extract 'C:\\out\\t.1' 'C:\\x'"), 0) << output;
  EXPECT_EQ(machine().ReadFile("C:\\x\\a.txt"), TextBytes(30000));
  EXPECT_EQ(machine().ReadFile("C:\\x\\b.bin"), NoiseBytes(5000));
  machine().WriteFile("C:\\x\\a.txt", "mine");
  ASSERT_EQ(Run("extract 'C:\\out\\t.1' 'C:\\x' 'C:\\src\\a.txt' --overwrite never"), 0) << output;
  EXPECT_EQ(machine().ReadFile("C:\\x\\a.txt"), "mine");

  // Failures exit with 1 and say why.
  EXPECT_EQ(Run("list 'C:\\out\\none.1'"), 1);
  EXPECT_NE(output.find("Cannot open the compressed file C:\\out\\none.1"), std::string::npos);
  EXPECT_EQ(Run("extract 'C:\\out\\t.1' 'C:\\x' 'C:\\src\\zzz'"), 1);
  std::string damaged = machine().ReadFile("C:\\out\\t.1");
  damaged[damaged.size() - 20] ^= 0x5A;
  machine().WriteFile("C:\\out\\bad.1", damaged);
  EXPECT_EQ(Run("verify 'C:\\out\\bad.1'"), 1) << output;
  EXPECT_NE(output.find("FAILED C:\\src\\b.bin"), std::string::npos) << output;
}

TEST_F(ArchiveToolTest, ToDisksInsertsFloppies) {
  machine().WriteFile("C:\\src\\big.bin", NoiseBytes(2000000));
  ASSERT_EQ(Run("add 'C:\\out\\big.1' 'C:\\src\\big.bin' --level none"), 0) << output;
  ASSERT_EQ(Run("to-disks 'C:\\out\\big.1' 'A:\\' --insert"), 0) << output;
  platform::Machine& m = platform::CurrentMachine();
  m.InsertDisk(2);
  EXPECT_GT(machine().ReadFile("A:\\files.2").size(), 500000u);
  m.InsertDisk(1);
  ASSERT_EQ(Run("verify 'A:\\files.1' --insert"), 0) << output;
  m.InsertDisk(1);
  ASSERT_EQ(Run("extract 'A:\\files.1' 'C:\\back' --insert"), 0) << output;
  EXPECT_EQ(machine().ReadFile("C:\\back\\big.bin"), NoiseBytes(2000000));
  // Without --insert and without a terminal the prompt takes its default answer and nobody
  // changes the disk: the full disk fails the copy, and the tool says so.
  m.InsertDisk(1);
  EXPECT_EQ(Run("to-disks 'C:\\out\\big.1' 'A:\\'"), 1) << output;
  EXPECT_NE(output.find("There is too little space on this disk to operate"), std::string::npos)
      << output;
}

}  // namespace
}  // namespace vantrell::testing
