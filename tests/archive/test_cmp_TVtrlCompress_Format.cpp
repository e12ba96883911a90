// The archive layout as the writer produces it and the reader's header table.
#include <filesystem>

#include "ArchiveTestSupport.h"
#include "framework/StoredForms.h"
#include "framework/Streams.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"

namespace vantrell::testing {
namespace {

namespace al = archive_layout;

// Packs small sources into C:\out\test.1 with one engine and checks the resulting bytes, then
// mostly reads them back through a fresh engine that has no table in memory. The archive is a
// five-byte prefix followed by a header and its data for each member, chained by NextHeader. The
// fixture's engine lives through a whole test, so its compression level, event handlers and header
// state carry over from one Pack to the next. Other tests cover name lookup, size and length
// limits, progress and abort, and the properties as stored text.
class ArchiveFormatTest : public ScratchMachineTest {
 protected:
  TVtrlCompress engine{nullptr};

  void Pack(const std::vector<std::string>& files, bool append = false, int32_t number = 0) {
    engine.SetCompressedFile("C:\\out\\test.1");
    engine.SetFilesToProcess(files);
    engine.Compress(append, number);
    // A failed ASSERT leaves Pack alone; the calling test goes on with whatever archive is there.
    ASSERT_FALSE(engine.Abort());
  }
  std::string Archive() { return machine().ReadFile("C:\\out\\test.1"); }
};

TEST_F(ArchiveFormatTest, EmptyListGivesFiveByteArchive) {
  Pack({});
  // The length is passed because a string built from the literal alone would stop at its first
  // zero byte.
  EXPECT_EQ(Archive(), std::string("\0\0\0\0\0", 5));
  EXPECT_EQ(engine.Count(), 0);
  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\out\\test.1");
  EXPECT_EQ(reader.Count(), 0);
}

TEST_F(ArchiveFormatTest, SingleFileLayoutChainsHeadersAndData) {
  machine().WriteFile("C:\\src\\zero.bin", "");
  machine().WriteFile("C:\\src\\one.bin", "x");
  machine().WriteFile("C:\\src\\big.bin", TextBytes(100000));
  // Text after a semicolon is not part of the file name: one.bin is opened, and its stored name
  // below lacks the extra field.
  Pack({"C:\\src\\zero.bin", "C:\\src\\one.bin;extra field", "C:\\src\\big.bin"}, false, 7);

  const std::string a = Archive();
  ASSERT_EQ(CountOf(a), 3);
  EXPECT_EQ(a[4], 0);
  size_t pos = al::kPrefixSize;
  const int32_t sizes[] = {0, 1, 100000};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const al::MemberHeader h = HeaderAt(a, pos);
    EXPECT_EQ(h.Number, i + 1);
    EXPECT_EQ(h.FileSize, sizes[i]);
    EXPECT_EQ(h.FileNumber, 7);
    EXPECT_EQ(h.FirstDisk, 0);
    EXPECT_EQ(h.LastDisk, 0);
    // The data follows its own header directly, unlike a disk set, where the headers stand
    // together in front. The first member's header is at 5, so its data starts at 181.
    EXPECT_EQ(h.DataOffset, static_cast<int32_t>(pos) + al::kHeaderSize);
    // LastOffset names the last data byte, so the next header begins one byte later and the size
    // needs the + 1 in the next check.
    EXPECT_EQ(h.LastOffset + 1, h.NextHeader);
    EXPECT_EQ(h.CompressedSize, h.LastOffset - h.DataOffset + 1);
    EXPECT_GT(h.CompressedSize, 0) << "even an empty source has a zlib stream";
    // Fill bytes of a new header are zero.
    for (int f : {4, 5, 6, 7, 17, 18, 19, 125, 126, 127, 145, 146, 147, 173, 174, 175})
      EXPECT_EQ(h.raw[static_cast<size_t>(f)], 0) << f;
    pos = static_cast<size_t>(h.NextHeader);
  }
  EXPECT_EQ(pos, a.size()) << "the last NextHeader is the archive length";
  EXPECT_EQ(HeaderAt(a, 5).FileName, "C:\\src\\zero.bin");
  EXPECT_EQ(HeaderAt(a, HeaderAt(a, 5).NextHeader).FileName, "C:\\src\\one.bin");

  // The same archive inside a larger file, read at base 1000, gives the same table.
  machine().WriteFile("C:\\out\\big.exe", std::string(1000, 'M') + a + std::string(300, 'T'));
  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\out\\big.exe");
  reader.SetOffset(1000);
  ASSERT_EQ(reader.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    TlzhFileStats s;
    reader.GetFileStats(i, s);
    // Identical raw headers show that the stored offsets count from the start of the archive, not
    // from the start of big.exe. The reader adds the base of 1000 itself, and the 300 bytes behind
    // the archive do not disturb it.
    EXPECT_EQ(s.Header, engine.Headers().GetFileHeaders(i).Bytes());
  }
  reader.SetExtractDirectory("C:\\x");
  reader.SetFilesToProcess({"C:\\src\\big.bin"});
  reader.Extract();
  EXPECT_EQ(machine().ReadFile("C:\\x\\big.bin"), TextBytes(100000));
}

TEST_F(ArchiveFormatTest, HeadersReadBackKeepFillBytes) {
  machine().WriteFile("C:\\src\\a.txt", "abc");
  Pack({"C:\\src\\a.txt"});
  std::string a = Archive();
  // Offsets 4 and 126 are fill bytes of the header, which begins at 5. A new header has zeros
  // there, so a value that survives reading must come from the file.
  a[5 + 4] = 'F';
  a[5 + 126] = 'G';
  machine().WriteFile("C:\\out\\test.1", a);
  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\out\\test.1");
  reader.LoadHeaders();
  const TFileHeader& h = reader.Headers().GetFileHeaders(0);
  EXPECT_TRUE(h.FromArchive);
  EXPECT_EQ(h.Bytes()[4], 'F');
  EXPECT_EQ(h.Bytes()[126], 'G');
}

TEST_F(ArchiveFormatTest, HeaderListRules) {
  TFileHeaders list;
  auto add = [&](const std::string& name) {
    auto h = std::make_unique<TFileHeader>();
    h->FileName = name;
    list.Add(std::move(h));
  };
  add("c:\\src\\a.exe");
  add("C:\\SRC\\B.DLL");
  // Lookup ignores case and cuts the name at the semicolon, so this finds c:\src\a.exe.
  EXPECT_EQ(list.IndexOfName("C:\\SRC\\A.EXE;x"), 0);
  EXPECT_EQ(list.IndexOfName("c:\\src\\b.dll"), 1);
  EXPECT_EQ(list.IndexOfName("c:\\src\\c.dll"), -1);
  // A repeated name (in any case) is found at its first member; an invalid header that was
  // refused leaves no trace in the lookup; a cleared table finds nothing.
  add("C:\\src\\A.exe");
  EXPECT_EQ(list.IndexOfName("c:\\SRC\\a.EXE"), 0);
  EXPECT_EQ(list.IndexOfName(""), -1);
  {
    TFileHeaders other;
    auto h = std::make_unique<TFileHeader>();
    h->FileName = "x";
    other.Add(std::move(h));
    other.Clear();
    EXPECT_EQ(other.IndexOfName("x"), -1);
  }
  // A name of spaces and tabs counts as invalid, and the refused header must not raise the count.
  EXPECT_EQ(CompressError([&] { add("   \t "); }), "Tried to add an invalid file header");
  EXPECT_EQ(list.Count(), 3);
  // Index 3 is one past the last of the three headers.
  EXPECT_EQ(CompressError([&] { list.GetFileHeaders(3); }),
            "3 is an invalid TFileHeader index in TFileHeaders.GetFileHeaders");

  // Totals: ratio of compressed to uncompressed, halves to even; 0 without size.
  list.GetFileHeaders(0).FileSize = 150;
  // The third header has no sizes, so the totals are 150 + 50 = 200 and 1 + 4 = 5, and 5 * 100 /
  // 200 = 2.5. Rounding halves up would give 3.
  list.GetFileHeaders(0).CompressedSize = 1;
  list.GetFileHeaders(1).FileSize = 50;
  list.GetFileHeaders(1).CompressedSize = 4;
  TlzhFileStats s;
  // Leftovers of an earlier run: SumTotals has to reset the progress fields as well as fill in the
  // totals.
  s.TotalDone = 9;
  s.MemberDone = true;
  list.SumTotals(s);
  EXPECT_EQ(s.TotalSize, 200);
  EXPECT_EQ(s.TotalCompressedSize, 5);
  EXPECT_EQ(s.TotalRatio, 2);  // 2.5 rounds to even
  EXPECT_EQ(s.TotalDone, 0);
  EXPECT_FALSE(s.MemberDone);
  TFileHeaders empty;
  // s still holds the ratio 2 from above, so the 0 shows that the field is written even when there
  // is no size to divide by.
  empty.SumTotals(s);
  EXPECT_EQ(s.TotalRatio, 0);
}

TEST_F(ArchiveFormatTest, NamesLongerThanTheFieldAreRefused) {
  const std::string dir = "C:\\" + std::string(90, 'd');
  const std::string longName = dir + "\\" + std::string(30, 'n') + ".txt";
  // The folder takes 93 characters, so the cut falls after the backslash and six of the n's. Both
  // that name and the full one of 128 characters exist on disk, which makes silent truncation
  // store the wrong file.
  const std::string cut = longName.substr(0, 100);
  // A file at the cut name must not be stored in place of the one named.
  machine().WriteFile(cut, "cut");
  machine().WriteFile(longName, "long");
  const std::string exact = "C:\\" + std::string(93, 'e') + ".txt";  // 100 characters
  ASSERT_EQ(exact.size(), 100u);
  machine().WriteFile(exact, "exact");

  engine.SetCompressedFile("C:\\out\\test.1");
  // The first name is acceptable, so the empty archive below shows that one name too long refuses
  // the whole list instead of storing the members before it.
  engine.SetFilesToProcess({exact, longName + ";x"});
  EXPECT_EQ(CompressError([&] { engine.Compress(false, 0); }),
            "The file name " + longName + " is too long to be stored in an archive");
  EXPECT_TRUE(engine.Abort());
  EXPECT_EQ(Archive(), "");

  // Appending the same list leaves the archive as it was; a name of exactly 100 characters fits.
  Pack({exact});
  EXPECT_EQ(HeaderAt(Archive(), 5).FileName, exact);
  const std::string before = Archive();
  engine.SetFilesToProcess({longName});
  EXPECT_NE(CompressError([&] { engine.Compress(true, 0); }), "");
  EXPECT_EQ(Archive(), before);
}

TEST_F(ArchiveFormatTest, MissingSourceWritesNothing) {
  engine.SetCompressedFile("C:\\out\\test.1");
  engine.SetFilesToProcess({"C:\\src\\missing.txt"});
  EXPECT_EQ(CompressError([&] { engine.Compress(false, 0); }),
            "Cannot open the file C:\\src\\missing.txt");
  EXPECT_TRUE(engine.Abort());
  EXPECT_EQ(Archive(), "");
  // The list is emptied on failure too; a caller that retries has to set it again.
  EXPECT_TRUE(engine.FilesToProcess().empty());

  // Appending leaves the old archive as it was.
  machine().WriteFile("C:\\src\\a.txt", "abc");
  Pack({"C:\\src\\a.txt"});
  const std::string before = Archive();
  // The file that exists comes first, so unchanged bytes show that it was not appended, or was
  // taken back, once the second could not be opened.
  engine.SetFilesToProcess({"C:\\src\\a.txt", "C:\\src\\missing.txt"});
  EXPECT_NE(CompressError([&] { engine.Compress(true, 0); }), "");
  EXPECT_EQ(Archive(), before);
}

TEST_F(ArchiveFormatTest, AppendKeepsOldMembersByteForByte) {
  machine().WriteFile("C:\\src\\a.txt", TextBytes(5000));
  machine().WriteFile("C:\\src\\b.txt", NoiseBytes(3000));
  Pack({"C:\\src\\a.txt"}, false, 1);
  const std::string before = Archive();
  Pack({"C:\\src\\b.txt"}, true, 2);
  const std::string after = Archive();
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(CountOf(after), 2);
  // The member count in the first four bytes is the one part of the old archive that may change.
  // Behind it come the old bytes as they were, then the new member.
  EXPECT_EQ(after.substr(4), before.substr(4) + after.substr(before.size()));
  // The last NextHeader already equals the old length, so the new header goes exactly there and
  // the old chain needs no edit.
  EXPECT_EQ(HeaderAt(after, before.size()).DataOffset,
            static_cast<int32_t>(before.size()) + al::kHeaderSize);

  // Appending nothing keeps the archive; appending to a missing archive creates it.
  Pack({}, true);
  EXPECT_EQ(Archive(), after);
  engine.SetCompressedFile("C:\\out\\new.1");
  engine.SetFilesToProcess({"C:\\src\\a.txt"});
  engine.Compress(true, 0);
  EXPECT_EQ(CountOf(machine().ReadFile("C:\\out\\new.1")), 1);

  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\out\\test.1");
  EXPECT_EQ(reader.IndexOfFileNumber(1), 0);
  EXPECT_EQ(reader.IndexOfFileNumber(2), 1);
  EXPECT_LT(reader.IndexOfFileNumber(3), 0);
  EXPECT_LT(reader.IndexOfFileNumber(2500), 0);
  reader.SetExtractDirectory("C:\\x");
  // The second name differs in case from the stored one and must still be matched.
  reader.SetFilesToProcess({"C:\\src\\a.txt", "c:\\SRC\\B.TXT"});
  reader.Extract();
  EXPECT_EQ(machine().ReadFile("C:\\x\\a.txt"), TextBytes(5000));
  EXPECT_EQ(machine().ReadFile("C:\\x\\b.txt"), NoiseBytes(3000));
}

TEST_F(ArchiveFormatTest, EveryLevelWritesAZlibStream) {
  machine().WriteFile("C:\\src\\t.txt", TextBytes(200000));
  std::vector<int32_t> sizes;
  for (auto level : {TCompressionLevel::colNone, TCompressionLevel::colFastest,
                     TCompressionLevel::colDefault, TCompressionLevel::colMax}) {
    engine.SetCompressionLevel(level);
    Pack({"C:\\src\\t.txt"});
    const al::MemberHeader h = HeaderAt(Archive(), 5);
    EXPECT_EQ(static_cast<uint8_t>(Archive()[h.DataOffset]) & 0x0F, 8) << "deflate, zlib header";
    sizes.push_back(h.CompressedSize);
    TVtrlCompress reader(nullptr);
    reader.SetCompressedFile("C:\\out\\test.1");
    reader.SetExtractDirectory("C:\\x");
    reader.SetFilesToProcess({"C:\\src\\t.txt"});
    reader.Extract();
    EXPECT_EQ(machine().ReadFile("C:\\x\\t.txt"), TextBytes(200000));
  }
  // The sizes are in the order of the loop: 0 is colNone, 1 colFastest, 3 colMax. Uncompressed
  // data still grows by the zlib header, the block headers and the checksum.
  EXPECT_GT(sizes[0], 200000);  // stored blocks
  EXPECT_LT(sizes[3], sizes[1]);
}

TEST_F(ArchiveFormatTest, ProgressOfCompress) {
  machine().WriteFile("C:\\src\\ten.txt", "0123456789");
  machine().WriteFile("C:\\src\\noise.bin", NoiseBytes(300000));
  EventLog log;
  log.Attach(engine);
  Pack({"C:\\src\\ten.txt"});
  // A small file reports once, after its stream is finished.
  ASSERT_EQ(log.status.size(), 1u);
  // BytesDone is the offset of the last byte done, not a count: ten bytes end at 9, and 9 * 100 /
  // 10 gives 90 percent although the member is finished.
  EXPECT_EQ(log.status[0].BytesDone, 9);
  EXPECT_EQ(log.status[0].Percent, 90);
  EXPECT_TRUE(log.status[0].MemberDone);
  EXPECT_EQ(log.names, (std::vector<std::string>{"before:C:\\src\\ten.txt", "after:C:\\src\\ten.txt"}));
  // Count answers from memory after Compress; the archive is not reopened. IndexOfFileNumber
  // reads the table from the file.
  platform::ClearFaults();
  EXPECT_EQ(engine.Count(), 1);
  // Count can answer while no table is loaded, so HeadersLoaded does not tell whether the count is
  // known.
  EXPECT_FALSE(engine.HeadersLoaded());
  EXPECT_EQ(platform::FaultCalls(platform::FaultKind::kOpen), 0);
  // Pack passed the default file number 0, which this member therefore carries.
  EXPECT_EQ(engine.IndexOfFileNumber(0), 0);
  EXPECT_TRUE(engine.HeadersLoaded());
  EXPECT_GT(platform::FaultCalls(platform::FaultKind::kOpen), 0);

  // The handlers point at log itself, so assigning a new value empties the entries they add to.
  log = EventLog();
  log.Attach(engine);
  // Noise keeps about its size when deflated: 300,000 / 65,536 gives four full blocks, and the
  // final step makes five reports.
  Pack({"C:\\src\\noise.bin"});
  // One step per full 64 KiB output block, then the final one.
  ASSERT_GE(log.status.size(), 5u);
  for (size_t i = 0; i + 1 < log.status.size(); ++i) EXPECT_FALSE(log.status[i].MemberDone);
  EXPECT_TRUE(log.status.back().MemberDone);
  EXPECT_EQ(log.status.back().BytesDone, 299999);
  // 299,999 * 100 / 300,000 is 99.9997, which rounds to 100; the ten-byte file was too small for
  // that.
  EXPECT_EQ(log.status.back().Percent, 100);
  EXPECT_EQ(log.status.back().CompressedSize, HeaderAt(Archive(), 5).CompressedSize);
}

TEST_F(ArchiveFormatTest, AbortFromStatusEndsQuietly) {
  machine().WriteFile("C:\\src\\noise.bin", NoiseBytes(400000));
  machine().WriteFile("C:\\src\\b.txt", "b");
  EventLog log;
  log.Attach(engine);
  // This replaces the OnStatus handler that Attach set, while OnAborted still counts into log. The
  // first report already asks for the abort.
  engine.OnStatus = [&](TVtrlCompress* c, const TlzhFileStats&) { c->SetAbort(true); };
  engine.SetCompressedFile("C:\\out\\test.1");
  engine.SetFilesToProcess({"C:\\src\\noise.bin", "C:\\src\\b.txt"});
  // An abort asked for by a handler is no error: Compress returns, fires OnAborted once and
  // empties the list.
  EXPECT_NO_THROW(engine.Compress(false, 0));
  EXPECT_EQ(log.aborted, 1);
  EXPECT_TRUE(engine.FilesToProcess().empty());
  // The count covers both listed files although the abort came during the first, so it does not
  // prove that the members are present.
  EXPECT_EQ(CountOf(Archive()), 2);
  // The interrupted member never got its final header, so it cannot be read as complete.
  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\out\\test.1");
  reader.SetExtractDirectory("C:\\x");
  reader.SetFilesToProcess({"C:\\src\\noise.bin"});
  EXPECT_THROW(reader.Extract(), EVtrlCompress);
  EXPECT_FALSE(platform::FileExists("C:\\x\\noise.bin"));
}

TEST_F(ArchiveFormatTest, SourcesOf2GiBAreRefused) {
  machine().WriteFile("C:\\src\\huge.bin", "");
  // Resizing sets the length without writing 2 GiB of data. 2^31 is one more than a signed 32-bit
  // size can hold.
  std::filesystem::resize_file(machine().HostPath("C:\\src\\huge.bin"), int64_t{1} << 31);
  engine.SetCompressedFile("C:\\out\\test.1");
  engine.SetFilesToProcess({"C:\\src\\huge.bin"});
  EXPECT_EQ(CompressError([&] { engine.Compress(false, 0); }),
            "The file C:\\src\\huge.bin is too large to be stored in an archive");
  EXPECT_EQ(Archive(), "");
}

// Appending to an archive close to 2 GiB (a sparse file of count 0) must stop before an offset
// passes what the signed 32-bit fields hold: at the header when it does not fit, at the data when
// the header does but the stream does not.
TEST_F(ArchiveFormatTest, ArchiveCannotGrowTo2GiB) {
  machine().WriteFile("C:\\src\\a.bin", NoiseBytes(1000));
  // The largest signed 32-bit value, 2,147,483,647. The first size below leaves 100 bytes, less
  // than a header of 176. The second leaves 181, so the header fits and 5 bytes remain for a
  // stream of about 1,000.
  constexpr int64_t kLimit = (int64_t{1} << 31) - 1;
  engine.SetCompressedFile("C:\\out\\test.1");
  for (const int64_t size : {kLimit - 100, kLimit - 176 - 5}) {
    SCOPED_TRACE(size);
    // Five zero bytes are a valid archive without members. Resizing keeps them in front, so the
    // table still reads as empty and the append goes to the far end.
    machine().WriteFile("C:\\out\\test.1", std::string(5, '\0'));
    std::filesystem::resize_file(machine().HostPath("C:\\out\\test.1"), size);
    engine.SetFilesToProcess({"C:\\src\\a.bin"});
    EXPECT_EQ(CompressError([&] { engine.Compress(true, 0); }),
              "The archive C:\\out\\test.1 cannot grow to 2 GB or more");
    EXPECT_TRUE(engine.Abort());
    // In the second case the failure comes after the header was found to fit, and even then the
    // file may not pass the limit.
    EXPECT_LE(std::filesystem::file_size(machine().HostPath("C:\\out\\test.1")),
              static_cast<uintmax_t>(kLimit));
    EXPECT_EQ(platform::OpenHandleCount(), 0u);
  }
  platform::DeleteFile("C:\\out\\test.1");
}

TEST_F(ArchiveFormatTest, PropertyRules) {
  engine.SetFilesToProcess({"a", "   ", "", "b;x", " \t"});
  // An entry that is empty or has nothing but spaces is dropped, while one with a tab stays. This
  // differs from the header list, which refuses tabs as well. Text after a semicolon is kept.
  EXPECT_EQ(engine.FilesToProcess(), (std::vector<std::string>{"a", "b;x", " \t"}));

  machine().WriteFile("C:\\src\\a.txt", "abc");
  Pack({"C:\\src\\a.txt"});
  engine.LoadHeaders();
  ASSERT_TRUE(engine.HeadersLoaded());
  engine.SetCompressedFile("c:\\OUT\\TEST.1");  // same name
  // A name that differs in case alone is no change: the old spelling stays.
  EXPECT_EQ(engine.CompressedFile(), "C:\\out\\test.1");
  engine.SetCompressedFile("C:\\out\\test.3");  // another disk file of the same archive
  EXPECT_TRUE(engine.HeadersLoaded());
  // The table survives a change of disk number because test.1 and test.3 belong to one archive,
  // but the property does take the new name. A different base name, as with other.1, drops the
  // table.
  EXPECT_EQ(engine.CompressedFile(), "C:\\out\\test.3");
  engine.SetCompressedFile("C:\\out\\other.1");
  EXPECT_FALSE(engine.HeadersLoaded());
}

}  // namespace
}  // namespace vantrell::testing

namespace vantrell::testing {
namespace {

TEST(ArchiveStoredForm, PublishedPropertiesRoundTrip) {
  TVtrlCompress engine(nullptr);
  // Properties at their default are left out of the text, so reading it back is right only if a
  // new engine starts with those same defaults.
  EXPECT_TRUE(DefaultMismatches(&engine).empty());
  engine.SetName("Engine");
  engine.SetCompressedFile("C:\\dist\\files.1");
  engine.SetCompressionLevel(TCompressionLevel::colFastest);
  engine.SetOverwrite(TOverwriteType::owVersionDate);
  engine.SetOffset(1234);
  // This text is taken before the directory and the list are set; the copy at the end is read from
  // it, not from the later one.
  const std::string text = ComponentToString(&engine);
  EXPECT_NE(text.find("colFastest"), std::string::npos) << text;
  EXPECT_NE(text.find("owVersionDate"), std::string::npos) << text;
  EXPECT_EQ(text.find("ExtractDirectory"), std::string::npos) << "defaults are not written";
  EXPECT_EQ(text.find("FilesToProcess"), std::string::npos) << "an empty list is not written";

  // The list is published between ExtractDirectory and Offset; reading it applies the blank rule.
  engine.SetExtractDirectory("C:\\app");
  engine.SetFilesToProcess({"C:\\src\\a.txt;1", "C:\\src\\b.txt"});
  const std::string withList = ComponentToString(&engine);
  const size_t dirAt = withList.find("ExtractDirectory"), listAt = withList.find("FilesToProcess"),
               offsetAt = withList.find("Offset");
  // This has to stop the test first: npos is the largest size_t, so a missing list would pass the
  // next comparison.
  ASSERT_NE(listAt, std::string::npos) << withList;
  EXPECT_LT(dirAt, listAt);
  EXPECT_LT(listAt, offsetAt);
  TVtrlCompress listed(nullptr);
  StringToComponent(withList, &listed);
  // The part after the semicolon survives the round trip, as the list keeps entries as they were
  // given.
  EXPECT_EQ(listed.FilesToProcess(),
            (std::vector<std::string>{"C:\\src\\a.txt;1", "C:\\src\\b.txt"}));

  TVtrlCompress copy(nullptr);
  StringToComponent(text, &copy);
  EXPECT_EQ(copy.CompressedFile(), "C:\\dist\\files.1");
  EXPECT_EQ(copy.CompressionLevel(), TCompressionLevel::colFastest);
  EXPECT_EQ(copy.Overwrite(), TOverwriteType::owVersionDate);
  EXPECT_EQ(copy.Offset(), 1234);
}

}  // namespace
}  // namespace vantrell::testing
