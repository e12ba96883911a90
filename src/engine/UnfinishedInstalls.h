// What an installation leaves for after the next system start, and how it tidies up after
// itself: the unfinished list of the installation record, the resume command in RunOnce, the
// reboot request and the clean-up of the folder the loader ran the installation executable from.
//
// As with the installation records, these are the install component's operations with their
// inputs spelled out, so that they can be used (and tested) without a component.
//
// Unfinished list: the key <record>\Unfinished below HKEY_LOCAL_MACHINE; one string value per
// entry, the name (a component name or a file path) with the decimal kind as data. In memory an
// entry reads name + ";" + data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrell {

inline constexpr const char kResumeValueName[] = "VantrellUnfinished";
inline constexpr int32_t kUnfinishedComplete = 0;    // the named node completes its work
inline constexpr int32_t kUnfinishedDeleteFile = 1;  // the named file is deleted

// <recordKey>\Unfinished.
std::string UnfinishedListKey(const std::string& recordKey);

// Each raises IEInstall "The TInstall could not either write or read unfinished business from
// the registry" when `recordKey` is empty.
// Writes one entry, creating the key; a failed write raises EIRCannotWriteValue.
void AddUnfinished(const std::string& recordKey, const std::string& name, int32_t kind);
// The entries as "name;data" in the registry's value order; none when the key does not open.
std::vector<std::string> ReadUnfinishedList(const std::string& recordKey);
// Deletes the list with everything in it; a missing list is no error.
void ClearUnfinishedList(const std::string& recordKey);

struct TUnfinishedEntry {
  std::string name;
  int32_t kind = 0;
};
// The entry of an in-memory item: name is the first ";"-separated field, kind the second as an
// integer. Raises IEInstall "There is an invalid entry for the unfinished install list %s" (the
// item) when the kind is missing or not a number.
TUnfinishedEntry ParseUnfinishedEntry(const std::string& item);

struct TResumeCommandInput {
  std::string executable;  // the running installation executable's full path (X)
  std::string target;      // the path the resume starts from (P; N and D are taken from it)
  bool selfExtractor = false;
  bool cleanUp = false;
};
// "X" -r "-eN" "-sD" (self-extractor) or "X" -r "-sD", then " -c" with clean-up.
std::string ResumeCommandText(const TResumeCommandInput& input);
// Registers the command under the first free name of "VantrellUnfinished", ...1, ...2. Raises
// IEInstall "Cannot register the install to be run on reboot in the RunOnce key in the registry"
// when RunOnce cannot take it.
void RegisterResumeCommand(const std::string& command);

// Asks the machine for a reboot the way the running Windows version needs it (the shutdown
// privilege enabled first on NT 4 and 2000); false when it could not be asked, or on a version
// that cannot be rebooted this way, which is not tried at all.
bool RequestReboot();
inline constexpr const char kRebootFailedText[] =
    "Could not reboot windows. Please manually reboot windows.";

// Whether `folder` is one the loader made for its installation program: a folder directly in the
// temporary directory whose name starts with the loader's prefix. Only such a folder is cleaned
// up: the clean-up empties and removes the running program's folder, which, for a program not
// started by the loader (or a loader that had to unpack straight into the temporary directory),
// is a folder of other people's files.
bool IsLoaderFolder(const std::string& folder);
// Deletes every file of `folder` (failures, folders and the running executable included, are
// ignored), then tries to remove the folder itself.
void EmptyFolder(const std::string& folder);
// Writes the batch that removes the executable and its folder once the program has ended, under
// a fresh temporary name with ".bat", and returns its path. Raises EAPIRoutines when no
// temporary name is free and IEInstall "Cannot write the clean-up batch file %s" when the file
// cannot be written whole (a batch cut short is removed again).
std::string WriteCleanUpBatch(const std::string& executable);

}  // namespace vantrell
