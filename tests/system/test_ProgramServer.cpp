// A program server registers itself when the launcher starts it hidden with "/REGSERVER": the
// launcher's idle wait lasts until such a program (it has no message loop) has ended, so its keys
// are there when Execute returns.
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/RegistryStore.h"
#include "support/ScratchMachine.h"
#include "system/routines_FileSystem.h"

namespace vantrell {
namespace {

namespace pf = platform;
using ProgramServerTest = testing::ScratchMachineTest;

constexpr char kClassKey[] = "CLSID\\{0B5C7D2E-3F41-4A62-9B73-84C5D6E7F809}";

std::string Value(const std::string& path, const std::string& name) {
  pf::HKEY key = 0;
  if (pf::RegOpenKeyEx(pf::HKEY_CLASSES_ROOT, path, 0, pf::KEY_READ, &key) != pf::ERROR_SUCCESS)
    return "<no key>";
  std::string data;
  pf::RegQueryValueEx(key, name, nullptr, &data);
  pf::RegCloseKey(key);
  return data;
}

TEST_F(ProgramServerTest, RegistersHiddenBeforeTheLauncherReturns) {
  const std::string server = "C:\\Program Files\\Demo Server\\server.exe";
  ASSERT_TRUE(pf::CreateDirectory("C:\\Program Files\\Demo Server"));
  ASSERT_TRUE(pf::CopyFile(std::string(VANTRELL_BIN_DIR) + "/vantrell-test-regserver", server, false));
  TProgramLauncher launcher(nullptr);
  launcher.SetFileName(server);
  launcher.SetParameters("/REGSERVER");
  launcher.SetShowMode(smHide);
  launcher.Execute();
  EXPECT_EQ(Value(std::string(kClassKey) + "\\LocalServer32", ""), server);
  EXPECT_EQ(Value(kClassKey, "ShowCommand"), std::string(4, '\0')) << "started with SW_HIDE";
  EXPECT_EQ(Value(kClassKey, "Registrations"), std::string("\1\0\0\0", 4));
}

}  // namespace
}  // namespace vantrell
