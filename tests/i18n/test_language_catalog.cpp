// The shipped language files against the code: every translatable message the library raises
// (the English text written in an IE constructor or passed to TranslateText) must have an entry
// in the English file, and every translation must keep the placeholders of its English text.
// The sources are scanned, so a message added anywhere in src/ later is caught here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "i18n/LanguageFile.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = VANTRELL_SOURCE_DIR;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<int32_t, std::string> LoadLanguage(const std::string& name) {
  const std::vector<std::string> lines = SplitLanguageText(ReadFile(kSource / "src/i18n/lang" / name));
  EXPECT_FALSE(lines.empty()) << name;
  const TParsedLanguage parsed = ParseLanguageLines(
      static_cast<int32_t>(lines.size()), [&](int32_t i) -> const std::string& { return lines[i]; });
  std::map<int32_t, std::string> entries;
  for (const auto& s : parsed.strings)
    EXPECT_TRUE(entries.emplace(s.glid, s.text).second) << name << ": GLID " << s.glid << " twice";
  return entries;
}

// Reads the C++ string literal starting at `at` (on the opening quote); appends its bytes.
bool ReadLiteral(const std::string& code, size_t& at, std::string& out) {
  if (at >= code.size() || code[at] != '"') return false;
  for (++at; at < code.size(); ++at) {
    const char c = code[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++at >= code.size()) return false;
    switch (const char e = code[at]) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'x': {
        int value = 0;
        while (at + 1 < code.size() && std::isxdigit(static_cast<unsigned char>(code[at + 1])))
          value = value * 16 + std::stoi(std::string(1, code[++at]), nullptr, 16);
        out.push_back(static_cast<char>(value));
        break;
      }
      default: out.push_back(e);  // \\ \" \' \?
    }
  }
  return false;
}

void SkipBlanksAndComments(const std::string& code, size_t& at) {
  for (;;) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    if (code.compare(at, 2, "//") == 0) {
      at = code.find('\n', at);
      if (at == std::string::npos) at = code.size();
    } else if (code.compare(at, 2, "/*") == 0) {
      at = code.find("*/", at);
      at = at == std::string::npos ? code.size() : at + 2;
    } else {
      return;
    }
  }
}

// The code with its comments blanked out (line breaks kept), so that a call quoted in a comment
// is not taken for one.
std::string StripComments(const std::string& code) {
  std::string out = code;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i];
      for (++i; i < out.size() && out[i] != quote && out[i] != '\n'; ++i)
        if (out[i] == '\\') ++i;
    } else if (out.compare(i, 2, "//") == 0) {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      const size_t end = std::min(out.find("*/", i + 2), out.size() - 2) + 2;
      for (; i < end; ++i)
        if (out[i] != '\n') out[i] = ' ';
      --i;
    }
  }
  return out;
}

// Names of constants that other files may use: kName or NAME.
bool IsConstantName(const std::string& name) {
  if (name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1])))
    return true;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
  });
}

struct Message {
  std::string text;
  std::string where;
};

// Reads adjacent string literals at `at` as one text; false when there is none.
bool ReadLiterals(const std::string& code, size_t& at, std::string& text) {
  SkipBlanksAndComments(code, at);
  bool any = false;
  while (at < code.size() && code[at] == '"') {
    if (!ReadLiteral(code, at, text)) break;
    any = true;
    SkipBlanksAndComments(code, at);
  }
  return any;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls `visit(name, after)` for every identifier outside string and character literals, `after`
// being the position just past it.
template <class Visit>
void ForEachIdentifier(const std::string& code, Visit visit) {
  for (size_t i = 0; i < code.size();) {
    const char c = code[i];
    if (c == '"' || c == '\'') {
      for (++i; i < code.size() && code[i] != c && code[i] != '\n'; ++i)
        if (code[i] == '\\') ++i;
      ++i;
    } else if (IsIdentChar(c)) {
      size_t end = i;
      while (end < code.size() && IsIdentChar(code[end])) ++end;
      if (!std::isdigit(static_cast<unsigned char>(c))) visit(std::string_view(code).substr(i, end - i), end);
      i = end;
    } else {
      ++i;
    }
  }
}

// Named texts: `kName[] = "..."`, `*kName = "..."`, `kName = "..."`, `kName{"..."}`.
std::map<std::string, std::string> NamedTexts(const std::string& code) {
  std::map<std::string, std::string> names;
  ForEachIdentifier(code, [&](std::string_view name, size_t at) {
    SkipBlanksAndComments(code, at);
    if (code.compare(at, 1, "[") == 0) {
      ++at;
      SkipBlanksAndComments(code, at);
      if (code.compare(at, 1, "]") != 0) return;
      ++at;
      SkipBlanksAndComments(code, at);
    }
    if (at >= code.size() || (code[at] != '=' && code[at] != '{')) return;
    if (code.compare(at, 2, "==") == 0) return;
    ++at;
    std::string text;
    if (ReadLiterals(code, at, text)) names.emplace(std::string(name), text);
  });
  return names;
}

bool IsTranslatingCall(std::string_view name) {
  if (name == "TranslateText" || name == "IException") return true;
  return name.size() > 2 && name.substr(0, 2) == "IE" && std::isalpha(static_cast<unsigned char>(name[2]));
}

// Every message given to an IE class's constructor, IException's, or TranslateText: as literals
// or through a name defined as a literal in the same file or another one of src/.
std::vector<Message> ScanTranslatableMessages() {
  std::vector<std::pair<fs::path, std::string>> files;
  std::map<std::string, std::string> globalNames;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    files.emplace_back(entry.path(), StripComments(ReadFile(entry.path())));
    for (auto& [name, text] : NamedTexts(files.back().second))
      if (IsConstantName(name)) globalNames.emplace(name, text);
  }
  std::vector<Message> messages;
  for (const auto& file : files) {
    // Named, not a structured binding: the lambda below captures it.
    const auto& path = file.first;
    const std::string& code = file.second;
    const std::map<std::string, std::string> localNames = NamedTexts(code);
    ForEachIdentifier(code, [&](std::string_view call, size_t at) {
      if (!IsTranslatingCall(call)) return;
      const size_t callAt = at - call.size();
      SkipBlanksAndComments(code, at);
      if (at >= code.size() || (code[at] != '(' && code[at] != '{')) return;
      ++at;
      std::string text;
      if (!ReadLiterals(code, at, text)) {
        size_t end = at;
        while (end < code.size() && IsIdentChar(code[end])) ++end;
        const std::string name = code.substr(at, end - at);
        SkipBlanksAndComments(code, end);
        if (name.empty() || end >= code.size() || std::string(",)}").find(code[end]) == std::string::npos)
          return;
        if (auto local = localNames.find(name); local != localNames.end())
          text = local->second;
        else if (auto global = globalNames.find(name); global != globalNames.end())
          text = global->second;
        else
          return;  // a text made at run time
      }
      const auto line = 1 + std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(callAt), '\n');
      messages.push_back({text, fs::relative(path, kSource).string() + ":" + std::to_string(line)});
    });
  }
  return messages;
}

std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex kPlaceholder(R"(%-?\d*(\.\d+)?[a-zA-Z%])");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

TEST(LanguageCatalog, EveryTranslatableMessageHasAnEnglishEntry) {
  const std::map<int32_t, std::string> english = LoadLanguage("vtriEnglish.txt");
  const std::vector<Message> messages = ScanTranslatableMessages();
  // The scan must see the library's own messages, or it proves nothing.
  ASSERT_GE(messages.size(), 3u);
  for (const Message& m : messages) {
    // A text the file format cannot hold is never translated; it stays English by design.
    if (m.text.size() > kMaxLanguageText || m.text.find(';') != std::string::npos) continue;
    if (m.text.empty() || m.text.find_first_not_of(" \t%sd") == std::string::npos) continue;
    bool found = false;
    for (const auto& [glid, text] : english) found = found || text == m.text;
    EXPECT_TRUE(found) << m.where << ": \"" << m.text << "\" is missing from vtriEnglish.txt";
  }
}

TEST(LanguageCatalog, TranslationsKeepGlidsAndPlaceholders) {
  const std::map<int32_t, std::string> english = LoadLanguage("vtriEnglish.txt");
  std::set<std::string> seen;
  for (const auto& [glid, text] : english) {
    std::string folded = text;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lookups take the first entry equal to a text, so a second one would never be used.
    EXPECT_TRUE(seen.insert(folded).second) << "English text twice: " << text;
  }
  for (const char* name : {"vtriGerman.txt", "vtriFrench.txt"}) {
    const std::map<int32_t, std::string> translated = LoadLanguage(name);
    EXPECT_EQ(translated.size(), english.size()) << name;
    for (const auto& [glid, text] : english) {
      const auto it = translated.find(glid);
      if (it == translated.end()) {
        ADD_FAILURE() << name << ": GLID " << glid << " missing (" << text << ")";
        continue;
      }
      EXPECT_EQ(Placeholders(it->second), Placeholders(text))
          << name << ": GLID " << glid << " \"" << it->second << "\"";
      EXPECT_LE(it->second.size(), kMaxLanguageText) << name << ": GLID " << glid;
      EXPECT_NE(it->second, text) << name << ": GLID " << glid << " is not translated";
    }
    for (const auto& [glid, text] : translated)
      EXPECT_TRUE(english.count(glid)) << name << ": GLID " << glid << " has no English entry";
  }
}

}  // namespace
}  // namespace vantrell
