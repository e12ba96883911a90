// Installation records: what the install component keeps in the registry while an installation
// is in progress and across a restart that interrupts it.
//
// Layout, all below HKEY_LOCAL_MACHINE:
//   \SOFTWARE\Vantrell\Install               parent of the records (made with the first record)
//     Install<n>                             one record: "Path", "CreationDate" (8-byte double),
//                                            "Size", "LastRunDate" (8-byte double),
//                                            "SelfExtract" (only after -e), "Language"
//       Unfinished                           the unfinished list
//       <component name>                     "LocalFile": the local copy of a fetched archive
//
// A record belongs to the installation executable whose size and last-write date it holds (the
// date within kRecordDateTolerance): the path takes no part, so a record follows the file when
// the same file runs from another folder.
//
// These are the operations of the install component with their inputs spelled out, so that they
// can be used (and tested) without a component; the component passes its own state.
#pragma once

#include <cstdint>
#include <string>

#include "i18n/cmp_TTranslator.h"

namespace vantrell {

inline constexpr const char kInstallRecordsKey[] = "\\SOFTWARE\\Vantrell\\Install";
inline constexpr const char kVantrellSoftwareKey[] = "\\Software\\Vantrell";
// A day fraction of about 8.6 milliseconds.
inline constexpr double kRecordDateTolerance = 0.0000001;

struct TInstallRecordQuery {
  // The installation executable (the library when the engine runs inside one).
  std::string executable;
  // Written as "LastRunDate": the start of the current run, 0 before one started.
  double runClock = 0;
  // Make a record when none identifies the executable.
  bool create = false;
  // The self-extracting setup.exe's full path when -e was given (written as "SelfExtract" by a
  // creation), else empty.
  std::string selfExtract;
};

// The key path of the executable's record ("\SOFTWARE\Vantrell\Install\Install1"), or empty.
// 1. The executable is opened for reading (sharing allowed) for its size and last-write date;
//    a file that cannot be read gives empty.
// 2. The parent key is opened, made when missing only with `create`; failing gives empty.
// 3. The first record (subkeys in list order) holding "Path", "CreationDate" and "Size" that
//    identifies the executable gets "LastRunDate" and "Path" rewritten; a failed write gives
//    empty. Its key path is returned.
// 4. Without one and with `create`, the first free "Install%d" is made with every value; when a
//    write fails the half-made record is deleted again and the result is empty, so the registry
//    never holds part of a record.
// Every key is flushed when it is closed. A registry database that is damaged or cannot be
// opened raises ERegistryException naming the file: a broken machine must not look like a
// machine without records.
std::string FindInstallRecord(const TInstallRecordQuery& query);

// Deletes the record at `recordKey` (nothing when empty): the files named by the "LocalFile"
// values of its subkeys (failures ignored), its subkeys, the record, then the parent key and
// "\Software\Vantrell" when they are left without subkeys. Never raises: a registry that refuses
// or a damaged database leaves what could not be deleted.
void RemoveInstallRecord(const std::string& recordKey);

// The record's "Language" as a language value; the default, when it is missing or cannot be
// read, is GlobalTranslator's TranslateIntoLanguage, else vlUser. Never raises.
TVtrlLanguage ReadLanguage(const std::string& recordKey);

// Writes GlobalTranslator's TranslateIntoLanguage as the record's "Language"; nothing without a
// translator. Raises EIRCannotWriteValue when the value cannot be written.
void SaveLanguage(const std::string& recordKey);

}  // namespace vantrell
