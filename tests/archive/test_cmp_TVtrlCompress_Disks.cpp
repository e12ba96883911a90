// Multi-disk archives: the table layout, floppies through OnNewDisk, missing disk files.
#include <filesystem>

#include "ArchiveTestSupport.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Machine.h"

namespace vantrell::testing {
namespace {

namespace al = archive_layout;

// Builds an archive from known noise, lets CopyToDisks spread it over disk files, then reads those
// files back with a second engine. MakeArchive gives the n-th source the seed n and
// ExpectRoundTrip counts seeds the same way, so both need the same list in the same order. The
// tests follow the split through the header table, through the order in which OnNewDisk asks for
// disks, and through the errors raised when a disk is missing, too small or would overwrite the
// archive. The drive keeps the last inserted disk, so the InsertDisk calls between steps matter.
class ArchiveDisksTest : public ScratchMachineTest {
 protected:
  // An archive C:\dist\files.1 of the given sources (noise, stored so that sizes are known).
  void MakeArchive(const std::vector<std::pair<std::string, size_t>>& files) {
    TVtrlCompress writer(nullptr);
    std::vector<std::string> names;
    uint32_t seed = 1;
    for (const auto& [name, size] : files) {
      machine().WriteFile(name, NoiseBytes(size, seed++));
      names.push_back(name);
    }
    writer.SetCompressedFile("C:\\dist\\files.1");
    writer.SetCompressionLevel(TCompressionLevel::colNone);
    writer.SetFilesToProcess(names);
    writer.Compress(false, 0);
    ASSERT_FALSE(writer.Abort());
  }

  // Extracts every member of `archive` to C:\back and compares it with its source.
  void ExpectRoundTrip(TVtrlCompress& reader, const std::vector<std::pair<std::string, size_t>>& files) {
    reader.SetExtractDirectory("C:\\back");
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.first);
    reader.SetFilesToProcess(names);
    reader.Extract();
    uint32_t seed = 1;
    for (const auto& [name, size] : files)
      EXPECT_EQ(machine().ReadFile("C:\\back\\" + al::FileNamePart(name)), NoiseBytes(size, seed++))
          << name;
  }
};

TEST_F(ArchiveDisksTest, TableLayoutOnOneDisk) {
  const std::vector<std::pair<std::string, size_t>> files = {
      {"C:\\src\\a.bin", 100}, {"C:\\src\\b.bin", 0}, {"C:\\src\\c.bin", 30000}};
  MakeArchive(files);
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\dist\\files.1");
  ASSERT_TRUE(platform::CreateDirectory("C:\\disks"));  // CopyToDisks does not make it
  engine.CopyToDisks("C:\\disks", "X:\\ignored\\files.1");
  ASSERT_FALSE(engine.Abort());
  EXPECT_FALSE(engine.HeadersLoaded());

  const std::string d = machine().ReadFile("C:\\disks\\files.1");
  ASSERT_EQ(CountOf(d), 3);
  // Byte 4 is 1 in a disk set, where an archive straight from Compress has 0.
  EXPECT_EQ(d[4], 1);
  // Data starts behind the whole table: 5 prefix bytes + 3 headers of 176 = 533.
  int32_t expectData = 533;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const al::MemberHeader h = HeaderAt(d, 5 + 176 * static_cast<size_t>(i));
    // The headers lie side by side at 5, 181 and 357, so the last NextHeader is 533, the end of
    // the table and not a fourth header.
    EXPECT_EQ(h.NextHeader, 5 + 176 * (i + 1));
    EXPECT_EQ(h.DataOffset, expectData);
    EXPECT_EQ(h.FirstDisk, 1);
    EXPECT_EQ(h.LastDisk, 1);
    // LastOffset is the member's last byte, not one past it, so the next member's data begins at
    // LastOffset + 1.
    EXPECT_EQ(h.LastOffset, h.DataOffset + h.CompressedSize - 1);
    expectData = h.LastOffset + 1;
  }
  EXPECT_EQ(static_cast<size_t>(expectData), d.size());

  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\disks\\files.1");
  ExpectRoundTrip(reader, files);
}

TEST_F(ArchiveDisksTest, FiveMegabytesOverFloppies) {
  const std::vector<std::pair<std::string, size_t>> files = {{"C:\\src\\setup.exe", 2500000},
                                                             {"C:\\src\\small.txt", 1000},
                                                             {"C:\\src\\data.bin", 2600000}};
  MakeArchive(files);
  platform::Machine& m = platform::CurrentMachine();
  // Disk 1 has to be in the drive beforehand, since the first request that comes is for disk 2.
  m.InsertDisk(1);
  std::vector<int> asked;
  TVtrlCompress engine(nullptr);
  engine.OnNewDisk = [&](TVtrlCompress*, int32_t n, std::string& path) {
    asked.push_back(n);
    m.InsertDisk(n);
    // The return to disk 1 passes the drive without its backslash, the other requests pass the
    // target folder as given.
    EXPECT_EQ(path, n == 1 ? "A:" : "A:\\");
  };
  engine.SetCompressedFile("C:\\dist\\files.1");
  engine.CopyToDisks("A:\\", "files.1");
  ASSERT_FALSE(engine.Abort());
  // Four disks of 1,457,664 bytes hold 5.1 MB; disk 1 is asked for again to rewrite the table.
  EXPECT_EQ(asked, (std::vector<int>{2, 3, 4, 1}));
  for (int n = 2; n <= 4; ++n) {
    m.InsertDisk(n);
    EXPECT_TRUE(platform::FileExists("A:\\files." + std::to_string(n))) << n;
  }
  m.InsertDisk(1);
  const std::string d1 = machine().ReadFile("A:\\files.1");
  // The first member is larger than a floppy, so disk 1 is filled to its last byte before the
  // split.
  EXPECT_EQ(d1.size(), platform::kFloppyCapacity);
  const al::MemberHeader last = HeaderAt(d1, 5 + 176 * 2);
  // The first two members end near 2.5 MB. Disk 2 covers up to 2,915,328, so data.bin starts
  // there. It ends near 5.1 MB, past the 4,372,992 bytes that three disks hold, hence on disk 4.
  EXPECT_EQ(last.FirstDisk, 2);
  EXPECT_EQ(last.LastDisk, 4);

  TVtrlCompress reader(nullptr);
  std::vector<int> wanted;
  reader.OnNewDisk = [&](TVtrlCompress*, int32_t n, std::string&) {
    wanted.push_back(n);
    m.InsertDisk(n);
  };
  // Disk 1 is still in the drive from the check above, so the reader asks for 2, 3 and 4 alone.
  reader.SetCompressedFile("A:\\files.1");
  ExpectRoundTrip(reader, files);
  EXPECT_EQ(wanted, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST_F(ArchiveDisksTest, MissingDiskFiles) {
  // Two floppies hold 2,915,328 bytes, so this member needs three, and leaving out disk 2 cuts a
  // hole in its middle.
  const std::vector<std::pair<std::string, size_t>> files = {{"C:\\src\\big.bin", 3500000}};
  MakeArchive(files);
  platform::Machine& m = platform::CurrentMachine();
  TVtrlCompress engine(nullptr);
  engine.OnNewDisk = [&](TVtrlCompress*, int32_t n, std::string&) { m.InsertDisk(n); };
  engine.SetCompressedFile("C:\\dist\\files.1");
  engine.CopyToDisks("A:\\", "files.1");
  ASSERT_FALSE(engine.Abort());
  // Gather disks 1 and 3 in one folder; disk 2 is not there.
  for (int n : {1, 3}) {
    m.InsertDisk(n);
    const std::string name = "files." + std::to_string(n);
    // The copy has to happen while floppy n is in the drive, as the next InsertDisk replaces it.
    machine().WriteFile("C:\\multi\\" + name, machine().ReadFile("A:\\" + name));
  }

  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\multi\\files.1");
  reader.SetExtractDirectory("C:\\back");
  reader.SetFilesToProcess({"C:\\src\\big.bin"});
  // With no OnNewDisk handler the missing file is an error at once.
  EXPECT_EQ(CompressError([&] { reader.Extract(); }), "Could not open the correct disk file 2");
  EXPECT_FALSE(platform::FileExists("C:\\back\\big.bin"));

  int calls = 0;
  reader.OnNewDisk = [&](TVtrlCompress*, int32_t n, std::string& path) {
    ++calls;
    EXPECT_EQ(n, 2);
    // A new folder per call shows that the engine tries the path the handler hands back: the error
    // names the fourth one, after which it gives up.
    path = "C:\\empty" + std::to_string(calls);
  };
  reader.SetCompressedFile("C:\\multi\\files.1");
  reader.SetFilesToProcess({"C:\\src\\big.bin"});
  EXPECT_EQ(CompressError([&] { reader.Extract(); }),
            "Cannot open the compressed file C:\\empty4\\files.2");
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(platform::OpenHandleCount(), 0u);

  // A handler that sets Abort (a prompt cancelled) is not asked again: the extraction ends as
  // aborted, without the partial file.
  calls = 0;
  int aborted = 0;
  reader.OnNewDisk = [&](TVtrlCompress* e, int32_t, std::string&) {
    ++calls;
    e->SetAbort(true);
  };
  reader.OnAborted = [&](TObject*) { ++aborted; };
  reader.SetCompressedFile("C:\\multi\\files.1");
  reader.SetFilesToProcess({"C:\\src\\big.bin"});
  // Extract returns normally here. The cancelled prompt is reported through OnAborted and not as
  // an exception.
  reader.Extract();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(aborted, 1);
  EXPECT_FALSE(platform::FileExists("C:\\back\\big.bin"));
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST_F(ArchiveDisksTest, DiskTooSmallOrNoHandler) {
  // The first member does not fit on one floppy, so the copy must ask for disk 2 and finds no
  // handler to ask.
  MakeArchive({{"C:\\src\\a.bin", 2000000}, {"C:\\src\\b.bin", 10}, {"C:\\src\\c.bin", 10}});
  platform::CurrentMachine().InsertDisk(1);
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\dist\\files.1");
  EXPECT_EQ(CompressError([&] { engine.CopyToDisks("A:\\", "files.1"); }),
            "There was no event handler for the OnNewDisk event, therefore no new disk could be "
            "inserted");
  EXPECT_TRUE(engine.Abort());

  // A disk that cannot even take the header table.
  ASSERT_TRUE(platform::DeleteFile("A:\\files.1"));
  // The filler leaves 300 bytes free, while the table of three members takes 5 + 3 * 176 = 533.
  machine().WriteFile("A:\\filler.dat", std::string(platform::kFloppyCapacity - 300, 'f'));
  EXPECT_EQ(CompressError([&] { engine.CopyToDisks("A:\\", "files.1"); }),
            "Could not write the file headers for the compressed file");
  EXPECT_EQ(platform::OpenHandleCount(), 0u);

  // Disk file 1 named as the archive itself would be truncated before it is read.
  const std::string before = machine().ReadFile("C:\\dist\\files.1");
  // Folder and file name differ from the archive's in case alone, so the check for the same file
  // has to ignore case.
  EXPECT_EQ(CompressError([&] { engine.CopyToDisks("c:\\DIST", "Files.1"); }),
            "Cannot copy the compressed file C:\\dist\\files.1 onto itself");
  // Comparing with == keeps a failure from printing two megabytes of noise.
  EXPECT_TRUE(machine().ReadFile("C:\\dist\\files.1") == before) << "the archive changed";
  EXPECT_TRUE(engine.Abort());
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
  // So would a disk file 1 that is a link to it.
  std::filesystem::create_directories(machine().HostPath("C:\\") + "/links");
  // The two paths have nothing in common that a name comparison would catch; the engine has to see
  // that both lead to the same file.
  std::filesystem::create_hard_link(machine().HostPath("C:\\dist\\files.1"),
                                    machine().HostPath("C:\\") + "/links/files.1");
  EXPECT_EQ(CompressError([&] { engine.CopyToDisks("C:\\links", "files.1"); }),
            "Cannot copy the compressed file C:\\dist\\files.1 onto itself");
  EXPECT_TRUE(machine().ReadFile("C:\\dist\\files.1") == before) << "the archive changed";
}

}  // namespace
}  // namespace vantrell::testing
