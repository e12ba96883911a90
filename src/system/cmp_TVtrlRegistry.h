// The registry access class of the install library, the root enumeration and the one-call
// registry routines every install step uses.
//
// TvtrlRegistry is the framework's TRegistry with the access rights the installer needs: it asks
// for read and write access where it only reads and writes values, so that a key the user may
// only read does not count as usable, while KeyExists still sees it.
//
// The free routines keep no state: each creates its own registry object and frees it before it
// returns, closing every key on every path.
//
// Errors: writes raise EIRCannotWriteValue (exceptions_Vantrell.h), reads answer their default,
// DeleteRegistryTree never raises, RegisterRunOnce answers false. One exception to "reads answer
// their default": a registry database that is damaged or cannot be opened raises
// ERegistryException naming the file from every routine except DeleteRegistryTree, because a
// broken machine must not look like a machine without the keys.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Registry.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

class TComponent;

enum TRegistryRoot : uint8_t {
  rrClassesRoot = 0,
  rrCurrentConfig = 1,
  rrCurrentUser = 2,
  rrDynData = 3,
  rrLocalMachine = 4,
  rrUsers = 5,
};

class TvtrlRegistry : public TRegistry {
  VANTRELL_CLASS(TvtrlRegistry, TRegistry)
 public:
  TvtrlRegistry() = default;

  // True unless the path starts with a backslash.
  bool IsRelative(const std::string& key) const override;
  // The key opened from its base key with all access / read access; 0 when the registry refuses.
  // The caller closes the handle (platform::RegCloseKey).
  HKEY OpenKeyHandle(const std::string& key);
  HKEY OpenKeyHandleReadOnly(const std::string& key);
  // Whether the key can be opened for reading (a user without write access still sees it).
  bool KeyExists(const std::string& key) override;
  // Opens the key for reading and writing (an existing key, or with may-create false or an empty
  // path) or creates it with all access; the key becomes the current key and the current path
  // follows (relative paths append to it when a key was open). False when the registry refuses.
  bool OpenKey(const std::string& key, bool canCreate) override;
  // Deletes the key and everything below it, deepest first; answers whether the key itself was
  // deleted. The current key stays as it was.
  bool DeleteKey(const std::string& key) override;
};

// The root of a handle per the table of TRegistryRoot; any other handle (HKEY_PERFORMANCE_DATA,
// an open key) gives `defaultRoot`.
TRegistryRoot RootKeyToIndex(HKEY key, TRegistryRoot defaultRoot);
// The handle of a root index of TRegistryRoot; 0 for an index above rrUsers.
HKEY RootIndexToKey(uint8_t root);
// Sets the object's root key; a value above rrUsers leaves the root unchanged.
void SetRootKeyIndex(TRegistry& registry, uint8_t root);

// Writes a string value, creating the key when missing. Raises EIRCannotWriteValue
// "Cannot install into registry. Key: %s Ident: %s Value %s" (path, name, text) when the key
// cannot be opened or created or the value cannot be written.
void WriteRegistryString(uint8_t root, const std::string& path, const std::string& name,
                         const std::string& text);
// As WriteRegistryString for a 32-bit integer; the error's message is the key path alone.
void WriteRegistryInteger(uint8_t root, const std::string& path, const std::string& name,
                          int32_t value);
// The value, or `defaultText` when the key cannot be opened for reading and writing, the value
// does not exist or reading it fails (a value of another type included).
std::string ReadRegistryString(uint8_t root, const std::string& path, const std::string& name,
                               const std::string& defaultText);
int32_t ReadRegistryInteger(uint8_t root, const std::string& path, const std::string& name,
                            int32_t defaultValue);
// Deletes the key with its whole tree. Never raises: what could be deleted is gone.
void DeleteRegistryTree(uint8_t root, const std::string& path);
// Registers a one-time start command under ...\CurrentVersion\RunOnce: below HKEY_CURRENT_USER on
// Windows NT 4 and 2000, HKEY_LOCAL_MACHINE otherwise. With `unique`, an existing value of the name
// is kept and the command goes to the first free name+1, name+2, ...; without, it is replaced.
// The key is flushed. False when the key cannot be opened or the value cannot be written; raises
// EAPIRoutines when the Windows version cannot be read.
bool RegisterRunOnce(const std::string& name, const std::string& command, bool unique);
// Gives the component the first name the framework accepts of base, base1, base2, ... (for an
// install file: "IF" + letters, digits and "_" of the name part + "_" + those of the extension,
// then the number). Raises EComponentError when the candidate is not an identifier at all, since no
// number could make it one.
void SetUniqueComponentName(TComponent* component, const std::string& base);

}  // namespace vantrell
