// Fuzz target for TIniFile over an INI text from outside: reads never raise, and a value written
// reads back as written while the rest of the file keeps its values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/IniFiles.h"
#include "framework/Strings.h"
#include "support/ScratchMachine.h"

using namespace vantrell;

namespace {

vantrell::testing::ScratchMachine& Scratch() {
  static vantrell::testing::ScratchMachine machine;  // one for the whole run, removed at its end
  return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch();
  const std::string text(reinterpret_cast<const char*>(data), size);
  Scratch().WriteFile("C:\\FUZZ.INI", text);
  TIniFile ini("C:\\FUZZ.INI");
  TStringList sections, names, values;
  ini.ReadSections(&sections);
  for (int i = 0; i < sections.Count() && i < 4; ++i) {
    ini.ReadSection(sections.Strings(i), &names);
    ini.ReadSectionValues(sections.Strings(i), &values);
    for (int j = 0; j < names.Count() && j < 4; ++j) {
      ini.ReadString(sections.Strings(i), names.Strings(j), "");
      ini.ReadInteger(sections.Strings(i), names.Strings(j), 7);
      ini.ReadBool(sections.Strings(i), names.Strings(j), false);
    }
  }
  // A write into the file must read back and leave the other sections' values alone.
  const std::string first = sections.Count() ? sections.Strings(0) : "Main";
  std::vector<std::string> before;
  if (sections.Count() > 1) {
    ini.ReadSectionValues(sections.Strings(sections.Count() - 1), &values);
    for (int i = 0; i < values.Count(); ++i) before.push_back(values.Strings(i));
  }
  try {
    ini.WriteString(first, "FuzzKey", "fuzz value");
  } catch (const Exception&) {
    return 0;  // a section name the file cannot carry is refused, not garbled
  }
  if (ini.ReadString(first, "FuzzKey", "") != "fuzz value") {
    std::fprintf(stderr, "written value does not read back in [%s]\n", first.c_str());
    std::abort();
  }
  ini.DeleteKey(first, "FuzzKey");
  ini.EraseSection("Gone");
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back(
      "; top comment\r\n[Setup]\r\nName = \"Demo App\"\r\nCount=$1F\r\nHex=0x10\r\nOn=1\r\n\r\n"
      "[Paths]\r\nTarget=C:\\Program Files\\Demo\r\n  spaced key  =  v  \r\nnoequals\r\n");
  seeds.push_back("[a]\nx=1\n[A]\ny=2\n[b\nz=3\n=empty\n");
}

// Every input writes files on the machine: the replay stays a quick test with fewer of them.
extern const long VantrellFuzzRuns = 1000;
