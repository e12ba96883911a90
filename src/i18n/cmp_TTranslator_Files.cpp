/*
 * Fills the line lists of a translator's languages, either from files in a folder or from module
 * resources. The bulk loaders walk Languages() and return how many languages were loaded.
 */
#include "framework/Strings.h"
#include "i18n/cmp_TTranslator.h"
#include "platform/FileUtils.h"
#include "platform/Resources.h"

namespace vantrell {

namespace {

std::string LanguagePath(const TLanguage& language, std::string_view folder) {
  std::string path(folder);
  // An empty folder gets no backslash, which leaves the bare file name.
  if (!path.empty() && path.back() != '\\') path.push_back('\\');
  return path + language.LanguageFileName();
}

}  // namespace

void LoadLanguageFromFolder(TLanguage& language, std::string_view folder) {
  language.Strings()->LoadFromFile(LanguagePath(language, folder));
}

bool LoadLanguageFromResource(TLanguage& language) {
  std::string text;
  // Returning before SetStrings leaves the language's current lines untouched.
  if (language.ResourceName().empty() ||
      !platform::LoadModuleResource(platform::ResourceType::Bitmap, language.ResourceName(), text))
    return false;
  TStringList lines;
  lines.SetText(text);
  language.SetStrings(&lines);
  return true;
}

int32_t LoadLanguagesFromFolder(TTranslator& translator, std::string_view folder) {
  int32_t loaded = 0;
  for (TLanguage* language : translator.Languages()) {
    // A missing file is skipped uncounted, but an exception from loading or parsing ends the loop.
    if (!platform::FileExists(LanguagePath(*language, folder))) continue;
    LoadLanguageFromFolder(*language, folder);
    ++loaded;
  }
  return loaded;
}

int32_t LoadLanguagesFromResources(TTranslator& translator) {
  int32_t loaded = 0;
  for (TLanguage* language : translator.Languages())
    if (LoadLanguageFromResource(*language)) ++loaded;
  return loaded;
}

}  // namespace vantrell
