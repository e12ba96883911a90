// Languages: the parsed entries of a language file and the line list that keeps them current.
//
// Invariant: a language's entries are those of the last successful Parse of its Strings, with
// the line indexes of string entries shifted for every line deleted since; after a failed Parse
// there are none. Parse runs only while AutoParse is on; the bulk operations of the line list
// (Assign, LoadFromFile) switch it off for their duration so that they parse once.
#include <algorithm>

#include "framework/FrameworkErrors.h"
#include "i18n/LanguageFile.h"
#include "i18n/cmp_TTranslator.h"

namespace vantrell {

TLanguageString::TLanguageString(TLanguage* language, int32_t glid, int32_t lineIndex,
                                 std::string_view text)
    : TLanguageElement(language, glid, lineIndex),
      text_(text.substr(0, std::min(text.size(), kMaxLanguageText))) {}

TLanguageMemo::TLanguageMemo(TLanguage* language, int32_t glid, int32_t lineIndex,
                             const std::vector<std::string>& lines)
    : TLanguageElement(language, glid, lineIndex), lines_(std::make_unique<TStringList>()) {
  for (const std::string& line : lines) lines_->Add(line);
}

// ---- TLangFormatStrings ----------------------------------------------------------------------

void TLangFormatStrings::Reparse() {
  if (language_ && language_->AutoParse()) language_->Parse();
}

template <class Op>
void TLangFormatStrings::Bulk(Op op) {
  if (!language_) {
    op();
    return;
  }
  language_->SetAutoParse(false);
  try {
    op();
  } catch (...) {
    language_->SetAutoParse(true);
    throw;
  }
  language_->SetAutoParse(true);
  language_->Parse();
}

int32_t TLangFormatStrings::Add(const std::string& s) {
  const int32_t index = TStringList::Add(s);
  Reparse();
  return index;
}

int32_t TLangFormatStrings::AddObject(const std::string& s, TObject* object) {
  const int32_t index = TStringList::AddObject(s, object);
  Reparse();
  return index;
}

void TLangFormatStrings::AddStrings(const TStrings* strings) {
  TStringList::AddStrings(strings);
  Reparse();
}

void TLangFormatStrings::Clear() {
  TStringList::Clear();
  Reparse();
}

void TLangFormatStrings::Insert(int32_t index, const std::string& s) {
  TStringList::Insert(index, s);
  Reparse();
}

void TLangFormatStrings::InsertObject(int32_t index, const std::string& s, TObject* object) {
  TStringList::InsertObject(index, s, object);
  Reparse();
}

void TLangFormatStrings::Delete(int32_t index) {
  TStringList::Delete(index);
  if (language_) language_->ShiftLinesAfterDelete(index);
}

void TLangFormatStrings::Move(int32_t cur, int32_t newIndex) {
  TStringList::Move(cur, newIndex);
  Reparse();
}

void TLangFormatStrings::Assign(const TPersistent* source) {
  Bulk([&] { TStringList::Assign(source); });
}

void TLangFormatStrings::LoadFromFile(const std::string& fileName) {
  Bulk([&] { TStringList::LoadFromFile(fileName); });
}

void TLangFormatStrings::LoadFromStream(TStream& stream) {
  TStringList::LoadFromStream(stream);
  Reparse();
}

// Replacing the whole text is one change: parsing once afterwards gives the entries that a parse
// per line would end with, without leaving the list half filled when a line is bad.
void TLangFormatStrings::SetText(const std::string& text) {
  TStringList::SetText(text);
  Reparse();
}

// ---- TLanguage -------------------------------------------------------------------------------

TLanguage::TLanguage(TTranslator* translator, TVtrlLanguage ident, std::string languageFileName,
                     std::string resourceName)
    : translator_(translator),
      resourceName_(std::move(resourceName)),
      languageFileName_(std::move(languageFileName)),
      font_(std::make_unique<TFont>()),
      ident_(ident),
      strings_(std::make_unique<TLangFormatStrings>(this)) {}

TLanguage::~TLanguage() {
  // The lines go first, so that nothing they do while going away reaches a half-destroyed
  // language.
  autoParse_ = false;
  strings_.reset();
  ClearEntries();
}

void TLanguage::ClearEntries() {
  stringEntries_.clear();
  memoEntries_.clear();
}

void TLanguage::Parse() {
  if (!autoParse_) return;
  ClearEntries();
  try {
    const TLangFormatStrings* lines = strings_.get();
    TParsedLanguage parsed = ParseLanguageLines(
        lines->Count(), [lines](int32_t index) { return lines->Get(index); });
    stringEntries_.reserve(parsed.strings.size());
    for (const TParsedLanguageString& s : parsed.strings)
      stringEntries_.push_back(std::make_unique<TLanguageString>(this, s.glid, s.lineIndex, s.text));
    memoEntries_.reserve(parsed.memos.size());
    for (const TParsedLanguageMemo& m : parsed.memos)
      memoEntries_.push_back(std::make_unique<TLanguageMemo>(this, m.glid, m.lineIndex, m.lines));
  } catch (...) {
    ClearEntries();
    throw;
  }
}

void TLanguage::ShiftLinesAfterDelete(int32_t index) {
  for (const auto& entry : stringEntries_)
    if (entry->LineIndex() > index) entry->SetLineIndex(entry->LineIndex() - 1);
}

TLanguageString* TLanguage::FindByGLID(int32_t glid) const {
  for (const auto& entry : stringEntries_)
    if (entry->GLID() == glid) return entry.get();
  return nullptr;
}

TLanguageString* TLanguage::FindByText(std::string_view text) const {
  for (const auto& entry : stringEntries_)
    if (AnsiSameText(entry->Text(), text)) return entry.get();
  return nullptr;
}

TLanguageString* TLanguage::StringEntries(int32_t index) const {
  if (index < 0 || index >= StringEntryCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  return stringEntries_[static_cast<size_t>(index)].get();
}

TLanguageMemo* TLanguage::MemoEntries(int32_t index) const {
  if (index < 0 || index >= MemoEntryCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  return memoEntries_[static_cast<size_t>(index)].get();
}

void TLanguage::DeclareProperties(TPropertyList& list) {
  TPersistent::DeclareProperties(list);
  auto p = Publish(this, list);
  p.Object("Font", &TLanguage::Font);
  p.Boolean("FontOverride", &TLanguage::FontOverride, &TLanguage::SetFontOverride, false);
  // Read by assigning the stored lines into Strings: one parse.
  p.Strings("Strings", &TLanguage::Strings);
}

}  // namespace vantrell
