/* The machine's services for self-registering libraries: a small C interface.
 *
 * A library server on the machine is a host shared object (Libraries.h). On Windows its
 * DllRegisterServer would call the system's registry functions; here the machine's registry lives
 * in the process that loads the server, so the server reaches it through a table of functions that
 * the machine's loader hands it, the way the Windows loader binds a library's imports:
 *
 *   - the server defines the exported import record with VANTRELL_SERVER_IMPORTS (once, in one of
 *     its files);
 *   - LoadLibrary fills the record right after the host loader mapped the library, before any of
 *     its exports can be called: `machine` points at the table below, `module` is the library's
 *     own module handle (what hInstance is to a Windows library);
 *   - the table stays valid until the library's last FreeLibrary.
 * Static constructors of the library run before the record is filled: they must not use it.
 *
 * This header is plain C so that a server written in C or C++ can include it; a library without
 * the record loads and runs as before, it just has no access to the machine.
 *
 * The functions behave as the Windows calls of the same names, on the machine of the loading
 * process, and answer Windows error codes (0 = ERROR_SUCCESS):
 *   RegCreateKeyEx    opens a key, creating it and the missing keys of its path, with all access
 *   RegOpenKeyEx      opens an existing key with the rights `sam`
 *   RegSetValueEx     writes a value; for REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ a terminating zero
 *                     byte at the end of `data` is not part of the text
 *   RegQueryValueEx   reads a value: `type` and `data` may be null; `*size` gives the buffer's size
 *                     and receives the value's size (text with its terminating zero); a buffer too
 *                     small answers ERROR_MORE_DATA (234)
 *   RegDeleteValue, RegDeleteKey (a key without subkeys), RegCloseKey
 *   GetCurrentDirectory  the emulated current directory (registration runs in the folder of the
 *                     installed library): as on Windows, the length without the zero when it fits,
 *                     otherwise the size needed with the zero
 *   GetModuleFileName the Windows path a module was loaded from, cut to the buffer (with
 *                     ERROR_INSUFFICIENT_BUFFER, 122) when it does not fit; 0 for an unknown module
 *   GetLastError      the code the last of these calls left
 * Key handles are the machine's (the roots below, or what the open calls answer) and belong to the
 * loading process; a server closes every key it opened.
 */
#ifndef VANTRELL_PLATFORM_SERVER_API_H
#define VANTRELL_PLATFORM_SERVER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VTRL_HKEY_CLASSES_ROOT ((uintptr_t)0x80000000u)
#define VTRL_HKEY_CURRENT_USER ((uintptr_t)0x80000001u)
#define VTRL_HKEY_LOCAL_MACHINE ((uintptr_t)0x80000002u)
#define VTRL_HKEY_USERS ((uintptr_t)0x80000003u)

#define VTRL_KEY_READ 0x00020019u
#define VTRL_KEY_ALL_ACCESS 0x000F003Fu

#define VTRL_REG_SZ 1u
#define VTRL_REG_BINARY 3u
#define VTRL_REG_DWORD 4u

struct VantrellMachineApi {
  uint32_t size; /* sizeof(struct VantrellMachineApi) of the loading process: later fields exist
                    only when size covers them */
  int32_t (*RegCreateKeyEx)(uintptr_t key, const char* subKey, uintptr_t* result);
  int32_t (*RegOpenKeyEx)(uintptr_t key, const char* subKey, uint32_t sam, uintptr_t* result);
  int32_t (*RegSetValueEx)(uintptr_t key, const char* valueName, uint32_t type, const void* data,
                           uint32_t size);
  int32_t (*RegQueryValueEx)(uintptr_t key, const char* valueName, uint32_t* type, void* data,
                             uint32_t* size);
  int32_t (*RegDeleteValue)(uintptr_t key, const char* valueName);
  int32_t (*RegDeleteKey)(uintptr_t key, const char* subKey);
  int32_t (*RegCloseKey)(uintptr_t key);
  uint32_t (*GetCurrentDirectory)(uint32_t size, char* buffer);
  uint32_t (*GetModuleFileName)(intptr_t module, char* buffer, uint32_t size);
  uint32_t (*GetLastError)(void);
};

/* The record a server exports; the loader fills it. */
struct VantrellServerImports {
  const struct VantrellMachineApi* machine;
  intptr_t module;
};

#define VANTRELL_SERVER_IMPORTS_SYMBOL "vantrell_server_imports"

/* The record itself, declared here with C linkage; a server defines it with
 * VANTRELL_SERVER_IMPORTS; (the loading process never does). */
extern struct VantrellServerImports vantrell_server_imports;
#define VANTRELL_SERVER_IMPORTS \
  __attribute__((visibility("default"))) struct VantrellServerImports vantrell_server_imports = {0, 0}

#ifdef __cplusplus
}

namespace vantrell::platform {
/* The table LoadLibrary hands to the servers it loads. */
const VantrellMachineApi& MachineApiForServers();
}  // namespace vantrell::platform
#endif

#endif /* VANTRELL_PLATFORM_SERVER_API_H */
