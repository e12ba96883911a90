// The version resource reader: TVersionResource reads the version resource of one file (by default
// the running program) into the text properties of its TVersionInfo, and offers the class
// operations that decide whether a new file should replace an existing one.
//
// Reading never raises: a missing file, a file without version information, a failed read or a
// block without fixed information leave every value empty. The only raising operations are the
// identifier mappings of TVersionLanguage and TCharacterSet, for a value outside the enumeration.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/Component.h"
#include "framework/Persistent.h"

namespace vantrell {

// The overwrite policies of the archive engine and the install files (stored by both).
enum class TOverwriteType : uint8_t { owAlways, owNever, owVersion, owDate, owVersionDate, owAsk };

// The result of IsFileNewerByName and IsFileNewer.
enum class TNewerResult : uint8_t {
  nrUndecided,  // a file could not be opened for a date comparison
  nrSame,
  nrNewer,  // the new file is newer, or it should be written
  nrOlder,  // the existing file is newer, or it should be kept
  nrAsk,    // the user is to be asked
};

// The languages of the version resource standard, in its table's order. The translator has a
// class of the same name (i18n/cmp_TTranslator.h), and code that uses both (the model's install
// files) includes both headers, so this one lives in a namespace of its own and is used as
// TVersionLanguage.
namespace version_resource {
enum class TLanguage : uint8_t {
  lnArabic,
  lnBulgarian,
  lnCatalan,
  lnTraditionalChinese,
  lnCzech,
  lnDanish,
  lnGerman,
  lnGreek,
  lnUSEnglish,
  lnCastilianSpanish,
  lnFinnish,
  lnFrench,
  lnHebrew,
  lnHungarian,
  lnIcelandic,
  lnItalian,
  lnJapanese,
  lnKorean,
  lnDutch,
  lnNorwegianBokmal,
  lnPolish,
  lnBrazilianPortuguese,
  lnRhaetoRomanic,
  lnRomanian,
  lnRussian,
  lnCroatoSerbian,
  lnSlovak,
  lnAlbanian,
  lnSwedish,
  lnThai,
  lnTurkish,
  lnUrdu,
  lnBahasa,
  lnSimplifiedChinese,
  lnSwissGerman,
  lnUKEnglish,
  lnMexicanSpanish,
  lnBelgianFrench,
  lnSwissItalian,
  lnBelgianDutch,
  lnNorwegianNynorsk,
  lnPortuguese,
  lnSerboCroatian,
  lnCanadianFrench,
  lnSwissFrench,
};
}  // namespace version_resource
using TVersionLanguage = version_resource::TLanguage;
inline constexpr int kLanguageCount = 45;

// The character sets of the same standard.
enum class TCharacterSet : uint8_t {
  csASCII,
  csJapan,
  csKorea,
  csTaiwan,
  csUnicode,
  csLatin2,
  csCyrillic,
  csMultilingual,
  csGreek,
  csTurkish,
  csHebrew,
  csArabic,
};
inline constexpr int kCharacterSetCount = 12;

// The language identifier of a language (lnUSEnglish: 0x0409) and the code page of a character
// set (csMultilingual: 1252). Raise the base Exception with an empty message for a value outside
// the enumeration.
uint16_t LanguageIdentifier(TVersionLanguage language);
uint16_t CharacterSetCodePage(TCharacterSet characterSet);

// The identifiers of the enumerations as stored forms write them ("lnUSEnglish", "csASCII", ...).
const TIdentList& LanguageIdents();
const TIdentList& CharacterSetIdents();
const TIdentList& OverwriteTypeIdents();

// The values read from one version resource. The texts are properties that are not stored.
class TVersionInfo : public TPersistent {
  VANTRELL_CLASS(TVersionInfo, TPersistent)
 public:
  TVersionInfo() = default;

  const std::string& Comment() const { return comment_; }
  void SetComment(const std::string& v) { comment_ = v; }
  const std::string& CompanyName() const { return companyName_; }
  void SetCompanyName(const std::string& v) { companyName_ = v; }
  const std::string& FileDescription() const { return fileDescription_; }
  void SetFileDescription(const std::string& v) { fileDescription_ = v; }
  // From the fixed information: "1.2.3.4"; the string table is not consulted.
  const std::string& FileVersion() const { return fileVersion_; }
  void SetFileVersion(const std::string& v) { fileVersion_ = v; }
  const std::string& InternalName() const { return internalName_; }
  void SetInternalName(const std::string& v) { internalName_ = v; }
  const std::string& LegalCopyright() const { return legalCopyright_; }
  void SetLegalCopyright(const std::string& v) { legalCopyright_ = v; }
  const std::string& LegalTradeMarks() const { return legalTradeMarks_; }
  void SetLegalTradeMarks(const std::string& v) { legalTradeMarks_ = v; }
  const std::string& OriginalFileName() const { return originalFileName_; }
  void SetOriginalFileName(const std::string& v) { originalFileName_ = v; }
  // Primary language (low 10 bits) of the first translation; 0 when there is none.
  uint16_t TranslationLanguage() const { return translationLanguage_; }
  void SetTranslationLanguage(uint16_t v) { translationLanguage_ = v; }
  const std::string& PrivateBuild() const { return privateBuild_; }
  void SetPrivateBuild(const std::string& v) { privateBuild_ = v; }
  const std::string& ProductName() const { return productName_; }
  void SetProductName(const std::string& v) { productName_ = v; }
  // From the fixed information, replaced by the string table's value when it has one.
  const std::string& ProductVersion() const { return productVersion_; }
  void SetProductVersion(const std::string& v) { productVersion_ = v; }
  const std::string& SpecialBuild() const { return specialBuild_; }
  void SetSpecialBuild(const std::string& v) { specialBuild_ = v; }
  const std::string& FileOS() const { return fileOS_; }
  void SetFileOS(const std::string& v) { fileOS_ = v; }
  const std::string& FileType() const { return fileType_; }
  void SetFileType(const std::string& v) { fileType_ = v; }
  const std::string& FileSubType() const { return fileSubType_; }
  void SetFileSubType(const std::string& v) { fileSubType_ = v; }

  // The fifteen texts become empty and TranslationLanguage 0.
  void Clear();

  // Copies the values of another TVersionInfo.
  void Assign(const TPersistent* source) override;

 private:
  std::string comment_, companyName_, fileDescription_, fileVersion_, internalName_,
      legalCopyright_, legalTradeMarks_, originalFileName_;
  uint16_t translationLanguage_ = 0;
  std::string privateBuild_, productName_, productVersion_, specialBuild_, fileOS_, fileType_,
      fileSubType_;
};

// The texts of the fixed information's words: FileOSText(0x40004) is
// "Windows NT with 32 bit Windows"; FileSubTypeText is empty for types other than 3 and 4.
std::string FileOSText(uint32_t fileOS);
std::string FileTypeText(uint32_t fileType);
std::string FileSubTypeText(uint32_t fileType, uint32_t fileSubType);

class TVersionResource : public TComponent {
  VANTRELL_CLASS(TVersionResource, TComponent)
 public:
  // FileName becomes the running program's full path, Language lnUSEnglish, CharacterSet
  // csMultilingual; then Refresh.
  explicit TVersionResource(TComponent* owner);
  ~TVersionResource() override;

  // Whether FileName is written with the project: true exactly when FileName differs (byte for
  // byte) from the running program's full path.
  bool FileNameStored() const { return fileNameStored_; }
  const std::string& FileName() const { return fileName_; }
  // Stores the name, derives FileNameStored and refreshes (while loading only stores; the refresh
  // follows in Loaded).
  void SetFileName(const std::string& fileName);

  TVersionLanguage Language() const { return language_; }
  void SetLanguage(TVersionLanguage language);
  TCharacterSet CharacterSet() const { return characterSet_; }
  void SetCharacterSet(TCharacterSet characterSet);

  TVersionInfo* VersionInfo() const { return versionInfo_.get(); }

  // Empties the values and reads the version resource of FileName again. Never raises for the
  // file; raises the base Exception only when Language or CharacterSet hold an invalid value.
  void Refresh();
  // Empties the values (TVersionInfo::Clear).
  void Clear();

  // Compares dotted version texts field by field (numerically where both fields are integers,
  // else as byte strings): 0 when equal, 1 when v1 is the greater, 2 when v2 is. Touches no file
  // and not the global reader.
  static int CompareVersions(const std::string& v1, const std::string& v2);
  // Whether the new file should replace the existing one under the policy. Reads through
  // GlobalVersionResource (changing its FileName). nrUndecided when a date comparison cannot open
  // a file; never raises for the files.
  static TNewerResult IsFileNewerByName(const std::string& newFileName,
                                        const std::string& existingFileName,
                                        TOverwriteType overwrite);
  // As IsFileNewerByName, with the new file's version text and date-time given instead of read.
  static TNewerResult IsFileNewer(const std::string& newVersion,
                                  const std::string& existingFileName, TOverwriteType overwrite,
                                  double newDateTime);

  // FileName (stored only when FileNameStored), Language, CharacterSet.
  void DeclareProperties(TPropertyList& list) override;

 protected:
  void Loaded() override;

 private:
  void ParseBlock(std::string_view block);

  bool fileNameStored_ = false;
  std::string fileName_;
  TVersionLanguage language_ = TVersionLanguage::lnUSEnglish;
  TCharacterSet characterSet_ = TCharacterSet::csMultilingual;
  std::unique_ptr<TVersionInfo> versionInfo_;
};

// The process-wide version reader without owner, created on first use and destroyed when the
// process ends. The class operations of TVersionResource use it.
TVersionResource& GlobalVersionResource();
// Destroys it; the next use creates it again.
void FreeGlobalVersionResource();

}  // namespace vantrell
