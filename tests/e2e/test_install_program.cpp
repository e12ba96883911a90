// The installation program as a person or a script meets it: a program made from a project form
// shows its dialogs on the terminal and the recording back end, and a form it cannot use ends it
// with one box and nothing written to the machine.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/InstallationProgram.h"
#include "platform/Resources.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"
#include "support/UiLog.h"

namespace vantrell {
namespace {

const std::string kGeneric = std::string(VANTRELL_BIN_DIR) + "/vantrell-install";

// A project: the install component with a destination under the program files folder and one
// group with a password.
const char kProject[] =
    "object SetupForm: TForm\r\n"
    "  object Install1: TInstall\r\n"
    "    DestPathSpecifier = psProgramFiles\r\n"
    "    Directory = '\\Acme'\r\n"
    "    InstallInformation.ProductName = 'Acme Tools'\r\n"
    "    InstallInformation.Version = '2.5'\r\n"
    "  end\r\n"
    "  object Docs: TInstallGroup\r\n"
    "    Container = Install1\r\n"
    "    DestPathSpecifier = psContainerDestDir\r\n"
    "    Directory = '\\Docs'\r\n"
    "    DialogOptions.Password = 'open sesame'\r\n"
    "  end\r\n"
    "end\r\n";

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class InstallProgramTest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    log_ = machine().Directory() + "/ui.jsonl";
    machine().WriteFile("C:\\dev\\project.vfm", kProject);
    machine().WriteFile("C:\\dist\\readme.txt", "the distribution folder");
  }
  // Runs a program with the recording back end; answers its exit code.
  int Run(const std::string& program, const std::string& env = "",
          const std::string& args = "-sC:\\CD") {
    std::remove(log_.c_str());
    const std::string command = "VANTRELL_UI_LOG=" + ShellQuote(log_) + " " + env + " " +
                                ShellQuote(program) + " " + args + " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string MakeProgram(const std::string& form) {
    MakeInstallationProgram(kGeneric, form, "C:\\dist\\setup-program");
    const std::string host = machine().HostPath("C:\\dist\\setup-program");
    EXPECT_EQ(chmod(host.c_str(), 0755), 0);
    return host;
  }
  std::string log_;
};

TEST_F(InstallProgramTest, AMadeProgramShowsItsDialogsAndHoldsNoPassword) {
  // The form in the program is the project read and written again: the password is a digest.
  const std::string program = MakeProgram(ProjectFormForProgram(kProject));
  std::string stored;
  ASSERT_TRUE(platform::ReadFileResource(program, platform::ResourceType::Data,
                                         kProjectFormResource, stored));
  EXPECT_EQ(stored.find("open sesame"), std::string::npos) << stored;
  EXPECT_NE(stored.find("$argon2id$"), std::string::npos) << stored;

  Run(program, "VANTRELL_INSTALL_DIR='C:\\Tools\\Acme'");
  const std::vector<std::string> boxes = Boxes();
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("Welcome to the installation of Acme Tools 2.5"), std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[1].find("\"text\":\"Install Acme Tools into this folder:\",\"style\":\"text\","
                          "\"default\":\"C:\\\\Tools\\\\Acme\""),
            std::string::npos)
      << boxes[1];
  EXPECT_NE(boxes[2].find("Install Docs?"), std::string::npos) << boxes[2];
  EXPECT_NE(boxes[2].find("Folder: C:\\\\Tools\\\\Acme\\\\Docs"), std::string::npos) << boxes[2];
  // Unattended, the group's password is not known: it is not installed, and nothing is logged
  // of a password.
  for (const std::string& box : boxes) EXPECT_EQ(box.find("open sesame"), std::string::npos);

  // A script that names the groups and gives the password in a file.
  machine().WriteFile("C:\\dev\\passwords.txt", "Docs=open sesame\n");
  Run(program, "VANTRELL_INSTALL_GROUPS=Docs VANTRELL_INSTALL_PASSWORDS=" +
                   ShellQuote(machine().HostPath("C:\\dev\\passwords.txt")));
  bool refused = false;
  for (const std::string& box : Boxes()) refused = refused || box.find("will not be installed") != std::string::npos;
  EXPECT_FALSE(refused);

  // Cancel at the welcome ends the program without running the installation.
  EXPECT_EQ(Run(program, "VANTRELL_ANSWER=cancel"), 1);
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(InstallProgramTest, AFormThatCannotBeUsedEndsWithOneBoxAndNothingWritten) {
  struct Case {
    std::string form;  // empty: the program carries none
    std::string cause;
  };
  const Case cases[] = {
      {"", "carries no project form"},
      {"object SetupForm: TForm\r\n  object Install1: TInstall\r\n", "Unexpected end of form"},
      {"object SetupForm: TForm\r\n  object X: TNoSuchPart\r\n  end\r\nend\r\n",
       "TNoSuchPart"},
      {"object SetupForm: TForm\r\n  object A: TInstall\r\n  end\r\n  object B: TInstall\r\n"
       "  end\r\nend\r\n",
       "2 TInstall components"},
      {"object SetupForm: TForm\r\n  object Install1: TInstall\r\n  end\r\n  object G: "
       "TInstallGroup\r\n    Container = Nobody\r\n  end\r\nend\r\n",
       "Nobody"},
      {"object SetupForm: TForm\r\nend\r\n", "holds no install component"},
      {"\x01\x02garbage", "cannot be used"},
  };
  for (const Case& c : cases) {
    const std::string program = c.form.empty() ? kGeneric : MakeProgram(c.form);
    EXPECT_EQ(Run(program), 1) << c.cause;
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.cause;
    EXPECT_NE(boxes[0].find("The installation program cannot start"), std::string::npos);
    EXPECT_NE(boxes[0].find(c.cause), std::string::npos) << boxes[0];
    // Nothing of an installation record (the first thing a usable form writes).
    const int status = std::system(("VANTRELL_MACHINE=" + ShellQuote(machine().Directory()) + " " +
                                    ShellQuote(std::string(VANTRELL_BIN_DIR) + "/vantrell-machine") +
                                    " reg query 'HKLM\\SOFTWARE\\Vantrell' >/dev/null 2>&1")
                                       .c_str());
    EXPECT_NE(WEXITSTATUS(status), 0) << c.cause;
  }
}

TEST_F(InstallProgramTest, HelpAndWrongCommandLines) {
  EXPECT_EQ(Run(kGeneric, "", "--help"), 0);
  const std::string form = "VANTRELL_INSTALL_FORM=" + ShellQuote(machine().HostPath("C:\\dev\\project.vfm"));
  EXPECT_EQ(Run(kGeneric, form, "-c -X"), 2);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("Invalid parameter <-X>"), std::string::npos) << Boxes()[0];
  EXPECT_EQ(Run(kGeneric, form, "-d"), 1);
  EXPECT_NE(Boxes()[0].find("You forgot to pass in the build directory"), std::string::npos);
  // The uninstaller's form without its product, or with more than it, is a wrong command line.
  for (const char* args : {"'*UNINSTALL'", "'*UNINSTALL' Acme Tools"}) {
    EXPECT_EQ(Run(kGeneric, "", args), 2) << args;
    ASSERT_EQ(Boxes().size(), 1u) << args;
    EXPECT_NE(Boxes()[0].find("*UNINSTALL takes the product's name"), std::string::npos)
        << Boxes()[0];
  }
}

// The terminal back end through a pseudo-terminal, as a person at a terminal sees it.
TEST_F(InstallProgramTest, TheTerminalAsksForTheWelcomeAndTheDestination) {
  machine().WriteFile("C:\\dev\\plain.vfm",
                      "object SetupForm: TForm\r\n  object Install1: TInstall\r\n"
                      "    DestPathSpecifier = psProgramFiles\r\n    Directory = '\\Acme'\r\n"
                      "    InstallInformation.ProductName = 'Acme Tools'\r\n  end\r\nend\r\n");
  const std::string form = machine().HostPath("C:\\dev\\plain.vfm");
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VANTRELL_INSTALL_FORM", form.c_str(), 1);
    unsetenv("VANTRELL_UI_LOG");
    execl(kGeneric.c_str(), kGeneric.c_str(), "-sC:\\CD", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  // Reads until `text` shows up (or the program ends, or 20 s pass).
  auto await = [&](const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
  };
  EXPECT_TRUE(await("[OK]/Cancel?")) << seen;
  EXPECT_NE(seen.find("Welcome to the installation of Acme Tools 1.0"), std::string::npos);
  ASSERT_EQ(write(master, "\n", 1), 1);  // the default button: OK
  EXPECT_TRUE(await("Program Files\\Acme] ")) << seen;
  EXPECT_NE(seen.find("Install Acme Tools into this folder: ["), std::string::npos) << seen;
  const std::string answer = "C:\\Tools\\Acme\n";
  ASSERT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  await("\x04");  // everything up to the end of the program
  // The terminal reports its hang-up (poll answers at once, read fails) a moment before the
  // program is gone, so wait by the clock, not by a count of polls.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    char buffer[512];
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && read(master, buffer, sizeof buffer) > 0) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "the program did not end: " << seen;
  }
  close(master);
}

// A resume (-r) that fails shows its own error in the one box, not a program that cannot start.
TEST_F(InstallProgramTest, AFailedResumeShowsItsOwnError) {
  const std::string program =
      MakeProgram("object SetupForm: TForm\r\n  object Install1: TInstall\r\n  end\r\nend\r\n");
  // No installation record: the unfinished list cannot be read.
  EXPECT_EQ(Run(program, "", "-r -sC:\\CD"), 1);
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("could not either write or read unfinished business"), std::string::npos)
      << boxes[0];
  EXPECT_EQ(boxes[0].find("cannot start"), std::string::npos) << boxes[0];
}

// A run that fails says so once: its error, in a box with the product's caption, and nothing
// before it that says the same in other words.
TEST_F(InstallProgramTest, AFailedRunShowsOneBoxWithItsError) {
  const std::string program = MakeProgram(ProjectFormForProgram(kProject));
  EXPECT_EQ(Run(program, "", ""), 1);  // no -s: the run fails with the loading-program message
  int errors = 0;
  for (const std::string& box : Boxes()) {
    EXPECT_EQ(box.find("did not finish"), std::string::npos) << box;
    if (box.find("The path of the loading program was not passed correctly") == std::string::npos)
      continue;
    ++errors;
    EXPECT_EQ(vantrell::testing::JsonField(box, "caption"), "Acme Tools Setup") << box;
  }
  EXPECT_EQ(errors, 1);
}

// Ctrl-C at a question is Cancel at once, not after the next line typed: the program ends with
// exit code 1 before anything is installed.
TEST_F(InstallProgramTest, CtrlCAtAQuestionOnTheTerminalLeavesTheInstallation) {
  machine().WriteFile("C:\\dev\\plain.vfm",
                      "object SetupForm: TForm\r\n  object Install1: TInstall\r\n"
                      "    InstallInformation.ProductName = 'Acme Tools'\r\n  end\r\nend\r\n");
  vantrell::testing::TerminalRun run(
      kGeneric, {"-sC:\\CD"},
      {"VANTRELL_INSTALL_FORM=" + machine().HostPath("C:\\dev\\plain.vfm"), "VANTRELL_UI_LOG="});
  ASSERT_TRUE(run.Await("[OK]/Cancel?")) << run.Seen();
  run.Interrupt();
  EXPECT_EQ(run.Wait(10), 1) << run.Seen();
  EXPECT_FALSE(std::filesystem::exists(machine().HostPath("C:\\Program Files\\MyApplication")));
}

}  // namespace
}  // namespace vantrell
