// The translatable error family and the translation step its constructors apply.
//
// IException and every IE class derived from it translate their English message text (or
// format string) before the arguments are filled in:
//   IEFoo(text)              the message is TranslateText(text)
//   IEFoo(format, {args})    the message is Format(TranslateText(format), args)
// So the lookup key of a message is always its English text with the placeholders still in it,
// arguments (names, numbers) are never translated, and a translation must keep the placeholders
// of the English text in the same order and of the same kinds. A translation that cannot take
// the arguments (more placeholders than arguments, or one of another kind: a damaged language
// file) is passed over and the English format string filled instead, so that the error keeps
// its class. Format raises EConvertError when a directive of the English text
// itself has no matching argument.
//
// Derived classes take both constructors unchanged (`using IException::IException;`). The
// framework's static Exception::CreateFmt is hidden here on purpose: it would build a plain,
// untranslated Exception and slice the class away.
//
// Write the English text as a literal in the constructor call, or as a named constant
// (`const char kMessage[] = "..."`) passed to it: the test of the shipped language files finds
// the messages that way and fails when one has no entry in vtriEnglish.txt.
//
// The rest of this unit is the translator: the languages (TLanguage, with its line list that
// re-parses itself) and the TTranslator component that owns them. Lifecycle of the two
// process-wide references:
//   GlobalTranslator      none at start; set by a translator's constructor when none; cleared by
//                         that translator's destructor. A second translator never takes over.
//   DesignTimeTranslator  none at start; set only by the install component at design time; a new
//                         translator destroys the one it names and clears it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Component.h"
#include "framework/Format.h"
#include "framework/Graphics.h"
#include "framework/Strings.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

class TTranslator;
class TLanguage;

// The process-wide translator that TranslateText uses, or none. Set by the first translator
// created and cleared when that translator is destroyed.
extern TTranslator* GlobalTranslator;

// Returns the translation of an English text into GlobalTranslator's target language, or the
// text itself when there is no translator, no English entry for the text, no target language or
// no entry with the same key there. Letter case is ignored in the English lookup; texts longer
// than 255 characters are never translated. Never raises.
std::string TranslateText(std::string_view text);

// Format(TranslateText(format), args), or Format(format, args) when the translation's
// placeholders do not fit the arguments. Raises EConvertError only when the English format
// string does not fit them.
std::string FormatTranslated(std::string_view format, FormatArgs args);

// Base of every translatable error. Raised as itself only for an argument of the installation
// executable's command line that is not a switch.
class IException : public ECustomVantrellAbnormal {
 public:
  explicit IException(std::string_view text) : ECustomVantrellAbnormal(TranslateText(text)) {}
  IException(std::string_view format, FormatArgs args)
      : ECustomVantrellAbnormal(FormatTranslated(format, args)) {}

  static Exception CreateFmt(std::string_view format, FormatArgs args) = delete;
};

// The IE classes below are raised by rooms that sit under the install model and engine (the
// loader's self-extract writers, the file-attribute routines), so they are declared here where
// every room can reach them. The rest of the family is declared with the units that raise it.

// Install engine failures: build directory, setup files, loader and self-extract trailer,
// unfinished installs, reboot registration.
class IEInstall : public IException {
 public:
  using IException::IException;
};

// File container failures: bad status event parameter, archive not downloaded, archive cannot
// be deleted, contradictory compress options.
class IEFileContainer : public IException {
 public:
  using IException::IException;
};

// "Cannot set file attributes. Error : %s", %s the system's text for the last error.
class IEfcSetAttributes : public IEFileContainer {
 public:
  using IEFileContainer::IEFileContainer;
};

// ---- Languages --------------------------------------------------------------------------------

// The languages a translator knows, in this order; vlUser stands for the language of the user's
// Windows account, resolved when it is used.
enum TVtrlLanguage : uint8_t {
  vlChineseSimplified,
  vlChineseTraditional,
  vlCzech,
  vlDanish,
  vlDutch,
  vlEnglish,
  vlFrench,
  vlGerman,
  vlGreek,
  vlHebrew,
  vlItalian,
  vlJapanese,
  vlKorean,
  vlNorwegianBokmal,
  vlNorwegianNynorsk,
  vlPolish,
  vlPortugese,
  vlRussian,
  vlSpanish,
  vlSwedish,
  vlUser,
  vlVietnamese,
};

// The identifiers of TVtrlLanguage by ordinal, as stored forms write them.
const TIdentList& VtrlLanguageNames();

// One parsed entry of a language file.
class TLanguageElement : public TObject {
  VANTRELL_CLASS(TLanguageElement, TObject)
 public:
  TLanguageElement(TLanguage* language, int32_t glid, int32_t lineIndex)
      : language_(language), glid_(glid), lineIndex_(lineIndex) {}

  int32_t GLID() const { return glid_; }
  TLanguage* Language() const { return language_; }
  // The line of the language's list where the entry starts.
  int32_t LineIndex() const { return lineIndex_; }
  void SetLineIndex(int32_t index) { lineIndex_ = index; }

 private:
  TLanguage* language_;
  int32_t glid_;
  int32_t lineIndex_;
};

// A "GLID;Text" entry. The text keeps at most 255 characters; a longer one is cut.
class TLanguageString : public TLanguageElement {
  VANTRELL_CLASS(TLanguageString, TLanguageElement)
 public:
  TLanguageString(TLanguage* language, int32_t glid, int32_t lineIndex, std::string_view text);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// A "#GLID" ... "#" block: a copy of its lines (each trimmed), in file order.
class TLanguageMemo : public TLanguageElement {
  VANTRELL_CLASS(TLanguageMemo, TLanguageElement)
 public:
  TLanguageMemo(TLanguage* language, int32_t glid, int32_t lineIndex,
                const std::vector<std::string>& lines);
  TStringList* Lines() const { return lines_.get(); }

 private:
  std::unique_ptr<TStringList> lines_;
};

// The line list of a language, which keeps the language's entries in step with its lines:
//   Add, AddObject, AddStrings, Clear, Insert, InsertObject, LoadFromStream, Move, SetText
//       the list operation, then Parse (when the language's AutoParse is on)
//   Assign, LoadFromFile
//       AutoParse off during the operation and on again afterwards (also when it fails), then
//       one Parse unless the operation failed: bulk loads parse once
//   Delete (index D)
//       no parse; string entries starting after line D move up one line; memo entries and the
//       entry of the deleted line stay until the next parse
//   Put, Exchange, Sort and the rest
//       no parse
// A parse error (see TLanguage::Parse) propagates from the operation; the lines keep the change.
class TLangFormatStrings : public TStringList {
  VANTRELL_CLASS(TLangFormatStrings, TStringList)
 public:
  explicit TLangFormatStrings(TLanguage* language = nullptr) : language_(language) {}
  TLanguage* Language() const { return language_; }

  int32_t Add(const std::string& s) override;
  int32_t AddObject(const std::string& s, TObject* object) override;
  void AddStrings(const TStrings* strings) override;
  void Clear() override;
  void Insert(int32_t index, const std::string& s) override;
  void InsertObject(int32_t index, const std::string& s, TObject* object) override;
  void Delete(int32_t index) override;
  void Move(int32_t cur, int32_t newIndex) override;
  void Assign(const TPersistent* source) override;
  void LoadFromStream(TStream& stream) override;
  void LoadFromFile(const std::string& fileName) override;
  void SetText(const std::string& text) override;

 private:
  void Reparse();
  template <class Op>
  void Bulk(Op op);

  TLanguage* language_;
};

// One language of a translator: its font settings and the lines of its language file with the
// entries parsed from them. Stored with the form: Font, FontOverride and Strings.
class TLanguage : public TPersistent {
  VANTRELL_CLASS(TLanguage, TPersistent)
 public:
  TLanguage(TTranslator* translator, TVtrlLanguage ident, std::string languageFileName,
            std::string resourceName);
  ~TLanguage() override;
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  TTranslator* Translator() const { return translator_; }
  TVtrlLanguage LanguageIdent() const { return ident_; }
  // The language's copy as a bitmap-type resource of the module, such as "BM_LANG_ENGLISH".
  const std::string& ResourceName() const { return resourceName_; }
  // The default file name of its language file, such as "vtriEnglish.txt".
  const std::string& LanguageFileName() const { return languageFileName_; }

  // Held and stored; nothing in the library reads them.
  TFont* Font() const { return font_.get(); }
  void SetFont(const TFont* font) { font_->Assign(font); }
  bool FontOverride() const { return fontOverride_; }
  void SetFontOverride(bool value) { fontOverride_ = value; }

  // The language file's lines. SetStrings copies the given lines (one parse).
  TLangFormatStrings* Strings() const { return strings_.get(); }
  void SetStrings(const TStrings* lines) { strings_->Assign(lines); }

  // While false, changes of Strings do not re-parse and Parse does nothing.
  bool AutoParse() const { return autoParse_; }
  void SetAutoParse(bool value) { autoParse_ = value; }

  // Rebuilds the entries from Strings. Raises the framework's Exception (not translated), with
  // the 0-based line index and the trimmed line, for:
  //   "Found the end of memo marker # at line %d. Was not in a memo however"
  //   "The %d'th string (%s) does not have the proper format of GLID;Text"
  //   "The %d'th string (%s) does not have the proper format of GLID;Text or .GLID;"
  // After an error the language has no entries; Strings keeps its lines.
  void Parse();
  // Destroys every entry.
  void ClearEntries();

  // The first string entry with the GLID, or null. Memos are not searched.
  TLanguageString* FindByGLID(int32_t glid) const;
  // The first string entry whose text equals `text` with letter case ignored (ANSI, the default
  // locale), or null. Memos are not searched.
  TLanguageString* FindByText(std::string_view text) const;

  int32_t StringEntryCount() const { return static_cast<int32_t>(stringEntries_.size()); }
  int32_t MemoEntryCount() const { return static_cast<int32_t>(memoEntries_.size()); }
  // Raise EListError "List index out of bounds (%d)" outside 0..count-1.
  TLanguageString* StringEntries(int32_t index) const;
  TLanguageMemo* MemoEntries(int32_t index) const;

  void DeclareProperties(TPropertyList& list) override;

 private:
  friend class TLangFormatStrings;
  void ShiftLinesAfterDelete(int32_t index);

  TTranslator* translator_;
  std::string resourceName_;
  std::string languageFileName_;
  std::unique_ptr<TFont> font_;
  bool fontOverride_ = false;
  std::vector<std::unique_ptr<TLanguageMemo>> memoEntries_;
  std::vector<std::unique_ptr<TLanguageString>> stringEntries_;
  TVtrlLanguage ident_;
  std::unique_ptr<TLangFormatStrings> strings_;
  bool autoParse_ = true;
};

// ---- The translator component ----------------------------------------------------------------

// The translator of an installation program: one language object per language (stored with the
// form as lgChineseSimplified ... lgVietnamese) and the target language TranslateIntoLanguage
// (stored, default vlUser: the account's language).
class TTranslator : public TComponent {
  VANTRELL_CLASS(TTranslator, TComponent)
 public:
  // Destroys the translator DesignTimeTranslator names, if any (telling a designed owner form
  // that it changed), creates the languages and becomes GlobalTranslator when there is none.
  explicit TTranslator(TComponent* owner);
  ~TTranslator() override;

  // The twenty-one languages, in TVtrlLanguage order without vlUser.
  const std::vector<TLanguage*>& Languages() const { return languages_; }
  // The first language with that ident, or null (always null for vlUser).
  TLanguage* LanguageByIdent(TVtrlLanguage ident) const;
  // The language of the user's account (the machine's user language id through
  // MapLanguageId), or null when that cannot be found out.
  TLanguage* UserLanguage() const;

  TVtrlLanguage TranslateIntoLanguage() const { return translateInto_; }
  // Stores the value and calls OnLanguageChange, also when the value does not change. Nothing is
  // re-translated by the translator itself.
  void SetTranslateIntoLanguage(TVtrlLanguage value);

  // result := text; then, when the source language has a string entry equal to the text (case
  // ignored) and the target language an entry with the same GLID, result := that entry's text.
  // vlUser as source or target stands for UserLanguage. Never raises; memos take no part.
  void TranslateString(TVtrlLanguage source, std::string_view text, std::string& result) const;

  // Fired with the translator on every assignment of TranslateIntoLanguage.
  std::function<void(TObject* sender)> OnLanguageChange;

  TLanguage* lgChineseSimplified() const { return languages_[vlChineseSimplified]; }
  TLanguage* lgChineseTraditional() const { return languages_[vlChineseTraditional]; }
  TLanguage* lgCzech() const { return languages_[vlCzech]; }
  TLanguage* lgDanish() const { return languages_[vlDanish]; }
  TLanguage* lgDutch() const { return languages_[vlDutch]; }
  TLanguage* lgEnglish() const { return languages_[vlEnglish]; }
  TLanguage* lgFrench() const { return languages_[vlFrench]; }
  TLanguage* lgGerman() const { return languages_[vlGerman]; }
  TLanguage* lgGreek() const { return languages_[vlGreek]; }
  TLanguage* lgHebrew() const { return languages_[vlHebrew]; }
  TLanguage* lgItalian() const { return languages_[vlItalian]; }
  TLanguage* lgJapanese() const { return languages_[vlJapanese]; }
  TLanguage* lgKorean() const { return languages_[vlKorean]; }
  TLanguage* lgNorwegianBokmal() const { return languages_[vlNorwegianBokmal]; }
  TLanguage* lgNorwegianNynorsk() const { return languages_[vlNorwegianNynorsk]; }
  TLanguage* lgPolish() const { return languages_[vlPolish]; }
  TLanguage* lgPortugese() const { return languages_[vlPortugese]; }
  TLanguage* lgRussian() const { return languages_[vlRussian]; }
  TLanguage* lgSpanish() const { return languages_[vlSpanish]; }
  TLanguage* lgSwedish() const { return languages_[vlSwedish]; }
  // Languages() has no slot for vlUser, so Vietnamese sits one place lower than its ordinal.
  TLanguage* lgVietnamese() const { return languages_[vlVietnamese - 1]; }

  void DeclareProperties(TPropertyList& list) override;

 private:
  TLanguage* Resolve(TVtrlLanguage ident) const;

  std::vector<TLanguage*> languages_;
  std::vector<std::unique_ptr<TLanguage>> owned_;
  TVtrlLanguage translateInto_ = vlUser;
};

// ---- Loading shipped languages ----------------------------------------------------------------
//
// A language's text can come from its file (LanguageFileName) in a folder, or from the running
// module's resource named by ResourceName: a bitmap-type resource whose data is the language
// file's text as is. Each load replaces the language's lines and parses them once. The shipped
// files (vtriEnglish.txt, vtriGerman.txt, vtriFrench.txt) live in src/i18n/lang/.

// Loads `folder`\LanguageFileName (a Windows path; a trailing backslash is optional). Raises
// EFOpenError when the file cannot be opened (the language keeps its lines and entries) and the
// parser's Exception for a damaged file (the language then has the file's lines and no entries).
void LoadLanguageFromFolder(TLanguage& language, std::string_view folder);

// Loads the language from the module resource named by its ResourceName. False, with the
// language unchanged, when the module has no such resource; a damaged text raises as above.
bool LoadLanguageFromResource(TLanguage& language);

// Loads every language of the translator whose file exists in `folder`, or whose resource the
// module has; answers how many were loaded. A damaged one raises and stops the loop.
int32_t LoadLanguagesFromFolder(TTranslator& translator, std::string_view folder);
int32_t LoadLanguagesFromResources(TTranslator& translator);

// The translator the install component made at design time, or none.
extern TTranslator* DesignTimeTranslator;

// The language of a Windows language identifier: primary language in the low 10 bits,
// sub-language in the high 6. Unknown primary languages map to vlEnglish. A Norwegian
// identifier whose sub-language is neither 1 (Bokmal) nor 2 (Nynorsk) maps to
// vlNorwegianBokmal, the written standard that Windows also takes as Norwegian's default.
TVtrlLanguage MapLanguageId(uint16_t languageId);

}  // namespace vantrell
