// Importing registry text: the whole file, or nothing of it.
#include "platform/RegistryText.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/HostCalls.h"
#include "platform/RegistryStore.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

// Every import in this fixture carries the same 200 keys, and the tests count how many of them
// exist afterwards. A file stored only in part would show up as a count between 0 and 200.
class RegistryImportTest : public vantrell::testing::ScratchMachineTest {
 protected:
  // Runs also when a failed ASSERT ends a test early, so a hook set by one test can't fire in the
  // next.
  void TearDown() override { testing::SetRegistryBeforeCommitHook(nullptr); }

  // 200 keys with a value each below HKCU\Software\Imp.
  static std::vector<RegistryTextChange> TwoHundredKeys() {
    std::string text = "REGEDIT4\r\n";
    // Each round adds a blank line, a key and one value. For i = 25 that is
    // [HKEY_CURRENT_USER\Software\Imp\K25] followed by "v"="25".
    for (int i = 0; i < 200; ++i)
      text += "\r\n[HKEY_CURRENT_USER\\Software\\Imp\\K" + std::to_string(i) + "]\r\n\"v\"=\"" +
              std::to_string(i) + "\"\r\n";
    std::vector<RegistryTextChange> changes;
    RegistryTextProblem problem;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one.
    EXPECT_TRUE(ParseRegistryText(text, &changes, &problem)) << problem.what;
    return changes;
  }
  // Counts a key as imported if it opens; its value is not read. Each key is closed again, because
  // a test compares the number of open keys with zero.
  static int KeysImported() {
    int found = 0;
    for (int i = 0; i < 200; ++i) {
      HKEY k = 0;
      if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Imp\\K" + std::to_string(i), 0, KEY_READ, &k) ==
          ERROR_SUCCESS) {
        ++found;
        RegCloseKey(k);
      }
    }
    return found;
  }
};

TEST_F(RegistryImportTest, AFailingChangeOrCommitLeavesNothingOfTheFile) {
  HKEY base = 0;
  // K25 stands after K0 to K24 in the file, so the refusal comes in the middle of the import. The
  // count of 1 below shows that none of the other sections stayed behind.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Imp\\K25", KEY_ALL_ACCESS, &base), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(base), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_CURRENT_USER, "Software\\Imp\\K25", true), ERROR_SUCCESS);
  std::string failedAt;
  EXPECT_EQ(ApplyRegistryText(TwoHundredKeys(), &failedAt), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(failedAt, "HKEY_CURRENT_USER\\Software\\Imp\\K25");
  EXPECT_EQ(KeysImported(), 1) << "only the key that was there before";
  // With K25 still read-only, the next import would fail at that key and never reach the commit it
  // is meant to test.
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_CURRENT_USER, "Software\\Imp\\K25", false), ERROR_SUCCESS);

  {
    // The braces end the fault before the last import, which has to succeed.
    ScopedFault commit(FaultKind::kRegistryCommit, 1, ERROR_DISK_FULL);
    EXPECT_EQ(ApplyRegistryText(TwoHundredKeys(), &failedAt), static_cast<LONG>(ERROR_DISK_FULL));
  }
  // When the commit itself fails there is no key to blame, so failedAt names the step instead.
  EXPECT_EQ(failedAt, "the commit");
  EXPECT_EQ(KeysImported(), 1);

  EXPECT_EQ(ApplyRegistryText(TwoHundredKeys(), &failedAt), ERROR_SUCCESS) << failedAt;
  EXPECT_EQ(KeysImported(), 200);
  // Covers the two failed imports as well: a key left open on their error paths would still be
  // counted here.
  EXPECT_EQ(OpenRegistryKeyCount(), 0u);
}

// The import is killed at its n-th commit, for n = 1, 2, ... until it gets through: every killed
// run leaves none of the file's keys, or (killed in the flush after its commit) all of them.
TEST_F(RegistryImportTest, AnImportKilledAtAnyCommitLeavesAllOrNothing) {
  // The loop normally ends at the return below, with the first n that is larger than the number of
  // commits an import makes. The 400 only stops a run that would never get there.
  for (int n = 1; n <= 400; ++n) {
    SCOPED_TRACE("killed at commit " + std::to_string(n));
    // The import runs in a child process, so SIGKILL ends only that one and the parent can look at
    // what it left.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Static, so that the lambda can use them without a capture. The parent never runs this
      // branch, so each child starts with commits at 0.
      static int commits = 0;
      static int killAt = 0;
      killAt = n;
      testing::SetRegistryBeforeCommitHook([] {
        // SIGKILL can't be caught, so no destructor or exit handler tidies up. With n = 2 the
        // first commit passes and the process dies just before the second.
        if (++commits == killAt) kill(getpid(), SIGKILL);
      });
      std::string failedAt;
      // _exit skips the exit handlers and stream buffers copied from the parent; the exit code
      // alone carries the result.
      _exit(ApplyRegistryText(TwoHundredKeys(), &failedAt) == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    RegistryShutdown();  // read the file afresh, as a new process would
    // No signal means the import made fewer than n commits and ran to its end, so now it must have
    // succeeded with all its keys.
    if (!WIFSIGNALED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(KeysImported(), 200);
      return;
    }
    const int imported = KeysImported();
    ASSERT_TRUE(imported == 0 || imported == 200) << imported << " keys of 200";
    ASSERT_EQ(RegistryProblem(), "");
  }
  FAIL() << "the import never got through";
}

TEST_F(RegistryImportTest, TransactionStoresAllOrNothingAndEachCallStaysWhole) {
  {
    RegistryTransaction transaction;
    ASSERT_EQ(transaction.Began(), ERROR_SUCCESS);
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\T\\A", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, "v", REG_SZ, "a"), ERROR_SUCCESS);
    // A call that fails inside undoes only itself.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\T"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    std::string data;
    // The refused deletion must leave both the open handle and the value set earlier in the
    // transaction usable.
    EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "a");
    // Transactions don't nest: while the first is open, a second one reports ERROR_BUSY through
    // Began().
    RegistryTransaction second;
    EXPECT_EQ(second.Began(), static_cast<LONG>(ERROR_BUSY));
    RegCloseKey(k);
    // Not committed: gone with the transaction.
  }
  HKEY k = 0;
  // Asks for the parent T, which was created only on the way to T\A. It has to be gone too, not
  // just the key that was named.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  {
    RegistryTransaction transaction;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\T\\B", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\T\\B", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace
}  // namespace vantrell::platform
