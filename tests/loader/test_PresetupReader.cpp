/*
 * Feeds archives built in memory to the reader and checks the bytes and messages it gives as well
 * as the way it moves the data. ReadArchiveHeaders comes first, and the headers it returns tell
 * InflateMember which range to read. Both take the archive's start within the source, because the
 * stored offsets count from there. The memory source and target record the sizes requested, which
 * makes the block limits testable.
 */
#include <gtest/gtest.h>

#include "framework/Exception.h"
#include "loader/PresetupReader.h"
#include "loader/PresetupTestArchive.h"

namespace vantrell {
namespace {

using testing_loader::BuildArchive;
using testing_loader::MemorySource;
using testing_loader::MemoryTarget;
using testing_loader::SampleBytes;
using testing_loader::TestMember;

// A call that raises nothing gives a text of its own, so a missing error shows up as a failed
// comparison.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

const char kTooMany[] =
    "LOADER: Sorry... You can only have 49 files in the PresetupFiles property of the TInstall. If "
    "you want to have more you can modify the MaxFiles constant in the VantrellLoadProgram project "
    "in the Vantrell directory";

TEST(PresetupReader, ExtractsMembersOfAwkwardSizesWithFixedBuffers) {
  const std::vector<TestMember> members = {{"C:\\SRC\\install.exe", SampleBytes(100000, 1)},
                                           {"C:\\SRC\\empty.txt", ""},
                                           {"C:\\SRC\\page.dat", SampleBytes(4096, 2)},
                                           {"one.bin", "x"}};
  // Placed inside a larger file, as in a self-extracting setup.exe.
  const std::string prefix(1000, 'L');
  // With 1000 bytes in front, a stored offset leads to the right place only if the base is added
  // to it.
  MemorySource src(prefix + BuildArchive(members) + std::string(56, 'T'));
  const auto headers = ReadArchiveHeaders(src, 1000);
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(SumFileSizes(headers), 100000 + 0 + 4096 + 1);
  for (size_t i = 0; i < members.size(); ++i) {
    MemoryTarget out;
    int32_t reported = 0;
    // The callback gets the bytes of each block, not a running total, so the sum must equal the
    // unpacked size.
    InflateMember(src, 1000, headers[i], out, "t", [&](int32_t n) { reported += n; });
    EXPECT_EQ(out.data, members[i].data) << i;
    EXPECT_EQ(reported, static_cast<int32_t>(members[i].data.size()));
    for (int32_t w : out.writes) EXPECT_LE(w, kPresetupWriteBlock);
    // The member's range is read and nothing beyond it.
    EXPECT_EQ(src.Position(), 1000 + headers[i].LastOffset + 1);
  }
  // maxRead holds the largest count asked for, header reads included, whatever the source
  // returned.
  EXPECT_LE(src.maxRead, kPresetupReadBlock);
  EXPECT_EQ(headers[0].FileName, "C:\\SRC\\install.exe");
  EXPECT_DOUBLE_EQ(headers[0].FileDate, 36526.5);
}

TEST(PresetupReader, ZeroByteAndExactBlockMembersWriteNothingExtra) {
  MemorySource src(BuildArchive({{"e", ""}, {"b", SampleBytes(4096)}}));
  const auto headers = ReadArchiveHeaders(src, 0);
  MemoryTarget empty, block;
  InflateMember(src, 0, headers[0], empty, "e", nullptr);
  InflateMember(src, 0, headers[1], block, "b", nullptr);
  // The target logs a write before looking at its size, so even a write of 0 bytes would show
  // here.
  EXPECT_TRUE(empty.writes.empty());
  EXPECT_EQ(block.writes, std::vector<int32_t>{4096});
}

TEST(PresetupReader, AcceptsFiftyMembersAndRefusesBadCounts) {
  std::vector<TestMember> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back({"f" + std::to_string(i), std::to_string(i)});
  MemorySource ok(BuildArchive(fifty));
  EXPECT_EQ(ReadArchiveHeaders(ok, 0).size(), 50u);

  fifty.push_back({"f50", "50"});
  const std::string noFiles =
      "There are no files in the archieve in SETUP.1. There should at least be your installation "
      "project executable";
  // The prefix is a 4-byte count and one flag byte, so 3 bytes fail at the count and 4 at the
  // flag. The first header would end at 5 + 176 = 181, so 100 bytes cut it short. A count of 2
  // over one member fails at the second header.
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"51 members", BuildArchive(fifty), kTooMany},
      {"count 0", BuildArchive({}), noFiles},
      {"count -1", BuildArchive({{"a", "a"}}, -1), noFiles},
      {"count cut short", std::string("\x01\x00\x00", 3),
       "LOADER: Could not read the number of files in the archive from SETUP.1"},
      {"no flag byte", std::string("\x01\x00\x00\x00", 4),
       "LOADER: Could not read the multi-partition flag in the archive file from SETUP.1"},
      {"header cut short", BuildArchive({{"a", "a"}}).substr(0, 100),
       "LOADER: Cannot read a file header in the archive file from SETUP.1"},
      {"second header missing", BuildArchive({{"a", "a"}}, 2),
       "LOADER: Cannot read a file header in the archive file from SETUP.1"},
  };
  for (const auto& c : cases) {
    MemorySource src(c.bytes);
    EXPECT_EQ(MessageOf([&] { ReadArchiveHeaders(src, 0); }), c.message) << c.what;
  }
  // A base past the end of the file (a start field pointing nowhere) reads no count.
  MemorySource src(BuildArchive({{"a", "a"}}));
  // The memory source accepts a seek to 1048576 and then reads 0 bytes, but refuses the seek to
  // -5. Both must end in the same message.
  EXPECT_EQ(MessageOf([&] { ReadArchiveHeaders(src, 1 << 20); }),
            "LOADER: Could not read the number of files in the archive from SETUP.1");
  EXPECT_EQ(MessageOf([&] { ReadArchiveHeaders(src, -5); }),
            "LOADER: Could not read the number of files in the archive from SETUP.1");
}

TEST(PresetupReader, DamagedStreamsEndWithAnErrorNotALoop) {
  const std::string data = SampleBytes(20000);
  TestMember trailing{"t", data};
  trailing.trailing = std::string(300, 'Z');
  TestMember cut{"c", data};
  cut.cut = 7;
  std::string corrupt = BuildArchive({{"z", data}});
  // Past the 5-byte prefix and the 176-byte header, this is offset 40 of the zlib stream. The
  // header stays whole, so the damage is met only while inflating.
  corrupt[5 + 176 + 40] ^= 0x55;
  // The stream inflates to more than the header says the member holds.
  std::string oversized = BuildArchive({{"o", data}});
  // 20000 - 5000 is 15000, or 0x3A98, written as 98 3A 00 00 over the size field while the stream
  // still unpacks to 20000 bytes.
  const int32_t smaller = static_cast<int32_t>(data.size()) - 5000;
  for (int b = 0; b < 4; ++b)
    oversized[5 + archive_layout::kOffFileSize + b] = static_cast<char>(smaller >> (8 * b));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"data after the end of the stream", BuildArchive({trailing})},
               {"stream cut short", BuildArchive({cut})},
               {"corrupt deflate data", corrupt},
               {"more data than the member's size", oversized},
               {"archive ends inside the data", BuildArchive({{"d", data}}).substr(0, 500)}};
  for (const auto& c : cases) {
    MemorySource src(c.bytes);
    // This must succeed for each case, since an error here is outside MessageOf. The archive cut
    // at 500 bytes still has its 181 bytes of prefix and header.
    const auto headers = ReadArchiveHeaders(src, 0);
    MemoryTarget out;
    EXPECT_EQ(MessageOf([&] { InflateMember(src, 0, headers[0], out, "x", nullptr); }), "error")
        << c.what;
  }
}

TEST(PresetupReader, ShortWriteNamesTheTarget) {
  MemorySource src(BuildArchive({{"C:\\a\\big.bin", SampleBytes(10000)}}));
  const auto headers = ReadArchiveHeaders(src, 0);
  MemoryTarget out;
  // The first block of 4096 leaves room for 904, so the second write takes only part of its block
  // and the callback is not reached again.
  out.room = 5000;
  int calls = 0;
  EXPECT_EQ(MessageOf([&] {
              InflateMember(src, 0, headers[0], out, "C:\\TEMP\\vtl1\\big.bin",
                            [&](int32_t) { ++calls; });
            }),
            "LOADER: Could not write to the file C:\\TEMP\\vtl1\\big.bin. This probably means that "
            "your disk is full");
  EXPECT_EQ(calls, 1);  // the first full block went through, the second came up short
}

TEST(PresetupReader, TargetNameDropsEveryDirectoryPart) {
  // Backslash, slash and colon each end a directory part, and what follows the last of them is the
  // name. A stored name that ends in a separator gives an empty one.
  const std::pair<const char*, const char*> cases[] = {{"C:\\SRC\\install.exe", "install.exe"},
                                                       {"A:setup.dll", "setup.dll"},
                                                       {"plain.txt", "plain.txt"},
                                                       {"..\\..\\evil.exe", "evil.exe"},
                                                       {"sub/../../evil.exe", "evil.exe"},
                                                       {"C:\\dir\\", ""}};
  for (const auto& [stored, expected] : cases) {
    archive_layout::MemberHeader h;
    h.FileName = stored;
    EXPECT_EQ(MemberTargetName(h), expected) << stored;
  }
}

}  // namespace
}  // namespace vantrell
