// Fuzz target for the string and path helpers that take texts from stored forms and the command
// line: the fields of a split join back to the text, a cleaned segment holds none of the bytes a
// path segment cannot carry, the trailing-backslash pair undo each other, and a command line's
// arguments quoted again split back to themselves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"
#include "system/routines_Strings.h"

using namespace vantrell;

namespace {

void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how long the delimiter is; the rest is delimiter then text.
  const size_t delimLength = std::min<size_t>(data[0] % 4, size - 1);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view delim = rest.substr(0, delimLength);
  const std::string_view text = rest.substr(delimLength);

  std::vector<std::string> fields;
  SplitToList(text, delim, fields);
  if (!delim.empty()) {
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) joined += (i ? std::string(delim) : "") + fields[i];
    if (text.size() >= delim.size() && text.substr(text.size() - delim.size()) == delim &&
        joined.size() < text.size())
      joined += delim;
    if (joined != text) Fail("split does not join back", text);
    for (int n = 1; n <= static_cast<int>(fields.size()) && n <= 16; ++n) {
      const std::string field = NthField(text, n, delim);
      if (field.compare(0, fields[n - 1].size(), fields[n - 1]) != 0)
        Fail("field does not start as the split's", text);
    }
  } else if (fields.size() != (text.empty() ? 0u : 1u) || (!text.empty() && fields[0] != text)) {
    Fail("empty delimiter does not give the whole text", text);
  }
  NthField(text, -1, delim);
  NthField(text, 0x7fffffff, delim);

  const std::string clean = CleanPathSegment(text);
  if (clean.find_first_of("/\"*:;<>?\\|") != std::string::npos) Fail("segment not clean", text);

  const std::string with = IncludeTrailingBackslash(text);
  if (!text.empty() && (with.empty() || with.back() != '\\')) Fail("no trailing backslash", text);
  if (!text.empty() && text.back() != '\\' && ExcludeTrailingBackslash(with) != text)
    Fail("trailing backslash not undone", text);
  TextAfterColon(text);

  // Command lines come from the registry and from batch files: the arguments carry no quote and
  // no zero byte, and each argument quoted on its own splits back to the same list.
  const std::vector<std::string> args = platform::SplitCommandLine(text);
  std::string requoted;
  for (const std::string& arg : args) {
    if (arg.find('"') != std::string::npos || arg.find('\0') != std::string::npos)
      Fail("argument keeps a quote or a zero byte", text);
    requoted += (requoted.empty() ? "\"" : " \"") + arg + "\"";
  }
  if (platform::SplitCommandLine(requoted) != args) Fail("quoted arguments split differently", text);
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back("\x01;a;b;;c;");
  seeds.push_back("\x02::C:\\Program Files::x");
  seeds.push_back("\x03<|>name<|><|>");
  seeds.push_back(std::string("\x00", 1) + "Demo/App: \"v2\" *beta*?");
  seeds.push_back(std::string("\x00", 1) + "\"C:\\Program Files\\a.exe\" /x \"\" a\"b c\"d\te");
}
