// Removing an installed product by what its installation recorded under the uninstall key
// K = HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\<product>:
//
//   K\Files, K\Files1, ...  "Entries", "File1", ... the installed files
//   K\ActiveX               "Entries", "File1" = path;1 (a program server) or path;0
//   K\ShellLinks            "Entries", "Entry1" = the link file
//   K\IniEntries            "Entries", "Entry1" = file;section;ident
//   K\RegistryValues        "Entries", "Entry1" = root;key;value name
//   K\Stamps                one value per installed file: size;last-write time (UninstallStamps.h)
//
// The whole record is read and every recorded path checked before anything is touched, so a
// damaged key (an "Entries" that is no number, an entry that is missing, a path that is not a
// plain absolute path on one of the machine's drives, a drive root, a folder the system keeps)
// ends with its error and nothing deleted.
//
// Then, in this order: the shared files' counts (HKLM\...\SharedDLLs) go down by one and a shared
// file stays while its count is above 0 (a count that is no number or none above 0 stays
// untouched with its file); the servers that go are unregistered (a library's
// DllUnregisterServer, a program with /UNREGSERVER, a type library's keys); the files go (one in
// use at the next restart; one whose size or date differs from what was installed stays and is
// reported), with their help-file entries; the links, the INI entries and the registry values the
// installer kinds wrote; the folders and registry keys left empty by that, up to the folders and
// keys the system keeps; finally the uninstall key itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrell {

inline constexpr const char kUninstallKeyBase[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

enum class TServerKind : uint8_t { None, Library, Program, TypeLibrary };

struct TUninstallFile {
  std::string path;
  TServerKind server = TServerKind::None;
};

struct TUninstallIniEntry {
  std::string file, section, ident;
};

struct TUninstallRegistryValue {
  uint8_t root = 4;
  std::string key, name;
};

// What the record says to remove.
struct TUninstallRecord {
  std::string product;
  std::string key;  // K, without the leading backslash
  std::vector<TUninstallFile> files;
  std::vector<std::string> links;
  std::vector<TUninstallIniEntry> iniEntries;
  std::vector<TUninstallRegistryValue> registryValues;
  std::string program;  // the uninstaller copy the installation left (UninstallString), or empty
};

// Reads and checks the record of `product`. Raises IEInstall "%s is not installed: there is no
// uninstall entry %s" when K is missing, and "The uninstall entry %s is damaged: %s" (the key and
// what is wrong with it) for everything else.
TUninstallRecord ReadUninstallRecord(const std::string& product);

// The outcome, for the closing message.
struct TUninstallReport {
  std::vector<std::string> kept;          // changed since installed: left where they are
  std::vector<std::string> stillShared;   // shared files whose count stays above 0
  std::vector<std::string> atRestart;     // in use: deleted at the next restart
  std::vector<std::string> failed;        // could not be removed, with the reason
};

// Removes what the record lists (see above) and the record. Errors of single items are reported,
// not raised.
TUninstallReport Uninstall(const TUninstallRecord& record);

// The closing text: "<product> has been removed." and the report's lists.
std::string UninstallReportText(const std::string& product, const TUninstallReport& report);

// The uninstaller as a program: asks "Remove <product> and all of its components?" (Yes/No, or
// the answer policy of VANTRELL_ANSWER unattended), then removes it and shows the report. Answers
// the exit code: 0 removed, 1 not removed (declined, damaged record) or items that failed.
int RunUninstall(const std::string& product);

}  // namespace vantrell

namespace vantrell {

// Set by the generic installation program: an installation then keeps a copy of the program as
// the product's uninstaller, "<Windows directory>\Uninstall <product>.exe".
extern bool KeepUninstallProgram;

// Called when the install component itself is recorded under its uninstall key `key`: writes
// "DisplayName" (the product) and, with KeepUninstallProgram, copies `program` as the uninstaller
// and writes "UninstallProgram" (its path) and "UninstallString" ("<path>" *UNINSTALL "<product>"),
// as the list of programs of Windows starts it. Raises IEInstall "Cannot keep the uninstaller %s"
// when the copy fails, and EIRCannotWriteValue when a value cannot be written.
void RecordUninstaller(const std::string& key, const std::string& product,
                       const std::string& program);

// The argument of the installation program that starts the uninstaller (its next argument names
// the product).
inline constexpr const char kUninstallArgument[] = "*UNINSTALL";

}  // namespace vantrell
