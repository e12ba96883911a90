// The loader's whole extraction, as setup.exe runs it, on a confined machine: the input is
// setup.exe (and, for the separate-files layout, setup.1 beside it); the trailer is read, the
// presetup archive opened, the temporary folder reserved, and every member written under its
// stored file name with its date. Whatever the input, the run ends with the loader's error or the
// installation executable's path inside the temporary folder, and no file outside the machine's
// temporary directory is touched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzConfinement.h"
#include "framework/Exception.h"
#include "loader/PresetupExtraction.h"
#include "loader/PresetupTestArchive.h"

extern const long VantrellFuzzRuns = 1500;

namespace {

using namespace vantrell;

fuzzing::ConfinedMachine& Confined() {
  static fuzzing::ConfinedMachine machine;  // one for the run, removed at its end
  return machine;
}

const char kExe[] = "C:\\CD\\setup.exe";
const char kKept[] = "C:\\KEEP\\install.exe";  // on the machine, but named by no member's folder

void Run() {
  const TSelfExtractInfo trailer = ReadSelfExtractTrailer(kExe);
  PresetupArchive archive = OpenPresetupArchive(trailer, kExe);
  const TempFolder temp = CreateTempFolder();
  CheckFreeSpace(temp.folder);
  const auto headers = ReadPresetupHeaders(archive);
  LoaderProgress progress;
  const std::string installer = ExtractPresetupFiles(archive, temp.folder, headers, progress);
  if (installer.rfind("C:\\WINDOWS\\TEMP\\", 0) != 0) {
    std::fprintf(stderr, "installer outside the temporary directory: %s\n", installer.c_str());
    std::abort();
  }
}

}  // namespace

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  using testing_loader::BuildArchive;
  using testing_loader::SampleBytes;
  using testing_loader::WithTrailer;
  const std::string two = BuildArchive(
      {{"C:\\SRC\\install.exe", SampleBytes(5000)}, {"C:\\SRC\\readme.txt", "hello", 1.5}});
  // Stored names that try to leave the folder: the loader keeps only the file-name part.
  const std::string climbing = BuildArchive({{"..\\..\\..\\install.exe", "x"},
                                             {"\\\\..\\..\\outside.txt", "y"},
                                             {"C:\\KEEP\\install.exe", "z"},
                                             {"..", "dots"},
                                             {"", "nameless"}});
  seeds.push_back(WithTrailer("MZloader", two, true));
  seeds.push_back(WithTrailer("MZloader", climbing, true));
  seeds.push_back(two);  // separate files: setup.1 is the input itself
  seeds.push_back(climbing);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::ConfinedMachine& confined = Confined();
  vantrell::testing::ScratchMachine& m = confined.Machine();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  m.WriteFile(kExe, bytes);
  m.WriteFile("C:\\CD\\setup.1", bytes);
  m.WriteFile(kKept, "kept");
  try {
    Run();
  } catch (const Exception&) {
  }
  confined.Check();
  if (m.ReadFile(kKept) != "kept" || m.ReadFile(kExe) != bytes) {
    std::fprintf(stderr, "the run wrote over a file outside its temporary folder\n");
    std::abort();
  }
  // The next input starts with an empty temporary directory.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(m.HostPath("C:\\WINDOWS\\TEMP"), ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
