// Library servers registering themselves into the machine's registry through the services the
// loader binds into them (platform/ServerApi.h).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Com.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Libraries.h"
#include "platform/RegistryStore.h"
#include "platform/ServerApi.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

namespace fs = std::filesystem;
using ServerRegistrationTest = vantrell::testing::ScratchMachineTest;
using EntryPoint = int32_t (*)();

// Has to be the class id built into the test servers, since the tests look below this key for what
// they wrote.
constexpr char kClassKey[] = "CLSID\\{6F1A2B3C-0D4E-4F50-8A61-72B3C4D5E6F7}";

// A missing key and a missing value give different texts, so a test can tell a removed key from an
// emptied one. An empty name reads the key's default value.
std::string ReadText(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = 0;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  std::string data;
  DWORD type = 0;
  LONG error = RegQueryValueEx(key, name, &type, &data);
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? data : "<no value>";
}

// Copies a library from the host into the machine and keeps it loaded for as long as the object
// lives. The constructor can't report a failed load, so tests check module() first.
class Server {
 public:
  Server(vantrell::testing::ScratchMachine& machine, const char* hostFile, const std::string& path)
      : path_(path) {
    // copy_file needs the folder to exist, and it throws if the target file is already there. Two
    // servers in one test therefore need different paths.
    fs::create_directories(fs::path(machine.HostPath(path)).parent_path());
    fs::copy_file(hostFile, machine.HostPath(path));
    module_ = LoadLibrary(path);
  }
  ~Server() {
    if (module_ != NULL_MODULE) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }
  // Answers -1 when the library has no such entry point, which differs from 0 and from the error
  // codes the tests expect.
  int32_t Call(const char* name) const {
    auto entry = reinterpret_cast<EntryPoint>(GetProcAddress(module_, name));
    return entry ? entry() : -1;
  }

 private:
  std::string path_;
  HMODULE module_ = NULL_MODULE;
};

TEST_F(ServerRegistrationTest, RegistersInTheFolderItRunsInAndUnregisters) {
  Server server(machine(), VANTRELL_TEST_SERVER, "C:\\Program Files\\Demo\\Server.dll");
  ASSERT_NE(server.module(), NULL_MODULE) << GetLastError();
  // Set before registering, because the Folder value is expected to name this folder.
  ASSERT_TRUE(SetCurrentDirectory("C:\\Program Files\\Demo"));
  EXPECT_EQ(server.Call("DllRegisterServer"), 0);
  const std::string server32 = std::string(kClassKey) + "\\InprocServer32";
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, server32, ""), "C:\\Program Files\\Demo\\Server.dll");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, server32, "ThreadingModel"), "Apartment");
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kClassKey, "Folder"), "C:\\Program Files\\Demo");
  // A number in four bytes, lowest first. The length is given because the text would otherwise end
  // at its first zero.
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kClassKey, "Registrations"), std::string("\1\0\0\0", 4));
  EXPECT_EQ(server.Call("DllRegisterServer"), 0);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kClassKey, "Registrations"), std::string("\2\0\0\0", 4))
      << "the server read back what it wrote before";

  EXPECT_EQ(server.Call("DllUnregisterServer"), 0);
  // Unregistering removes the whole key, not only its values.
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kClassKey, ""), "<no key>");
}

TEST_F(ServerRegistrationTest, ARegistryThatRefusesWritesMakesTheServerFailUntilItIsWritable) {
  HKEY clsid = 0;
  // Creates CLSID first, so that there is a key to mark read-only. The class key would lie below
  // it, so the server's writes are refused.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID", KEY_ALL_ACCESS, &clsid), ERROR_SUCCESS);
  RegCloseKey(clsid);
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_CLASSES_ROOT, "CLSID", true), ERROR_SUCCESS);
  Server server(machine(), VANTRELL_TEST_SERVER, "C:\\Server.dll");
  ASSERT_NE(server.module(), NULL_MODULE);
  EXPECT_EQ(server.Call("DllRegisterServer"), SELFREG_E_CLASS);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kClassKey, ""), "<no key>");
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_CLASSES_ROOT, "CLSID", false), ERROR_SUCCESS);
  // The same loaded server is called again: once the registry accepts writes, it needs no reload.
  EXPECT_EQ(server.Call("DllRegisterServer"), 0);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kClassKey, ""), "Vantrell test server");
}

TEST_F(ServerRegistrationTest, AFailedCommitReachesTheServerAsItsErrorCode) {
  Server server(machine(), VANTRELL_TEST_SERVER, "C:\\Server.dll");
  ASSERT_NE(server.module(), NULL_MODULE);
  int32_t result = 0;
  int fired = 0;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      FaultKind::kRegistryCommit, ERROR_DISK_FULL, 20,
      [&](int) { result = server.Call("DllRegisterServer"); },
      [&](int, bool faultFired) { EXPECT_EQ(result, faultFired ? SELFREG_E_CLASS : 0); }, &fired));
  EXPECT_EQ(OpenRegistryKeyCount(), 0u) << "the server closed every key on every path";
}

TEST_F(ServerRegistrationTest, FailingServersAndLibrariesWithoutTheRecord) {
  Server failing(machine(), VANTRELL_TEST_SERVER_FAILING, "C:\\Failing.dll");
  EXPECT_EQ(failing.Call("DllRegisterServer"), E_UNEXPECTED);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, kClassKey, ""), "<no key>");

  Server noEntry(machine(), VANTRELL_TEST_SERVER_NO_ENTRY, "C:\\NoEntry.dll");
  ASSERT_NE(noEntry.module(), NULL_MODULE);
  // Asks GetProcAddress directly, because Call would turn the missing entry into -1 and hide the
  // error code.
  EXPECT_EQ(GetProcAddress(noEntry.module(), "DllRegisterServer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // A library that does not ask for the machine's services loads as before.
  Server plain(machine(), VANTRELL_TEST_LIBRARY, "C:\\Plain.dll");
  EXPECT_EQ(plain.Call("DllRegisterServer"), 0);
}

TEST_F(ServerRegistrationTest, TheTableFollowsTheWindowsBufferRules) {
  const VantrellMachineApi& api = MachineApiForServers();
  ASSERT_EQ(api.size, sizeof(VantrellMachineApi));
  uintptr_t key = 0;
  ASSERT_EQ(api.RegCreateKeyEx(VTRL_HKEY_CURRENT_USER, "Software\\Demo", &key), 0);
  // The size of 4 counts the three letters and the closing zero.
  ASSERT_EQ(api.RegSetValueEx(key, "Text", VTRL_REG_SZ, "abc", 4), 0);
  char buffer[8];
  // size goes in as the room in the buffer and comes back as the bytes needed. With room for 3,
  // "abc" and its zero don't fit, so it comes back as 4.
  uint32_t type = 0, size = 3;
  EXPECT_EQ(api.RegQueryValueEx(key, "Text", &type, buffer, &size), int32_t{ERROR_MORE_DATA});
  EXPECT_EQ(size, 4u) << "the text's size with its zero";
  // Set again because the call before overwrote it.
  size = sizeof buffer;
  ASSERT_EQ(api.RegQueryValueEx(key, "Text", &type, buffer, &size), 0);
  EXPECT_EQ(type, VTRL_REG_SZ);
  EXPECT_STREQ(buffer, "abc");
  // The registry holds the three letters alone; the table drops the zero when it stores text and
  // adds it again when it reads.
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Demo", "Text"), "abc") << "stored without zero";
  // With every output null the call only asks whether the value exists.
  EXPECT_EQ(api.RegQueryValueEx(key, "Missing", nullptr, nullptr, nullptr), int32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(api.RegDeleteValue(key, "Text"), 0);
  EXPECT_EQ(api.RegCloseKey(key), 0);
  EXPECT_EQ(api.RegOpenKeyEx(VTRL_HKEY_CURRENT_USER, "Software\\None", VTRL_KEY_READ, &key),
            int32_t{ERROR_FILE_NOT_FOUND});
  // key still held the handle closed above; a failed open must reset it to 0, so that no caller
  // goes on with an old handle.
  EXPECT_EQ(key, 0u);

  ASSERT_TRUE(SetCurrentDirectory("C:\\WINDOWS"));
  // C:\WINDOWS has 10 characters. In a buffer of 8 the answer is 11, the size needed with the
  // zero; on success it is 10, the length without it.
  EXPECT_EQ(api.GetCurrentDirectory(sizeof buffer, buffer), 11u) << "too small: the size needed";
  char folder[64];
  EXPECT_EQ(api.GetCurrentDirectory(sizeof folder, folder), 10u);
  EXPECT_STREQ(folder, "C:\\WINDOWS");
  // 12345 is no loaded module: the call answers 0 and leaves the reason to the table's own
  // GetLastError.
  EXPECT_EQ(api.GetModuleFileName(12345, folder, sizeof folder), 0u);
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace vantrell::platform
