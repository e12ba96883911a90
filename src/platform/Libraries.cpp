// Libraries of the machine over the host's dynamic loader. A module is a handle of the layer whose
// object keeps the host library, the load count and a read-sharing hold on the file.
#include "platform/Libraries.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/HostCalls.h"
#include "platform/Paths.h"
#include "platform/ServerApi.h"

namespace vantrell::platform {

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::mutex& ModulesMutex() {
  static std::mutex m;
  return m;
}
// Loaded files, so a second load answers the same module.
std::map<FileId, HMODULE>& LoadedModules() {
  static std::map<FileId, HMODULE> modules;
  return modules;
}

struct ModuleObject : HandleObject {
  void* library = nullptr;
  int count = 1;
  FileId id{};
  std::string windowsPath;
  UniqueHandle hold;

  ~ModuleObject() override {
    {
      std::lock_guard<std::mutex> lock(ModulesMutex());
      LoadedModules().erase(id);
    }
    if (library) Host().dlclose(library);
  }
};

ModuleObject* LookupModule(HMODULE module) {
  auto* object = dynamic_cast<ModuleObject*>(LookupHandle(module));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Hands a server the machine's services (ServerApi.h), as the Windows loader binds a library's
// imports before any of its code can be called.
void BindServerImports(void* library, HMODULE module) {
  auto* imports = static_cast<VantrellServerImports*>(
      Host().dlsym(library, VANTRELL_SERVER_IMPORTS_SYMBOL));
  if (!imports) return;
  imports->machine = &MachineApiForServers();
  imports->module = module;
}

HMODULE Fail(DWORD code) {
  SetLastError(code);
  return NULL_MODULE;
}

}  // namespace

HMODULE LoadLibrary(const std::string& fileName) {
  WindowsPath parsed;
  if (!ParseWindowsPath(fileName, &parsed)) return NULL_MODULE;
  std::string hostPath;
  if (!ResolvePath(parsed, &hostPath)) return NULL_MODULE;
  struct stat st;
  if (host::Stat(hostPath, &st) != 0 || S_ISDIR(st.st_mode)) return Fail(ERROR_MOD_NOT_FOUND);
  const FileId id{st.st_dev, st.st_ino};
  {
    std::lock_guard<std::mutex> lock(ModulesMutex());
    auto it = LoadedModules().find(id);
    if (it != LoadedModules().end()) {
      if (auto* object = dynamic_cast<ModuleObject*>(LookupHandle(it->second))) {
        ++object->count;
        SetLastError(ERROR_SUCCESS);
        return it->second;
      }
    }
  }
  auto object = std::make_unique<ModuleObject>();
  object->id = id;
  object->windowsPath = parsed.ToString();
  object->hold.Reset(CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  if (!object->hold) {
    object->id = {};
    return NULL_MODULE;  // the open's code: in use for writing, access denied, ...
  }
  char magic[4] = {};
  DWORD got = 0;
  if (!ReadFile(object->hold.Get(), magic, sizeof magic, &got) || got != sizeof magic ||
      !(magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')) {
    object->id = {};
    return Fail(ERROR_BAD_EXE_FORMAT);  // PE images and anything else the host cannot map
  }
  std::string message;
  int error = host::LoadLibrary(hostPath, &object->library, &message);
  if (error != 0) {
    object->id = {};
    return Fail(error == ENOEXEC ? ERROR_BAD_EXE_FORMAT : WindowsErrorFromHost(error));
  }
  void* library = object->library;
  HMODULE module = RegisterHandle(std::move(object));
  BindServerImports(library, module);
  {
    std::lock_guard<std::mutex> lock(ModulesMutex());
    LoadedModules()[id] = module;
  }
  SetLastError(ERROR_SUCCESS);
  return module;
}

void* GetProcAddress(HMODULE module, const std::string& name) {
  ModuleObject* object = LookupModule(module);
  if (!object) return nullptr;
  void* address = Host().dlsym(object->library, name.c_str());
  SetLastError(address ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
  return address;
}

bool FreeLibrary(HMODULE module) {
  ModuleObject* object = LookupModule(module);
  if (!object) return false;
  if (--object->count > 0) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  return CloseHandle(module);
}

bool GetModuleFileName(HMODULE module, std::string* fileName) {
  ModuleObject* object = LookupModule(module);
  if (!object) return false;
  *fileName = object->windowsPath;
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace vantrell::platform
