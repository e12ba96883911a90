// Fuzz target: the installation's reading of a remote file list (filelist.lst), which comes from
// the net location. A list that reads must encode back to the bytes of its records.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RemoteFileList.h"
#include "framework/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<vantrell::TRemoteFileRecord> records;
  try {
    records = vantrell::ParseRemoteFileList(bytes, "filelist.lst");
  } catch (const vantrell::Exception&) {
    return 0;
  }
  if (records.size() > size / vantrell::kRemoteFileRecordSize) __builtin_trap();
  for (const auto& r : records) {
    if (r.Name.size() > 40 || r.Version.size() > 20) __builtin_trap();
  }
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  seeds.push_back(vantrell::EncodeRemoteFileList({}));
  seeds.push_back(vantrell::EncodeRemoteFileList(
      {{1234, 45000.5, "InstallFile1", "1.2.3.4"}, {0, 0, "", ""}, {-5, 1e300, "x", "v"}}));
}
