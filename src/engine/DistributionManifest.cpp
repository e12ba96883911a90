/*
 * Records SHA-256 digests of a built distribution as JSON and later compares the files against
 * them. On the build side WriteBuildManifest digests files.1 and the net files, writes the
 * manifest and appends it to setup.1 when that archive exists. On the install side
 * CheckDistribution finds the manifest and compares the main archive before the installation,
 * while CheckFetchedFilesAgainst puts a function into the shared hook CheckFetchedFile, which
 * compares net files as they arrive. Both sides hash through DigestRange, so a range must be
 * counted the same way when it is written and when it is compared.
 */
#include "engine/DistributionManifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "archive/ArchiveLayout.h"
#include "archive/cmp_TVtrlCompress.h"
#include "framework/Classes.h"
#include "framework/Format.h"
#include "framework/Streams.h"
#include "i18n/cmp_TTranslator.h"
#include "framework/FrameworkErrors.h"
#include "loader/SelfExtract.h"
#include "platform/Files.h"
#include "platform/FileUtils.h"
#include "system/DecisionLog.h"
#include "system/cmp_TCustomNetLocation.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

using json = nlohmann::json;

// Written into the manifest and compared on reading, so a changed text makes manifests already
// built count as damaged.
constexpr const char kManifestKind[] = "Vantrell distribution";
// ReadManifest accepts exactly this version, and its error text spells out the 1, so both change
// together.
constexpr int kManifestVersion = 1;
// DigestRange reads 65536 bytes at a time, which keeps memory use the same for archives of any
// length.
constexpr int32_t kBlock = 1 << 16;
// A manifest of 2,000 members is some 300 KB; a file far larger is no manifest of ours.
constexpr int64_t kLargestManifest = 64 << 20;

constexpr size_t kDigestBytes = 32;  // SHA-256

// Writes the high half of each byte first, in lower case: the byte 0xA7 becomes "a7", and 32 bytes
// give 64 characters. Digests are compared as plain strings, so upper case digits in a manifest
// would count as a difference.
std::string Hex(const unsigned char* digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < kDigestBytes; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

// The hashing of one digest; OpenSSL's SHA-256 uses the processor's SHA instructions, several
// times as fast as a portable one, and the whole main archive is hashed before a run installs.
struct DigestContext {
  // The initializer runs before the constructor's body, which is why the body can test the result
  // for null.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(context); }
  DigestContext() {
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
      throw Exception("The hashing library cannot be initialised");
  }
  // A copy would hold the same context, and the second destructor would free it again.
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
};

// SHA-256 of `length` bytes of an open stream from `base`; false when fewer bytes are there.
bool DigestRange(TStream& stream, int64_t base, int64_t length, std::string* digest) {
  DigestContext state;
  std::vector<unsigned char> buffer(kBlock);
  // The position is set here, so callers may have read elsewhere in the stream before. A length of
  // 0 skips the loop and yields the digest of no bytes.
  stream.SetPosition(base);
  while (length > 0) {
    // The last block is cut to what is left: a length of 70000 is asked for as 65536 and then 4464
    // bytes, so nothing after the range enters the digest.
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(length, kBlock));
    const int32_t got = stream.Read(buffer.data(), want);
    // A partial read is accepted and the loop asks for the rest; a read that brings nothing ends
    // it, with the caller's digest left untouched.
    if (got <= 0) return false;
    if (EVP_DigestUpdate(state.context, buffer.data(), static_cast<size_t>(got)) != 1)
      throw Exception("The hashing library failed");
    length -= got;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(state.context, out, &digestLength) != 1 || digestLength != kDigestBytes)
    throw Exception("The hashing library failed");
  *digest = Hex(out);
  return true;
}

// Being noreturn, it lets OpenForReading end in its catch block without returning a value.
[[noreturn]] void CannotRead(const std::string& path, const std::string& why) {
  throw IEInstall(Format("Cannot read the distribution file %s: %s", {path, why}));
}

// Turns the stream's own error into an IEInstall that names the path. The share mode lets other
// programs keep the file open meanwhile.
std::unique_ptr<TFileStream> OpenForReading(const std::string& path) {
  try {
    return std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyNone);
  } catch (const Exception& e) {
    CannotRead(path, e.Message());
  }
}

// For callers to whom a short file is an error. CheckArchive calls DigestRange directly for
// members, because it wants to name the member instead.
std::string ShortDigest(TStream& stream, const std::string& path, int64_t base, int64_t length) {
  std::string digest;
  if (!DigestRange(stream, base, length, &digest)) CannotRead(path, "it is shorter than it should be");
  return digest;
}

// A negative length means up to the end of the file: with a size of 1000 and a base of 200 it
// gives 800. Zero stays zero, and CheckDistribution relies on that difference.
int64_t RangeLength(TStream& stream, int64_t base, int64_t length) {
  return length >= 0 ? length : stream.Size() - base;
}

int64_t ReadFileSize(const std::string& path) { return OpenForReading(path)->Size(); }

}  // namespace

std::string DigestFileRange(const std::string& path, int64_t base, int64_t length) {
  const auto stream = OpenForReading(path);
  return ShortDigest(*stream, path, base, RangeLength(*stream, base, length));
}

// The archive may start inside a larger file, as it does in a self-extracting setup.exe. Members
// are recorded in the order of the header table, and CheckArchive later pairs them by position,
// not by name.
TArchiveDigest DigestArchive(const std::string& path, const std::string& name, int64_t base,
                             int64_t length) {
  const auto stream = OpenForReading(path);
  TArchiveDigest digest;
  digest.name = name;
  digest.size = RangeLength(*stream, base, length);
  // Uses the resolved size, not the length argument, which may be negative.
  digest.sha256 = ShortDigest(*stream, path, base, digest.size);
  TFileHeaders headers;
  headers.LoadFromStream(*stream, base);
  // Members spread over disks have no one range to hash; the build writes single-file archives.
  if (headers.MultiPartition != 0) return digest;
  for (int32_t i = 0; i < headers.Count(); ++i) {
    // Data offsets count from the start of the archive, so base is added to reach the place in the
    // file. A negative compressed size is taken as 0, and CheckArchive must treat it alike.
    const TFileHeader& header = headers.GetFileHeaders(i);
    digest.members.push_back(
        {header.FileName, ShortDigest(*stream, path, base + header.DataOffset,
                                      std::max<int32_t>(header.CompressedSize, 0))});
  }
  return digest;
}

void WriteManifest(const std::string& path, const std::vector<TArchiveDigest>& archives) {
  json list = json::array();
  for (const TArchiveDigest& a : archives) {
    json members = json::array();
    for (const TMemberDigest& m : a.members) members.push_back({{"name", m.name}, {"sha256", m.sha256}});
    json entry = {{"name", a.name}, {"size", a.size}, {"sha256", a.sha256}, {"members", members}};
    // Written for net files alone; ReadManifest takes a missing entry as false.
    if (a.net) entry["net"] = true;
    list.push_back(entry);
  }
  const json manifest = {{"manifest", kManifestKind}, {"version", kManifestVersion}, {"archives", list}};
  // Names are the machine's ANSI texts, not always UTF-8: kept byte for byte.
  const std::string text = manifest.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
  // A failed creation and a short write both end in the same IEInstall. An existing manifest is
  // replaced.
  try {
    TFileStream out(path, fmCreate);
    if (out.Write(text.data(), static_cast<int32_t>(text.size())) != static_cast<int32_t>(text.size()))
      throw EWriteError("short write");
  } catch (const Exception&) {
    throw IEInstall(Format("Cannot write the integrity manifest %s", {path}));
  }
}

std::vector<TArchiveDigest> ReadManifest(const std::string& path) {
  std::string text;
  try {
    TFileStream in(path, fmOpenRead | fmShareDenyNone);
    // A longer file is read up to the limit and no further, which also keeps the size within the
    // int32_t that Read takes.
    text.resize(static_cast<size_t>(std::min<int64_t>(in.Size(), kLargestManifest)));
    if (in.Read(text.data(), static_cast<int32_t>(text.size())) != static_cast<int32_t>(text.size()))
      throw EReadError("short read");
  } catch (const Exception& e) {
    throw IEInstall(Format("Cannot read the integrity manifest %s: %s", {path, e.Message()}));
  }
  // Builds the exception and leaves the throwing to the caller. Thrown inside the try block below
  // it passes through, since that block catches JSON errors alone.
  const auto damaged = [&](const std::string& why) {
    return IEInstall(Format("The integrity manifest %s is damaged: %s", {path, why}));
  };
  std::vector<TArchiveDigest> archives;
  try {
    const json manifest = json::parse(text);
    // The object test comes first because value() raises a type error on other JSON kinds, which
    // would give a less plain message.
    if (!manifest.is_object() || manifest.value("manifest", "") != kManifestKind)
      throw damaged("it is no distribution manifest");
    if (manifest.value("version", 0) != kManifestVersion)
      throw damaged("its version is not 1");
    // A missing key or a value of the wrong type raises a JSON error here, which becomes the
    // damaged message; no partly filled list is returned.
    for (const json& a : manifest.at("archives")) {
      TArchiveDigest digest;
      digest.name = a.at("name").get<std::string>();
      digest.size = a.at("size").get<int64_t>();
      digest.sha256 = a.at("sha256").get<std::string>();
      digest.net = a.value("net", false);
      for (const json& m : a.at("members"))
        digest.members.push_back({m.at("name").get<std::string>(), m.at("sha256").get<std::string>()});
      archives.push_back(std::move(digest));
    }
  } catch (const json::exception& e) {
    throw damaged(e.what());
  }
  return archives;
}

// Names are compared without regard to case, and the first match wins.
std::optional<TArchiveDigest> FindArchive(const std::vector<TArchiveDigest>& archives,
                                          const std::string& name) {
  for (const TArchiveDigest& a : archives)
    if (SameText(a.name, name)) return a;
  return std::nullopt;
}

// The size and the digest of the whole range decide; the member digests serve to name what
// differs. Once the whole digest has failed, every path from there ends in an exception.
void CheckArchive(const TArchiveDigest& expected, const std::string& path, int64_t base,
                  int64_t length) {
  const auto changed = [&](const std::string& what) {
    return IEInstall(Format("The distribution file %s has been changed or damaged since it was built (%s)",
                            {expected.name, what}));
  };
  const auto stream = OpenForReading(path);
  const int64_t size = RangeLength(*stream, base, length);
  if (size != expected.size)
    throw changed(Format("it holds %s bytes instead of %s",
                         {std::to_string(size), std::to_string(expected.size)}));
  if (ShortDigest(*stream, path, base, size) == expected.sha256) return;
  // Which member: a table that cannot be read any more is itself the damage.
  TFileHeaders headers;
  try {
    headers.LoadFromStream(*stream, base);
  } catch (const Exception&) {
    throw changed("its table of members");
  }
  // An archive spread over disks has no member digests, so the loop is skipped and the general
  // message at the end is used.
  for (int32_t i = 0; i < headers.Count() && headers.MultiPartition == 0; ++i) {
    const TFileHeader& header = headers.GetFileHeaders(i);
    std::string digest;
    // The result is kept rather than raised at once, so that an extra member or a changed name is
    // reported before unreadable data.
    const bool read = DigestRange(*stream, base + header.DataOffset,
                                  std::max<int32_t>(header.CompressedSize, 0), &digest);
    if (static_cast<size_t>(i) >= expected.members.size())
      throw changed("a member more than it was built with: " + header.FileName);
    const TMemberDigest& member = expected.members[static_cast<size_t>(i)];
    if (member.name != header.FileName) throw changed("the header of the member " + member.name);
    if (!read || digest != member.sha256) throw changed("the member " + member.name);
  }
  // Reached when the members present all match but the whole does not, for example when members
  // are missing at the end or bytes outside the members' data differ.
  throw changed("its member headers");
}

}  // namespace vantrell

namespace vantrell {

namespace {

// The name under which the build lists the main archive and by which CheckDistribution looks it
// up; the two must agree.
constexpr const char kMainArchive[] = "files.1";

// An empty folder gives the bare name, which is then looked up in the current directory.
std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : IncludeTrailingBackslash(folder) + name;
}

bool IsFile(const std::string& path) {
  const platform::DWORD a = platform::GetFileAttributes(path);
  return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// The files the build placed for the net location, each as a whole.
std::vector<TArchiveDigest> DigestNetFiles(const std::string& folder) {
  std::vector<TArchiveDigest> digests;
  platform::WIN32_FIND_DATA found;
  const platform::HANDLE find = platform::FindFirstFile(InFolder(folder, "*"), &found);
  // A folder that cannot be listed, such as one that does not exist, counts as having no net
  // files.
  if (find == platform::INVALID_HANDLE_VALUE) return digests;
  do {
    // Subfolders are not entered. In a do loop, continue goes to the condition, so the search
    // still moves on to the next entry.
    if (found.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = InFolder(folder, found.cFileName);
    TArchiveDigest digest;
    // The bare name without its folder, since CheckFetchedFilesAgainst compares bare names too.
    digest.name = found.cFileName;
    digest.net = true;
    digest.sha256 = DigestFileRange(path, 0, -1);
    digest.size = ReadFileSize(path);
    digests.push_back(std::move(digest));
  } while (platform::FindNextFile(find, &found));
  platform::FindClose(find);
  return digests;
}

// Call it once files.1 and the net files are in place, because their digests are taken as they
// stand now. setup.1 itself is not listed, so appending to it below makes no recorded digest
// wrong.
void WriteBuildManifest(const std::string& buildDir, const std::string& netDir) {
  const std::string main = InFolder(buildDir, kMainArchive);
  const std::string manifest = InFolder(buildDir, kManifestName);
  std::vector<TArchiveDigest> archives;
  if (IsFile(main)) archives.push_back(DigestArchive(main, kMainArchive));
  if (!netDir.empty())
    for (TArchiveDigest& net : DigestNetFiles(InFolder(buildDir, netDir))) archives.push_back(std::move(net));
  // With nothing to list, neither the manifest nor setup.1 is written.
  if (archives.empty()) return;
  WriteManifest(manifest, archives);
  for (const TArchiveDigest& a : archives)
    LogDecision("manifest", {{"file", manifest}, {"archive", a.name}, {"size", a.size},
                             {"sha256", a.sha256}, {"members", a.members.size()}, {"net", a.net}});
  const std::string presetup = InFolder(buildDir, "setup.1");
  // Without setup.1, or with a path too long for a member name, the manifest stays in the build
  // directory alone, where ManifestOf can find it as the source folder's copy.
  if (!IsFile(presetup) || manifest.size() > archive_layout::kMaxNameLength) return;
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile(presetup);
  engine.SetCompressionLevel(TCompressionLevel::colMax);
  engine.SetFilesToProcess({manifest});
  // The headers are read just for their count, in a block of their own so that the stream is
  // closed before the engine opens setup.1 for appending.
  TFileHeaders headers;
  {
    TFileStream stream(presetup, fmOpenRead | fmShareDenyNone);
    headers.LoadFromStream(stream, 0);
  }
  // Members are numbered from 0 by position, so the count is the next free number: after members
  // 0, 1 and 2 the manifest becomes 3.
  engine.Compress(/*Append=*/true, headers.Count());
}

namespace {

// A file checked as a whole: its size and its bytes.
void CheckWholeFile(const TArchiveDigest& expected, const std::string& path) {
  const auto changed = [&](const std::string& what) {
    return IEInstall(Format("The distribution file %s has been changed or damaged since it was built (%s)",
                            {expected.name, what}));
  };
  // Comparing the size first spares hashing a file of the wrong length and gives a more exact
  // message.
  const int64_t size = ReadFileSize(path);
  if (size != expected.size)
    throw changed(Format("it holds %s bytes instead of %s",
                         {std::to_string(size), std::to_string(expected.size)}));
  if (DigestFileRange(path, 0, size) != expected.sha256) throw changed("its bytes");
}

// The manifest the run goes by: beside the program (the loader unpacked it there), else in the
// source folder; empty when there is none.
std::string ManifestOf(const TDistributionPlace& place) {
  std::string manifest = InFolder(place.programDir, kManifestName);
  if (!IsFile(manifest)) manifest = InFolder(place.sourceDir, kManifestName);
  return IsFile(manifest) ? manifest : std::string();
}

}  // namespace

void CheckFetchedFilesAgainst(const TDistributionPlace& place) {
  // Clears the hook of an earlier run first, so the early returns below leave no old list in
  // force.
  StopCheckingFetchedFiles();
  const std::string manifest = ManifestOf(place);
  if (manifest.empty()) return;
  std::vector<TArchiveDigest> net;
  for (TArchiveDigest& a : ReadManifest(manifest))
    if (a.net) net.push_back(std::move(a));
  if (net.empty()) return;
  // The list is captured by copy because the hook is called after this function has returned. The
  // folder part of the remote name is dropped to match the manifest's bare names.
  CheckFetchedFile = [net](const std::string& remoteFileName, const std::string& localPath) {
    const std::string name = platform::ExtractFileName(remoteFileName);
    for (const TArchiveDigest& expected : net) {
      if (!SameText(expected.name, name)) continue;
      TArchiveDigest whole = expected;
      whole.members.clear();
      CheckWholeFile(whole, localPath);
      return;
    }
  };
}

// An empty hook means that fetched files are not compared.
void StopCheckingFetchedFiles() { CheckFetchedFile = nullptr; }

// Returns a notice for the user when the archive could not be compared, and an empty text when
// there is nothing to tell. A mismatch or an unreadable file is raised as an exception instead.
std::string CheckDistribution(const TDistributionPlace& place) {
  const std::string manifest = ManifestOf(place);
  if (manifest.empty())
    return "This distribution carries no integrity manifest (files.sha): its archives are "
           "installed unchecked.";
  const std::vector<TArchiveDigest> archives = ReadManifest(manifest);
  const std::optional<TArchiveDigest> expected = FindArchive(archives, kMainArchive);
  // A distribution whose every file comes from the net location has no files.1 to check here;
  // its files are checked as they arrive.
  const bool allNet = !archives.empty() && std::all_of(archives.begin(), archives.end(),
                                                       [](const TArchiveDigest& a) { return a.net; });
  if (!expected && allNet) return {};
  if (!expected)
    throw IEInstall(Format("The integrity manifest %s does not list files.1", {manifest}));
  // These defaults cover the whole file, which suits a separate files.1.
  int64_t base = 0, length = -1;
  if (place.selfExtracting) {
    const TSelfExtractInfo info = ReadSelfExtractInfo(place.mainArchive);
    base = info.MainStart();
    // Both ends belong to the archive, hence the 1: from 5000 to 5999 are 1000 bytes. A start of 0
    // means no main archive and gives length 0, not -1, so the whole setup.exe is not hashed in
    // its place.
    length = info.MainStart() > 0 ? int64_t{info.MainLast()} - info.MainStart() + 1 : 0;
  } else {
    const auto stream = OpenForReading(place.mainArchive);
    uint8_t prefix[archive_layout::kPrefixSize] = {};
    // A file too short to hold the prefix is not taken as spread over disks; it goes on to
    // CheckArchive, which reports the wrong size.
    if (stream->Read(prefix, sizeof prefix) == sizeof prefix &&
        archive_layout::DecodePrefix(prefix).MultiPartition != 0)
      return "files.1 is spread over disks: it is checked by its members' own checks only.";
  }
  CheckArchive(*expected, place.mainArchive, base, length);
  return {};
}

}  // namespace vantrell

namespace vantrell {
// The text is passed as an argument, not as the format, so percent signs in it are printed as they
// stand.
void GiveNotice(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
}  // namespace vantrell
