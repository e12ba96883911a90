/*
 * Translates a text by finding its entry in a source language and taking the entry with the same
 * GLID from the target language. TranslateText and FormatTranslated reach this lookup through
 * GlobalTranslator and fall back to the English text when it gives nothing usable. TTranslator
 * builds and owns its languages from kLanguageTable, and the row order there fixes the indexes
 * that its accessors and stored properties use. Its constructor and destructor also keep the two
 * global references from naming a destroyed translator.
 */
#include "i18n/cmp_TTranslator.h"

#include "framework/Forms.h"
#include "platform/Machine.h"

namespace vantrell {

TTranslator* GlobalTranslator = nullptr;
TTranslator* DesignTimeTranslator = nullptr;

std::string TranslateText(std::string_view text) {
  std::string result(text);
  if (GlobalTranslator) {
    try {
      GlobalTranslator->TranslateString(vlEnglish, text, result);
    } catch (...) {
      // Translation is a courtesy: an error message must come out even when it fails.
      result.assign(text);
    }
  }
  return result;
}

std::string FormatTranslated(std::string_view format, FormatArgs args) {
  const std::string translated = TranslateText(format);
  // An unchanged text skips the guarded attempt, so a conversion error from the English format
  // itself reaches the caller from the last line.
  if (translated != format) {
    try {
      return Format(translated, args);
    } catch (const EConvertError&) {
      // A translation with other placeholders than its English text would turn every error of
      // that kind into a conversion error, and handlers that test the class would miss it.
    }
  }
  return Format(format, args);
}

const TIdentList& VtrlLanguageNames() {
  // Positions must equal the TVtrlLanguage ordinals, with vlUser at 20 and vlVietnamese at 21; a
  // new language has to go into both lists at the same place.
  static const TIdentList kNames = {
      "vlChineseSimplified", "vlChineseTraditional", "vlCzech",        "vlDanish",
      "vlDutch",             "vlEnglish",            "vlFrench",       "vlGerman",
      "vlGreek",             "vlHebrew",             "vlItalian",      "vlJapanese",
      "vlKorean",            "vlNorwegianBokmal",    "vlNorwegianNynorsk", "vlPolish",
      "vlPortugese",         "vlRussian",            "vlSpanish",      "vlSwedish",
      "vlUser",              "vlVietnamese"};
  return kNames;
}

namespace {

// One language: the name its property is stored under, its ident, its default file name and its
// resource name. vlUser has no row, so row and ordinal agree up to vlSwedish (19), while
// Vietnamese is row 20 with ordinal 21.
struct LanguageRow {
  const char* property;
  TVtrlLanguage ident;
  const char* fileName;
  const char* resourceName;
};

// The languages in the order the translator creates them and lists them in Languages().
constexpr LanguageRow kLanguageTable[] = {
    {"lgChineseSimplified", vlChineseSimplified, "vtriChineseSimplified.txt", "BM_LANG_SIMPCHINESE"},
    {"lgChineseTraditional", vlChineseTraditional, "vtriChineseTraditional.txt",
     "BM_LANG_CHINESE_TRADITIONAL"},
    {"lgCzech", vlCzech, "vtriCzech.txt", "BM_LANG_CZECH"},
    {"lgDanish", vlDanish, "vtriDanish.txt", "BM_LANG_DANISH"},
    {"lgDutch", vlDutch, "vtriDutch.txt", "BM_LANG_DUTCH"},
    {"lgEnglish", vlEnglish, "vtriEnglish.txt", "BM_LANG_ENGLISH"},
    {"lgFrench", vlFrench, "vtriFrench.txt", "BM_LANG_FRENCH"},
    {"lgGerman", vlGerman, "vtriGerman.txt", "BM_LANG_GERMAN"},
    {"lgGreek", vlGreek, "vtriGreek.txt", "BM_LANG_GREEK"},
    {"lgHebrew", vlHebrew, "vtriHebrew.txt", "BM_LANG_HEBREW"},
    {"lgItalian", vlItalian, "vtriItalian.txt", "BM_LANG_ITALIAN"},
    {"lgJapanese", vlJapanese, "vtriJapanese.txt", "BM_LANG_JAPANESE"},
    {"lgKorean", vlKorean, "vtriKorean.txt", "BM_LANG_KOREAN"},
    {"lgNorwegianBokmal", vlNorwegianBokmal, "vtriNorwegianBokmal.txt", "BM_LANG_NORWEGIAN_BOKMAL"},
    {"lgNorwegianNynorsk", vlNorwegianNynorsk, "vtriNorwegianNynorsk.txt",
     "BM_LANG_NORWEGIAN_NYNORSK"},
    {"lgPolish", vlPolish, "vtriPolish.txt", "BM_LANG_POLISH"},
    {"lgPortugese", vlPortugese, "vtriPortugese.txt", "BM_LANG_PORTUGESE"},
    {"lgRussian", vlRussian, "vtriRussian.txt", "BM_LANG_RUSSIAN"},
    {"lgSpanish", vlSpanish, "vtriSpanish.txt", "BM_LANG_SPANISH"},
    {"lgSwedish", vlSwedish, "vtriSwedish.txt", "BM_LANG_SWEDISH"},
    {"lgVietnamese", vlVietnamese, "vtriVietnamese.txt", "BM_LANG_VIETNAMESE"},
};

}  // namespace

VANTRELL_REGISTER_CLASS(TTranslator);

TTranslator::TTranslator(TComponent* owner) : TComponent(owner) {
  if (TTranslator* old = DesignTimeTranslator) {
    // Cleared before the old translator goes, so the name never refers to an object under
    // destruction. If the old one was also GlobalTranslator, its destructor clears that too, and
    // the new translator takes the place at the end of this constructor.
    DesignTimeTranslator = nullptr;
    old->Free();
    // The designer must learn that a component of its form went away behind its back.
    if (auto* form = dynamic_cast<TCustomForm*>(owner); form && form->IsDesigning())
      NotifyDesignerModified(form);
  }
  languages_.reserve(std::size(kLanguageTable));
  owned_.reserve(std::size(kLanguageTable));
  for (const LanguageRow& row : kLanguageTable) {
    owned_.push_back(std::make_unique<TLanguage>(this, row.ident, row.fileName, row.resourceName));
    // A plain pointer beside the owning one, at the same index. The languages live on the heap, so
    // these pointers hold until owned_ is cleared.
    languages_.push_back(owned_.back().get());
  }
  translateInto_ = vlUser;
  // Comes last so that TranslateText cannot reach a translator whose languages are still being
  // created, and so that a constructor that throws leaves no dangling global.
  if (!GlobalTranslator) GlobalTranslator = this;
}

TTranslator::~TTranslator() {
  // The plain pointers go first: GlobalTranslator may still name this object, and a lookup made
  // while the languages are destroyed then finds none and returns its text unchanged.
  languages_.clear();
  owned_.clear();
  if (GlobalTranslator == this) GlobalTranslator = nullptr;
  // The install component names the translator it made; a translator destroyed some other way
  // must not leave that name pointing at freed memory.
  if (DesignTimeTranslator == this) DesignTimeTranslator = nullptr;
}

// Searches by ident instead of indexing, because list position and ordinal part at vlUser.
TLanguage* TTranslator::LanguageByIdent(TVtrlLanguage ident) const {
  for (TLanguage* language : languages_)
    if (language->LanguageIdent() == ident) return language;
  return nullptr;
}

// Reads the machine's setting on each call and keeps no copy. Any failure becomes null, which
// TranslateString treats as no language.
TLanguage* TTranslator::UserLanguage() const {
  try {
    return LanguageByIdent(MapLanguageId(platform::CurrentMachine().Settings().userLanguageId));
  } catch (...) {
    return nullptr;
  }
}

void TTranslator::SetTranslateIntoLanguage(TVtrlLanguage value) {
  translateInto_ = value;
  // The value is stored first, so a handler that reads TranslateIntoLanguage sees the new one.
  if (OnLanguageChange) OnLanguageChange(this);
}

TLanguage* TTranslator::Resolve(TVtrlLanguage ident) const {
  return ident == vlUser ? UserLanguage() : LanguageByIdent(ident);
}

void TTranslator::TranslateString(TVtrlLanguage source, std::string_view text,
                                  std::string& result) const {
  // Set before any lookup, so each early return below leaves the original text as the answer.
  result.assign(text);
  const TLanguage* from = Resolve(source);
  if (!from) return;
  const TLanguageString* entry = from->FindByText(text);
  if (!entry) return;
  const TLanguage* into = Resolve(translateInto_);
  if (!into) return;
  // The GLID links the two languages: if English has "12;Cancel" and the target "12;Abbrechen",
  // then "cancel" gives "Abbrechen". With English as the target too, "cancel" gives "Cancel", the
  // entry's own spelling.
  if (const TLanguageString* translated = into->FindByGLID(entry->GLID()))
    result = translated->Text();
}

void TTranslator::DeclareProperties(TPropertyList& list) {
  TComponent::DeclareProperties(list);
  auto p = Publish(this, list);
  for (size_t i = 0; i < std::size(kLanguageTable); ++i) {
    // Row i must describe languages_[i], which holds because the constructor fills the list from
    // the same table. The getter captures this translator's language and ignores its argument.
    TLanguage* language = languages_[i];
    p.Object(kLanguageTable[i].property, [language](TTranslator*) { return language; });
  }
  p.Enum("TranslateIntoLanguage", &TTranslator::TranslateIntoLanguage,
         &TTranslator::SetTranslateIntoLanguage, VtrlLanguageNames(), vlUser);
}

TVtrlLanguage MapLanguageId(uint16_t languageId) {
  // For 0x0814 the low bits give 0x14 and the high bits 2, which selects vlNorwegianNynorsk;
  // 0x0407 gives 0x07 and 1, which selects vlGerman.
  const unsigned primary = languageId & 0x3FFu;
  const unsigned sub = languageId >> 10;
  switch (primary) {
    // Only sub-language 1 (0x0404) selects Traditional; every other value, 0 included, gives
    // Simplified.
    case 0x04: return sub == 1 ? vlChineseTraditional : vlChineseSimplified;
    case 0x05: return vlCzech;
    case 0x06: return vlDanish;
    case 0x07: return vlGerman;
    case 0x08: return vlGreek;
    case 0x09: return vlEnglish;
    case 0x0A: return vlSpanish;
    case 0x0C: return vlFrench;
    case 0x0D: return vlHebrew;
    case 0x10: return vlItalian;
    case 0x11: return vlJapanese;
    case 0x12: return vlKorean;
    case 0x13: return vlDutch;
    case 0x14: return sub == 2 ? vlNorwegianNynorsk : vlNorwegianBokmal;
    case 0x15: return vlPolish;
    case 0x16: return vlPortugese;
    case 0x19: return vlRussian;
    case 0x1D: return vlSwedish;
    case 0x2A: return vlVietnamese;
    // With this default an unlisted language still resolves to an ident the translator has, so
    // vlUser falls back to English.
    default: return vlEnglish;
  }
}

}  // namespace vantrell
