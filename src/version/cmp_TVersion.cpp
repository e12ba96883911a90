// The version resource reader and the overwrite decisions built on it.
#include "version/cmp_TVersion.h"

#include <cstring>

#include "framework/Exception.h"
#include "i18n/LanguageFile.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Resources.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TVersionResource);

namespace {

// Indexed by the value of TVersionLanguage, so the order has to follow the enumeration:
// lnUSEnglish is 8 and finds 0x0409. An entry left out would not fail to compile; it would shift
// the later ones and leave a zero at the end.
constexpr std::array<uint16_t, kLanguageCount> kLanguageIds = {
    0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408, 0x0409, 0x040A, 0x040B, 0x040C,
    0x040D, 0x040E, 0x040F, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418,
    0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0804, 0x0807, 0x0809,
    0x080A, 0x080C, 0x0810, 0x0813, 0x0814, 0x0816, 0x081A, 0x0C0C, 0x100C};

// Indexed by the value of TCharacterSet in the same way: csMultilingual is 7 and finds 1252.
constexpr std::array<uint16_t, kCharacterSetCount> kCodePages = {
    0, 932, 949, 950, 1200, 1250, 1251, 1252, 1253, 1254, 1255, 1256};

// Reads the 32-bit word at position index, counted from 0. The copy avoids an unaligned read from
// the string's bytes. There is no bounds check here: ParseBlock makes sure of 52 bytes first,
// which covers indexes 0 to 12.
uint32_t Word(std::string_view fixed, int index) {
  uint32_t v = 0;
  std::memcpy(&v, fixed.data() + 4 * index, 4);
  return v;
}

std::string FourNumbers(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// Fills the digits from the right and keeps leading zeros, as the string table's name needs a
// fixed width: 1252 gives "04E4".
std::string Hex4(uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) out[i] = digits[v & 0xF];
  return out;
}

// Field n (from 1) of a dotted text; empty when it has fewer fields.
std::string_view Field(std::string_view text, int n) {
  // The result is a view into the text, which has to outlive it. A field that is present but empty
  // looks the same as a missing one, so for CompareVersions either one ends the text.
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
  const size_t end = text.find('.', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// An empty string counts as blank too, since the loop finds nothing to reject.
bool IsBlank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// The last-write date-time of a file opened for reading with sharing allowed to others; false
// when it cannot be opened or read. The handle is closed before returning.
bool FileDateTime(const std::string& fileName, double& dateTime) {
  using namespace platform;
  UniqueHandle file(
      CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  // OPEN_EXISTING never creates a file, so a missing one ends here and dateTime keeps the caller's
  // value.
  if (!file) return false;
  FILETIME lastWrite{};
  if (!GetFileTime(file.Get(), nullptr, nullptr, &lastWrite)) return false;
  dateTime = DateTimeFromFileTime(lastWrite);
  return true;
}

// Turns the result of CompareVersions into a decision. The new version has to be the first
// argument, because 1 means that the first is greater; 2 falls to the default.
TNewerResult ByVersion(const std::string& newVersion, const std::string& existingVersion) {
  switch (TVersionResource::CompareVersions(newVersion, existingVersion)) {
    case 0:
      return TNewerResult::nrSame;
    case 1:
      return TNewerResult::nrNewer;
    default:
      return TNewerResult::nrOlder;
  }
}

// When the date of the new file is unknown, the existing file is not opened at all. Dates are
// compared exactly, with no tolerance, so the smallest difference decides.
TNewerResult ByDate(bool newKnown, double newDate, const std::string& existingFileName) {
  double existingDate = 0;
  if (!newKnown || !FileDateTime(existingFileName, existingDate)) return TNewerResult::nrUndecided;
  if (newDate < existingDate) return TNewerResult::nrOlder;
  if (newDate > existingDate) return TNewerResult::nrNewer;
  return TNewerResult::nrSame;
}

// Points the shared reader at the file, which makes it read the resource at once. The text is
// returned as a copy because the next SetFileName overwrites the reader's values. A missing file
// gives an empty text, which loses to any version that has a first field.
std::string ExistingVersion(const std::string& fileName) {
  TVersionResource& global = GlobalVersionResource();
  global.SetFileName(fileName);
  return global.VersionInfo()->FileVersion();
}

// The decision shared by both class operations; `newVersion` and `newDate` are asked for only
// when the policy needs them, in the order the comparison reads the files.
template <class NewVersion, class NewDate>
TNewerResult Decide(const std::string& existingFileName, TOverwriteType overwrite,
                    NewVersion newVersion, NewDate newDate) {
  auto version = [&] {
    // Both versions may come from the same global reader, so the first is kept in a local before
    // ExistingVersion moves the reader to the other file. Nesting both calls as arguments would
    // leave their order open.
    const std::string v1 = newVersion();
    return ByVersion(v1, ExistingVersion(existingFileName));
  };
  // The date step runs only when called below, so policies that decide without dates open no file
  // for one.
  auto date = [&] {
    double d1 = 0;
    const bool known = newDate(d1);
    return ByDate(known, d1, existingFileName);
  };
  switch (overwrite) {
    case TOverwriteType::owAlways:
      return TNewerResult::nrNewer;
    case TOverwriteType::owNever:
      // With a blank name or no file in place there is nothing to protect, so the new file may be
      // written.
      return !IsBlank(existingFileName) && platform::FileExists(existingFileName)
                 ? TNewerResult::nrOlder
                 : TNewerResult::nrNewer;
    // A missing existing file has an empty version here, so a new file with a version counts as
    // newer.
    case TOverwriteType::owVersion:
      return version();
    // Here a missing existing file gives nrUndecided instead, as it has no date to compare with.
    case TOverwriteType::owDate:
      return date();
    case TOverwriteType::owVersionDate: {
      const TNewerResult r = version();
      return r == TNewerResult::nrSame ? date() : r;
    }
    case TOverwriteType::owAsk:
      return TNewerResult::nrAsk;
  }
  // A stored policy outside the enumeration: keep the existing file rather than guess.
  return TNewerResult::nrOlder;
}

// Holds the one shared reader. The slot starts empty, is filled by GlobalVersionResource and
// emptied by FreeGlobalVersionResource; being a local static, it exists from its first use until
// the process ends.
std::unique_ptr<TVersionResource>& GlobalSlot() {
  static std::unique_ptr<TVersionResource> instance;
  return instance;
}

}  // namespace

uint16_t LanguageIdentifier(TVersionLanguage language) {
  const auto i = static_cast<size_t>(language);
  // The enumeration is stored in a byte, so a cast or loaded value can lie past the last
  // enumerator; the check keeps it from indexing outside the table. The type is unsigned, so no
  // lower bound is needed.
  if (i >= kLanguageIds.size()) throw Exception("");
  return kLanguageIds[i];
}

uint16_t CharacterSetCodePage(TCharacterSet characterSet) {
  const auto i = static_cast<size_t>(characterSet);
  // The same guard as in LanguageIdentifier. A code page of 0, as for csASCII, is a valid result
  // and not a sign of failure.
  if (i >= kCodePages.size()) throw Exception("");
  return kCodePages[i];
}

const TIdentList& LanguageIdents() {
  // Keep the names in the order of the TVersionLanguage enumerators, with one name for each;
  // DeclareProperties hands this list over together with the Language property.
  static const TIdentList idents = {"lnArabic",
                                    "lnBulgarian",
                                    "lnCatalan",
                                    "lnTraditionalChinese",
                                    "lnCzech",
                                    "lnDanish",
                                    "lnGerman",
                                    "lnGreek",
                                    "lnUSEnglish",
                                    "lnCastilianSpanish",
                                    "lnFinnish",
                                    "lnFrench",
                                    "lnHebrew",
                                    "lnHungarian",
                                    "lnIcelandic",
                                    "lnItalian",
                                    "lnJapanese",
                                    "lnKorean",
                                    "lnDutch",
                                    "lnNorwegianBokmal",
                                    "lnPolish",
                                    "lnBrazilianPortuguese",
                                    "lnRhaetoRomanic",
                                    "lnRomanian",
                                    "lnRussian",
                                    "lnCroatoSerbian",
                                    "lnSlovak",
                                    "lnAlbanian",
                                    "lnSwedish",
                                    "lnThai",
                                    "lnTurkish",
                                    "lnUrdu",
                                    "lnBahasa",
                                    "lnSimplifiedChinese",
                                    "lnSwissGerman",
                                    "lnUKEnglish",
                                    "lnMexicanSpanish",
                                    "lnBelgianFrench",
                                    "lnSwissItalian",
                                    "lnBelgianDutch",
                                    "lnNorwegianNynorsk",
                                    "lnPortuguese",
                                    "lnSerboCroatian",
                                    "lnCanadianFrench",
                                    "lnSwissFrench"};
  return idents;
}

const TIdentList& CharacterSetIdents() {
  // In the order of the TCharacterSet enumerators, for the CharacterSet property.
  static const TIdentList idents = {"csASCII",   "csJapan",   "csKorea",    "csTaiwan",
                                    "csUnicode", "csLatin2",  "csCyrillic", "csMultilingual",
                                    "csGreek",   "csTurkish", "csHebrew",   "csArabic"};
  return idents;
}

const TIdentList& OverwriteTypeIdents() {
  // In the order of the TOverwriteType enumerators.
  static const TIdentList idents = {"owAlways", "owNever",       "owVersion",
                                    "owDate",   "owVersionDate", "owAsk"};
  return idents;
}

// --- TVersionInfo ---------------------------------------------------------------------------

void TVersionInfo::Clear() {
  // Refresh relies on this to drop the values of the previous file. A text field added to the
  // class has to be added here as well, or its old value would show up under the next file.
  for (std::string* s :
       {&comment_, &companyName_, &fileDescription_, &fileVersion_, &internalName_,
        &legalCopyright_, &legalTradeMarks_, &originalFileName_, &privateBuild_, &productName_,
        &productVersion_, &specialBuild_, &fileOS_, &fileType_, &fileSubType_})
    s->clear();
  translationLanguage_ = 0;
}

void TVersionInfo::Assign(const TPersistent* source) {
  // The cast gives null for a null source as well as for another class; both go on to the
  // inherited Assign.
  if (const auto* other = dynamic_cast<const TVersionInfo*>(source)) {
    if (other != this) *this = *other;
    return;
  }
  inherited::Assign(source);
}

// The whole word is matched, not its halves. A pair that is not listed gives "Unknown" even when
// both halves have a text of their own, as with 0x00020001.
std::string FileOSText(uint32_t fileOS) {
  switch (fileOS) {
    case 0x00000001:
      return "Windows 3.0 or later";
    case 0x00000002:
      return "16 bit OS/2 Presentation Manager";
    case 0x00000003:
      return "32 bit OS/2 Presentation Manager";
    case 0x00000004:
      return "32 bit Windows";
    case 0x00010000:
      return "MS-Dos";
    case 0x00010001:
      return "Windows 3.0 or later with MS-Dos";
    case 0x00010004:
      return "32 bit Windows with MS-Dos";
    case 0x00020000:
      return "16 bit OS/2";
    case 0x00020002:
      return "16 bit OS/2 with Presentation Manager";
    case 0x00030000:
      return "32 bit OS/2";
    case 0x00030003:
      return "32 bit OS/2 with Presentation Manager";
    case 0x00040000:
      return "Windows NT";
    case 0x00040004:
      return "Windows NT with 32 bit Windows";
    default:
      return "Unknown";
  }
}

std::string FileTypeText(uint32_t fileType) {
  switch (fileType) {
    case 1:
      return "Application";
    case 2:
      return "Dynamic-Link Library";
    case 3:
      return "Device Driver";
    case 4:
      return "Font";
    case 5:
      return "Virtual Device Driver";
    case 7:
      return "Static-Link Library";
    // The value 6 has no text of its own and ends here, like 0 and anything above 7.
    default:
      return "Unknown";
  }
}

// The meaning of the subtype depends on the type: type 3 with subtype 4 is "Display", type 4 with
// subtype 3 is "TrueType".
std::string FileSubTypeText(uint32_t fileType, uint32_t fileSubType) {
  if (fileType == 3) {
    static const char* const drivers[] = {"Printer", "Keyboard",      "Language", "Display",
                                          "Mouse",   "Network",       "System",   "Installable",
                                          "Sound",   "Communications"};
    // Subtypes count from 1 and the array from 0. The lower bound matters as much as the upper,
    // since 0 - 1 would wrap to a huge index.
    return fileSubType >= 1 && fileSubType <= 10 ? drivers[fileSubType - 1] : "Unknown";
  }
  if (fileType == 4) {
    static const char* const fonts[] = {"Raster", "Vector", "TrueType"};
    return fileSubType >= 1 && fileSubType <= 3 ? fonts[fileSubType - 1] : "Unknown";
  }
  // Other types give an empty text, which keeps "no subtype applies" apart from a subtype that is
  // "Unknown".
  return std::string();
}

// --- TVersionResource -----------------------------------------------------------------------

TVersionResource::TVersionResource(TComponent* owner)
    : TComponent(owner), versionInfo_(std::make_unique<TVersionInfo>()) {
  // The name is set directly and not through SetFileName, so fileNameStored_ stays false.
  // versionInfo_ has to exist before Refresh, which clears it first; the initializer list sees to
  // that.
  fileName_ = platform::GetModuleFileName();
  Refresh();
}

TVersionResource::~TVersionResource() { versionInfo_.reset(); }

void TVersionResource::SetFileName(const std::string& fileName) {
  fileName_ = fileName;
  // Setting the running program's own path again turns the flag back to false. The comparison is
  // by bytes, so the same path in other letter case counts as different.
  fileNameStored_ = fileName_ != platform::GetModuleFileName();
  // While a form is loading, Language and CharacterSet may not have arrived yet, so the read waits
  // for Loaded.
  if (!IsLoading()) Refresh();
}

void TVersionResource::SetLanguage(TVersionLanguage language) {
  // The language is part of the string table's name, so a change means reading the file again. The
  // value is stored unchecked; an invalid one raises later, from ParseBlock.
  language_ = language;
  if (!IsLoading()) Refresh();
}

void TVersionResource::SetCharacterSet(TCharacterSet characterSet) {
  characterSet_ = characterSet;
  if (!IsLoading()) Refresh();
}

void TVersionResource::Loaded() {
  inherited::Loaded();
  // Makes up for the reads that the three setters skipped while loading, with a single one.
  Refresh();
}

void TVersionResource::Clear() { versionInfo_->Clear(); }

void TVersionResource::Refresh() {
  // Clearing comes first so that each early exit below leaves empty values and not those of the
  // previous file.
  Clear();
  const uint32_t size = platform::GetFileVersionInfoSize(fileName_);
  // A size of 0 means there is nothing to read, whether the file or only its version resource is
  // missing.
  if (size == 0) return;
  std::string block;
  if (platform::GetFileVersionInfo(fileName_, size, block)) ParseBlock(block);
}

// Fills versionInfo_ in two passes: first the numbers of the fixed information, then the string
// table for the chosen language and character set. The order matters for ProductVersion, which
// both passes can set and the later one wins. It expects values already cleared, since whatever
// the block lacks is left untouched.
void TVersionResource::ParseBlock(std::string_view block) {
  std::string fixed;
  // A root value too short for the fixed information counts as a failed query: its words would
  // lie outside what the block holds.
  if (!platform::VerQueryValue(block, "\\", fixed) || fixed.size() < 52) return;
  TVersionInfo& info = *versionInfo_;
  std::string translation;
  // Exactly four bytes are accepted, which is one pair of language and code page. The language is
  // in the first two bytes, low byte first, and the mask keeps its primary part: 0x0409 becomes
  // 0x009. For any other size the value stays 0.
  if (platform::VerQueryValue(block, "\\VarFileInfo\\Translation", translation) &&
      translation.size() == 4)
    info.SetTranslationLanguage(static_cast<uint16_t>(
        (static_cast<uint8_t>(translation[0]) | static_cast<uint8_t>(translation[1]) << 8) &
        0x3FF));
  // The word positions are those of the Windows VS_FIXEDFILEINFO structure: 2 and 3 hold the file
  // version, 4 and 5 the product version, 8 the system, 9 the type and 10 the subtype.
  info.SetFileVersion(FourNumbers(Word(fixed, 2), Word(fixed, 3)));
  info.SetProductVersion(FourNumbers(Word(fixed, 4), Word(fixed, 5)));
  const uint32_t type = Word(fixed, 9);
  info.SetFileOS(FileOSText(Word(fixed, 8)));
  info.SetFileType(FileTypeText(type));
  info.SetFileSubType(FileSubTypeText(type, Word(fixed, 10)));

  // With the default settings the table's name is "040904E4". An invalid Language or CharacterSet
  // raises here, when the fixed values have already been set.
  const std::string prefix = "\\StringFileInfo\\" + Hex4(LanguageIdentifier(language_)) +
                             Hex4(CharacterSetCodePage(characterSet_)) + "\\";
  struct Key {
    const char* name;
    void (TVersionInfo::*set)(const std::string&);
  };
  // FileVersion is left out on purpose of the result: it stays the four numbers that
  // CompareVersions can work on, while free text from the table may replace ProductVersion.
  static const Key keys[] = {
      {"Comments", &TVersionInfo::SetComment},
      {"CompanyName", &TVersionInfo::SetCompanyName},
      {"FileDescription", &TVersionInfo::SetFileDescription},
      {"InternalName", &TVersionInfo::SetInternalName},
      {"LegalCopyright", &TVersionInfo::SetLegalCopyright},
      {"LegalTradeMarks", &TVersionInfo::SetLegalTradeMarks},
      {"OriginalFileName", &TVersionInfo::SetOriginalFileName},
      {"PrivateBuild", &TVersionInfo::SetPrivateBuild},
      {"ProductName", &TVersionInfo::SetProductName},
      {"ProductVersion", &TVersionInfo::SetProductVersion},
      {"SpecialBuild", &TVersionInfo::SetSpecialBuild},
  };
  std::string text;
  // A key that is not in the table skips its setter, so the field stays empty or, for
  // ProductVersion, keeps the fixed numbers.
  for (const Key& key : keys)
    if (platform::VerQueryValue(block, prefix + key.name, text)) (info.*key.set)(text);
}

void TVersionResource::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  // The condition is evaluated through this object when asked, so it follows later changes of
  // FileName.
  p.String("FileName", &TVersionResource::FileName, &TVersionResource::SetFileName)
      .StoredIf([this] { return fileNameStored_; });
  // The defaults given here and for CharacterSet repeat the initial values of language_ and
  // characterSet_; change both places together.
  p.Enum("Language", &TVersionResource::Language, &TVersionResource::SetLanguage, LanguageIdents(),
         TVersionLanguage::lnUSEnglish);
  p.Enum("CharacterSet", &TVersionResource::CharacterSet, &TVersionResource::SetCharacterSet,
         CharacterSetIdents(), TCharacterSet::csMultilingual);
}

int TVersionResource::CompareVersions(const std::string& v1, const std::string& v2) {
  // The loop has no bound of its own: it ends at the first difference or when a text runs out of
  // fields.
  for (int n = 1;; ++n) {
    const std::string_view a = Field(v1, n);
    const std::string_view b = Field(v2, n);
    if (a.empty() || b.empty()) {
      if (a.empty() && b.empty()) return 0;
      // The text that still has a field wins, even if that field is zero: "1.2" against "1.2.0"
      // gives 2.
      return b.empty() ? 1 : 2;
    }
    // The platform's conversion: decimal only, so "$A" or "0x10" is compared as bytes.
    int32_t x = 0, y = 0;
    // Numbers are compared by value, so "1.10" is above "1.9", and "01" equals "1" and moves on to
    // the next field.
    if (TryStrToInt32(a, x) && TryStrToInt32(b, y)) {
      if (y > x) return 2;
      if (y < x) return 1;
    } else {
      // One field that is not a number is enough to compare both as bytes: "2b" is above "10"
      // because '2' is above '1'.
      const int c = a.compare(b);
      if (c < 0) return 2;
      if (c > 0) return 1;
    }
  }
}

TNewerResult TVersionResource::IsFileNewerByName(const std::string& newFileName,
                                                 const std::string& existingFileName,
                                                 TOverwriteType overwrite) {
  // The lambdas capture the arguments by reference, which holds because Decide calls them before
  // it returns. Policies that need no version leave the global reader alone; the others leave it
  // at the existing file.
  return Decide(
      existingFileName, overwrite,
      [&] {
        TVersionResource& global = GlobalVersionResource();
        global.SetFileName(newFileName);
        // The lambda returns a copy of the text, which has to survive the reader's move to the
        // existing file.
        return global.VersionInfo()->FileVersion();
      },
      [&](double& date) { return FileDateTime(newFileName, date); });
}

TNewerResult TVersionResource::IsFileNewer(const std::string& newVersion,
                                           const std::string& existingFileName,
                                           TOverwriteType overwrite, double newDateTime) {
  // The new file is never opened here. Its date always counts as known, so nrUndecided can only
  // come from the existing file.
  return Decide(
      existingFileName, overwrite, [&] { return newVersion; },
      [&](double& date) {
        date = newDateTime;
        return true;
      });
}

TVersionResource& GlobalVersionResource() {
  std::unique_ptr<TVersionResource>& slot = GlobalSlot();
  // The constructor reads the running program's resource before the caller can choose another
  // file. Without an owner, the slot alone destroys the reader.
  if (!slot) slot = std::make_unique<TVersionResource>(nullptr);
  return *slot;
}

// References and VersionInfo pointers obtained earlier are invalid after this, so ask
// GlobalVersionResource again.
void FreeGlobalVersionResource() { GlobalSlot().reset(); }

}  // namespace vantrell
