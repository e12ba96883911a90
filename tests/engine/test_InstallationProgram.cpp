#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/InstallationProgram.h"
#include "framework/FrameworkErrors.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Resources.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

using namespace platform;

class InstallationProgramTest : public vantrell::testing::ScratchMachineTest {
 protected:
  // Any program of ours with resources serves as the generic program here.
  const std::string generic_ = std::string(VANTRELL_BIN_DIR) + "/vantrell-machine";

  static std::string Form(const std::string& file) {
    std::string text;
    return ReadFileResource(file, ResourceType::Data, kProjectFormResource, text) ? text
                                                                                  : "<none>";
  }
};

TEST_F(InstallationProgramTest, TheCopyCarriesTheFormBesideItsOwnResources) {
  const size_t before = ListFileResources(generic_).size();
  ASSERT_GT(before, 0u);
  MakeInstallationProgram(generic_, "object Setup: TForm\r\nend\r\n", "C:\\setup1.exe");
  EXPECT_EQ(Form("C:\\setup1.exe"), "object Setup: TForm\r\nend\r\n");
  EXPECT_EQ(ListFileResources("C:\\setup1.exe").size(), before + 1);
  EXPECT_EQ(Form(generic_), "<none>");  // the generic program is left alone

  // Made again from a made program, the form is replaced, not added.
  MakeInstallationProgram("C:\\setup1.exe", "second", "C:\\setup2.exe");
  EXPECT_EQ(Form("C:\\setup2.exe"), "second");
  EXPECT_EQ(ListFileResources("C:\\setup2.exe").size(), before + 1);

  // The copy is still a working program: the section is not part of what is loaded.
  const std::string host = machine().HostPath("C:\\setup2.exe");
  ASSERT_EQ(chmod(host.c_str(), 0755), 0);
  const std::string command = "'" + host + "' --help >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(InstallationProgramTest, FailuresLeaveNoProgram) {
  machine().WriteFile("C:\\notes.txt", "not a program");
  EXPECT_THROW(MakeInstallationProgram("C:\\notes.txt", "x", "C:\\out.exe"), EInvalidOperation);
  EXPECT_THROW(MakeInstallationProgram("C:\\missing.exe", "x", "C:\\out.exe"), EFOpenError);
  EXPECT_EQ(GetFileAttributes("C:\\out.exe"), INVALID_FILE_ATTRIBUTES);
  {
    ScopedFault fault(FaultKind::kWrite, 1, ERROR_DISK_FULL, 100);
    EXPECT_ANY_THROW(MakeInstallationProgram(generic_, "x", "C:\\out.exe"));
  }
  EXPECT_EQ(GetFileAttributes("C:\\out.exe"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(InstallationProgramTest, TheFormComesFromTheFormFileWhenOneIsNamed) {
  machine().WriteFile("C:\\dev\\project.vfm", "object Dev: TForm\r\nend\r\n");
  machine().SetEnv(kProjectFormVariable, "C:\\dev\\project.vfm");
  const TProjectFormSource source = ReadProjectForm();
  EXPECT_EQ(source.text, "object Dev: TForm\r\nend\r\n");
  EXPECT_EQ(source.origin, "the form file C:\\dev\\project.vfm");
  machine().SetEnv(kProjectFormVariable, "C:\\dev\\missing.vfm");
  EXPECT_THROW(ReadProjectForm(), EFOpenError);
  machine().SetEnv(kProjectFormVariable, "");
  EXPECT_THROW(ReadProjectForm(), EResNotFound);  // this test program carries no form
}

// A read that fails is reported as the read error it is, not as a form the program lacks.
TEST_F(InstallationProgramTest, AResourceThatCannotBeReadIsNotAMissingOne) {
  MakeInstallationProgram(generic_, "object Setup: TForm\r\nend\r\n", "C:\\setup1.exe");
  int fired = 0;
  for (int n = 1;; ++n) {
    ScopedFault fault(FaultKind::kRead, n, ERROR_READ_FAULT);
    std::string text;
    const bool read = ReadFileResource("C:\\setup1.exe", ResourceType::Data,
                                       kProjectFormResource, text);
    if (!FaultFired()) {
      EXPECT_TRUE(read);
      break;
    }
    if (read) {  // a read the lookup could do without (the short ELF header tried next)
      EXPECT_EQ(text, "object Setup: TForm\r\nend\r\n") << n;
      continue;
    }
    ++fired;
    EXPECT_EQ(GetLastError(), ERROR_READ_FAULT) << n;
  }
  EXPECT_GT(fired, 0);

  // The program's own file: this test program carries no form, yet a failed read says so.
  for (int n = 1;; ++n) {
    ScopedFault fault(FaultKind::kRead, n, ERROR_READ_FAULT);
    try {
      ReadProjectForm();
      ADD_FAILURE() << "a form was read";
    } catch (const EResNotFound&) {
      EXPECT_FALSE(FaultFired()) << "a failed read taken for a missing form at " << n;
    } catch (const Exception& e) {
      EXPECT_TRUE(FaultFired()) << e.Message();
      EXPECT_NE(e.Message().find("Cannot read the resources of"), std::string::npos) << e.Message();
    }
    if (!FaultFired()) break;
  }
}

}  // namespace
}  // namespace vantrell
