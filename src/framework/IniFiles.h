// TIniFile: the framework's INI file class over the machine's files, with the profile calls'
// rules: sections and keys compared without regard to ASCII case, blanks around names and values
// dropped, one pair of double quotes around a value removed when read, comment lines (";")
// and lines outside sections kept as they are.
//
// Every write goes to the file at once (read, change, write back), as the Windows profile calls
// do; a missing file reads as empty and is created by the first write. Writes raise EFCreateError
// when the file cannot be written, and the read's error (EFOpenError, EReadError) when an existing
// file cannot be read first, leaving it as it was; reads never raise.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Strings.h"

namespace vantrell {

class TIniFile : public TObject {
  VANTRELL_CLASS(TIniFile, TObject)
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& deflt) const;
  // Replaces the value of the first entry of that name in the section, or appends the entry
  // (and the section at the end of the file when it is missing).
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // A value that is not a whole decimal (or $hex / 0x hex) number gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t deflt) const;
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  // "0" is false, any other number true; anything else gives the default.
  bool ReadBool(const std::string& section, const std::string& ident, bool deflt) const;
  void WriteBool(const std::string& section, const std::string& ident, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  // Fills the list with the names of the section's entries / with the section names / with the
  // section's "name=value" lines.
  void ReadSection(const std::string& section, TStrings* names) const;
  void ReadSections(TStrings* sections) const;
  void ReadSectionValues(const std::string& section, TStrings* values) const;
  // Remove the section with its entries / the first entry of that name. Missing is no error.
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);

 private:
  void Load(TStringList& lines) const;
  void LoadForChange(TStringList& lines) const;
  void Save(const TStringList& lines) const;

  std::string fileName_;
};

}  // namespace vantrell
