// A fresh machine for one test.
//
// ScratchMachine creates an empty temporary machine directory, points VANTRELL_MACHINE at it,
// clears TEMP, VANTRELL_CWD, VANTRELL_UI_LOG, VANTRELL_ANSWER, VANTRELL_FAULT and
// VANTRELL_FAULT_FIRED, resets the layer's in-process state (ResetPlatformState) and loads the
// machine with its defaults; the current directory starts at C:\. Its end resets the state
// again, restores the environment and removes the directory. Use it as a member of a fixture or
// as a local in a TEST:
//
//   class ArchiveTest : public vantrell::testing::ScratchMachineTest {};
//   TEST_F(ArchiveTest, Writes) { auto host = machine().HostPath("C:\\a.txt"); ... }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vantrell::testing {

class ScratchMachine {
 public:
  ScratchMachine();
  ~ScratchMachine();
  ScratchMachine(const ScratchMachine&) = delete;
  ScratchMachine& operator=(const ScratchMachine&) = delete;

  // The machine directory (host path).
  const std::string& Directory() const { return directory_; }
  // The host path of a Windows path on this machine (resolved case-insensitively); fails the test
  // when it cannot be resolved.
  std::string HostPath(const std::string& windowsPath) const;
  // Writes a file (creating its folders) / reads one, by Windows path, bypassing the file API's
  // share checks and faults.
  void WriteFile(const std::string& windowsPath, const std::string& contents) const;
  std::string ReadFile(const std::string& windowsPath) const;
  // Sets an environment variable for the test; restored at the end.
  void SetEnv(const std::string& name, const std::string& value);
  // Rewrites machine.ini with `text` and reloads the machine.
  void WriteMachineIni(const std::string& text) const;
  // Makes the machine report this Windows version (platform id 1 = 9x, 2 = NT).
  void SetWindowsVersion(uint32_t platformId, uint32_t major, uint32_t minor) const;

 private:
  void SaveEnv(const std::string& name);

  std::string directory_;
  std::map<std::string, std::optional<std::string>> savedEnv_;
};

// A gtest fixture that owns a ScratchMachine.
class ScratchMachineTest : public ::testing::Test {
 protected:
  ScratchMachine& machine() { return machine_; }

 private:
  ScratchMachine machine_;
};

}  // namespace vantrell::testing
