// The archive engine reading an archive spread over several disk files, on a confined machine:
// the input is the overwrite rule, which targets exist already, and the disk files (files.1,
// files.2, ...). Every member is extracted under its stored name below the target folder, as
// `vantrell-archive extract` does, deciding against the files already there. Whatever the input,
// the engine ends with its error or a result, and nothing outside the target folder changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzConfinement.h"
#include "archive/ArchiveTree.h"
#include "archive/cmp_TVtrlCompress.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "platform/Paths.h"

extern const long VantrellFuzzRuns = 1500;

namespace {

using namespace vantrell;
namespace fs = std::filesystem;

const char kNextDisk[] = "\n--next disk--\n";
constexpr size_t kMaxDisks = 4;

fuzzing::ConfinedMachine& Confined() {
  static fuzzing::ConfinedMachine machine("[Capacity]\nA=1200\n");
  return machine;
}

// The top-level entries of C:, which only the target folder may add to.
std::set<std::string> DriveEntries() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(Confined().Machine().HostPath("C:\\")))
    names.insert(e.path().filename().string());
  return names;
}

const std::set<std::string>& EntriesBefore() {
  static const std::set<std::string> entries = DriveEntries();
  return entries;
}

// Through the machine's file API, so that a name the machine refuses is simply not written.
void WriteThrough(const std::string& path, const std::string& bytes) {
  platform::ForceDirectories(platform::ExtractFilePath(path));
  platform::UniqueHandle h(
      platform::CreateFile(path, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS));
  platform::DWORD written = 0;
  if (h && !bytes.empty())
    platform::WriteFile(h.Get(), bytes.data(), static_cast<platform::DWORD>(bytes.size()),
                        &written);
}

void RemoveHostTree(const std::string& windowsPath) {
  std::string host;
  std::error_code ec;
  if (platform::ResolvePath(windowsPath, &host)) fs::remove_all(host, ec);
}

}  // namespace

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  vantrell::testing::ScratchMachine& m = Confined().Machine();
  std::string noise(2500, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + (i >> 3));
  m.WriteFile("C:\\seed\\text.txt", std::string(3000, 'a') + "tail of the text");
  m.WriteFile("C:\\seed\\sub\\noise.bin", noise);
  m.WriteFile("C:\\seed\\sub\\deep\\same.txt", "below");
  m.WriteFile("C:\\seed\\same.txt", "above");
  m.WriteFile("C:\\up.txt", "climbs out of the folder it was added from");
  // Names relative to the folder, as a folder added by the archive tool stores them.
  platform::SetCurrentDirectory("C:\\seed");
  TVtrlCompress writer(nullptr);
  writer.SetCompressedFile("C:\\seed\\all.1");
  writer.SetFilesToProcess(
      {"text.txt", "sub\\noise.bin", "sub\\deep\\same.txt", "same.txt", "..\\up.txt"});
  writer.Compress(false, 7);
  platform::SetCurrentDirectory("C:\\");
  // Spread over floppies of 1,200 bytes.
  platform::Machine& machine = platform::CurrentMachine();
  machine.InsertDisk(1);
  TVtrlCompress copier(nullptr);
  copier.SetCompressedFile("C:\\seed\\all.1");
  copier.OnNewDisk = [&](TVtrlCompress*, int32_t n, std::string&) { machine.InsertDisk(n); };
  copier.CopyToDisks("A:\\", "files.1");
  std::string disks;
  for (int n = 1;; ++n) {
    const fs::path disk = fs::path(m.Directory()) / "floppy" / ("disk" + std::to_string(n)) /
                          ("files." + std::to_string(n));
    if (!fs::exists(disk)) break;
    if (n > 1) disks += kNextDisk;
    std::ifstream in(disk, std::ios::binary);
    disks += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  machine.InsertDisk(1);
  for (const char* head : {"\x00\x00", "\x01\x0f", "\x02\x07", "\x03\x83", "\x04\x01", "\x05\x8f"})
    seeds.push_back(std::string(head, 2) + disks);
  EntriesBefore();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::ConfinedMachine& confined = Confined();
  EntriesBefore();
  if (size < 2) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  static const TOverwriteType rules[] = {TOverwriteType::owAlways,      TOverwriteType::owNever,
                                         TOverwriteType::owVersion,     TOverwriteType::owDate,
                                         TOverwriteType::owVersionDate, TOverwriteType::owAsk};
  const TOverwriteType rule = rules[static_cast<uint8_t>(input[0]) % 6];
  const uint8_t flags = static_cast<uint8_t>(input[1]);
  platform::CreateDirectory("C:\\DISKS");
  size_t at = 2;
  for (size_t n = 1; n <= kMaxDisks && at <= input.size(); ++n) {
    const size_t end = std::min(input.find(kNextDisk, at), input.size());
    WriteThrough("C:\\DISKS\\files." + std::to_string(n), input.substr(at, end - at));
    at = end + sizeof kNextDisk - 1;
  }

  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\DISKS\\files.1");
  engine.SetExtractDirectory("C:\\OUT");
  engine.SetOverwrite(rule);
  try {
    engine.LoadHeaders();
    // Targets already there, for the overwrite decision to weigh.
    for (int32_t i = 0; i < engine.Headers().Count() && i < 4; ++i)
      if (flags & (1u << i))
        WriteThrough(
            "C:\\OUT\\" + archive_tree::TreeTarget(engine.Headers().GetFileHeaders(i).FileName),
            "an older file");
    std::vector<int32_t> all(static_cast<size_t>(engine.Headers().Count()));
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    archive_tree::FollowTree(engine, "C:\\OUT");
    engine.OnReplace = [flags](TVtrlCompress* e, const TlzhFileStats&) {
      if (flags & 0x80) e->SetSkipFile(true);
    };
    engine.ExtractMembersAt(all);
  } catch (const Exception&) {
  }
  confined.Check();
  std::set<std::string> after = DriveEntries();
  after.erase("OUT");
  after.erase("DISKS");
  if (after != EntriesBefore()) {
    std::fprintf(stderr, "the extraction wrote outside its target folder on C:\n");
    std::abort();
  }
  RemoveHostTree("C:\\OUT");
  RemoveHostTree("C:\\DISKS");
  return 0;
}
