// The REGEDIT4 text form of the registry: what the machine tool exports and imports.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Demo]
//   "Name"="text with \\ and \" escaped"
//   @="the default value"
//   "Count"=dword:0000002a
//   "Data"=hex:01,02,ff
//   "Path"=hex(2):25,50,25         (any other type: hex(TYPE):bytes, TYPE in hexadecimal)
//   "Gone"=-                       (import only: deletes the value)
//   [-HKEY_LOCAL_MACHINE\Old]      (import only: deletes the key and its tree)
//
// Strings are the bytes as stored. A string holding a line break or a zero byte cannot stand
// between quotes, so it is written as hex(1), which reads back to the same bytes. Long hex lines
// continue after a backslash at the line end. Lines are ended by CR LF when written; LF, CR LF and
// a final line without end are read. Lines starting with ';' are comments. Roots are written with
// their long names; reading also takes the short ones (HKLM, HKCU, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistryStore.h"

namespace vantrell::platform {

struct RegistryKeyName {
  HKEY root = 0;
  std::string path;  // below the root, without leading or trailing backslash

  // "HKEY_LOCAL_MACHINE\Software\Demo".
  std::string Full() const;
};

// Parses "HKLM\Software\Demo" (trailing backslashes dropped). False with a sentence in *error for
// an unknown root.
bool ParseRegistryKeyName(std::string_view text, RegistryKeyName* out, std::string* error);

// "01,02,ff" and back; the parser skips commas and blanks and wants pairs of hex digits.
std::string RegistryHexBytes(std::string_view bytes);
bool ParseRegistryHexBytes(std::string_view text, std::string* out);

// One value as a line of the text form (long hex lines carry CR LF continuations), without the
// final line end.
std::string RegistryValueLine(const std::string& name, DWORD type, const std::string& data);

struct RegistryTextChange {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue };
  Kind kind = kKey;
  RegistryKeyName key;
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct RegistryTextProblem {
  int line = 0;
  std::string what;
};

// Reads a whole text into the changes it asks for, in order. False with the line and a sentence
// when the text is not in the form; nothing is half-read then.
bool ParseRegistryText(std::string_view text, std::vector<RegistryTextChange>* changes,
                       RegistryTextProblem* problem);

// Writes the text of `key` (open for reading, named `fullName` in the text) and its whole tree,
// with the REGEDIT4 line first. On failure answers the code and the key it failed at; a key or
// value name holding a line break has no form in the text and answers ERROR_INVALID_DATA.
LONG ExportRegistryText(HKEY key, const std::string& fullName, std::string* text,
                        std::string* failedAt);

// Applies parsed changes in order, as one registry transaction, and flushes; deleting something
// already absent is no failure. On failure answers the code and what it failed at; nothing of the
// text is applied then (nor when the process is killed part-way).
LONG ApplyRegistryText(const std::vector<RegistryTextChange>& changes, std::string* failedAt);

// Deletes `path` below `parent` with every key below it, deepest first.
LONG DeleteRegistryKeyTree(HKEY parent, const std::string& path);

}  // namespace vantrell::platform
