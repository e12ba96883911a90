// A program server for the registration tests: "/REGSERVER" (any letter case, "-" for "/")
// registers its class below HKEY_CLASSES_ROOT\CLSID\{0B5C7D2E-3F41-4A62-9B73-84C5D6E7F809}:
// LocalServer32 with the program's own path, "ShowCommand" with the show command it was started
// with, "Folder" with its current directory and "Registrations", a count of its runs. It ends
// right after, without a message loop, as such servers do. Other arguments do nothing. The exit
// code is 0, or 1 when the registry refused a write.
#include <cctype>
#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"

using namespace vantrell::platform;

namespace {

constexpr char kClassKey[] = "CLSID\\{0B5C7D2E-3F41-4A62-9B73-84C5D6E7F809}";

bool IsRegServer(std::string arg) {
  if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return false;
  for (char& c : arg) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return arg.substr(1) == "REGSERVER";
}

std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

bool Register() {
  HKEY classKey = 0, serverKey = 0;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, kClassKey, KEY_ALL_ACCESS, &classKey) != ERROR_SUCCESS)
    return false;
  std::string data;
  DWORD type = 0;
  uint32_t count = 0;
  if (RegQueryValueEx(classKey, "Registrations", &type, &data) == ERROR_SUCCESS &&
      type == REG_DWORD && data.size() == 4)
    count = static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8 |
            static_cast<uint8_t>(data[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 24;
  STARTUPINFO startup;
  GetStartupInfo(&startup);
  bool ok = RegSetValueEx(classKey, "Registrations", REG_DWORD, Dword(count + 1)) == ERROR_SUCCESS &&
            RegSetValueEx(classKey, "ShowCommand", REG_DWORD, Dword(startup.wShowWindow)) == ERROR_SUCCESS &&
            RegSetValueEx(classKey, "Folder", REG_SZ, GetCurrentDirectory()) == ERROR_SUCCESS &&
            RegCreateKeyEx(classKey, "LocalServer32", KEY_ALL_ACCESS, &serverKey) == ERROR_SUCCESS &&
            RegSetValueEx(serverKey, "", REG_SZ, GetModuleFileName()) == ERROR_SUCCESS;
  if (serverKey) RegCloseKey(serverKey);
  RegCloseKey(classKey);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  CurrentMachine();
  if (argc > 1 && IsRegServer(argv[1])) return Register() ? 0 : 1;
  return 0;
}
