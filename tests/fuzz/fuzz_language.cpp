// Fuzz target for the language file parser: any bytes, split into lines as a language file is
// read, must parse or fail with the framework's Exception; nothing else may escape, and every
// entry must point at a line that exists.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/Exception.h"
#include "framework/Strings.h"
#include "i18n/LanguageFile.h"
#include "i18n/cmp_TTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = vantrell::SplitLanguageText(text);
  const auto count = static_cast<int32_t>(lines.size());
  try {
    const vantrell::TParsedLanguage parsed = vantrell::ParseLanguageLines(
        count, [&](int32_t i) -> const std::string& { return lines.at(i); });
    for (const auto& s : parsed.strings) {
      if (s.lineIndex < 0 || s.lineIndex >= count || s.text.find(';') != std::string::npos)
        std::abort();
    }
    for (const auto& m : parsed.memos) {
      if (m.lineIndex < 0 || m.lineIndex >= count) std::abort();
    }
  } catch (const vantrell::Exception&) {
  }

  // The same bytes through a language's line list: a failed parse leaves no entries, a good one
  // entries on existing lines, and a lookup afterwards never fails.
  vantrell::TLanguage language(nullptr, vantrell::vlEnglish, "vtriEnglish.txt", "BM_LANG_ENGLISH");
  bool failed = false;
  try {
    language.Strings()->SetText(text);
  } catch (const vantrell::Exception&) {
    failed = true;
  }
  if (failed && (language.StringEntryCount() != 0 || language.MemoEntryCount() != 0)) std::abort();
  for (int32_t i = 0; i < language.StringEntryCount(); ++i) {
    const auto* entry = language.StringEntries(i);
    if (entry->LineIndex() >= language.Strings()->Count() ||
        entry->Text().size() > vantrell::kMaxLanguageText)
      std::abort();
  }
  if (language.StringEntryCount() > 0) {
    const std::string first = language.StringEntries(0)->Text();
    if (!language.FindByText(first)) std::abort();
    language.Strings()->Delete(0);
  }
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back("* comment\r\n12;Hello\r\n13; world\r\n#20;\r\nfirst\r\n* c\r\n\r\nsecond\r\n#\r\n");
  seeds.push_back("1;a;b\n#2\nx\n#\n#3\nopen memo\n");
  seeds.push_back("abc;x\n");
  seeds.push_back("#\n");
  seeds.push_back(std::string(400, 'x') + "\n5;" + std::string(300, 'y') + "\n");
}
