// Extracting members, the overwrite rules, damaged archives and plain copies.
#include <filesystem>

#include "ArchiveTestSupport.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"

namespace vantrell::testing {
namespace {

namespace al = archive_layout;

// Runs the reading side of the archive engine against a scratch machine that starts each test with
// one archive of two members, a text of 20000 bytes and noise of 50000. SetUp builds that archive
// with a separate writer and then points the shared engine at it, so a test begins with an engine
// that has compressed nothing itself. Tests change the archive bytes, the engine's rules or its
// handlers, run an extraction or copy, and compare the resulting files, events and error texts.
// Many end by checking that no handle is still open, which covers the error paths as well.
class ArchiveReadTest : public ScratchMachineTest {
 protected:
  TVtrlCompress engine{nullptr};

  void SetUp() override {
    machine().WriteFile("C:\\build\\orig.dll", TextBytes(20000));
    machine().WriteFile("C:\\build\\noise.bin", NoiseBytes(50000));
    TVtrlCompress writer(nullptr);
    writer.SetCompressedFile("C:\\dist\\files.1");
    writer.SetFilesToProcess({"C:\\build\\orig.dll", "C:\\build\\noise.bin"});
    writer.Compress(false, 0);
    ASSERT_FALSE(writer.Abort());
    engine.SetCompressedFile("C:\\dist\\files.1");
    engine.SetExtractDirectory("C:\\app");
  }

  // The list is set again for each call because an extraction leaves it empty, whether it
  // succeeds, aborts or fails to find the entry. Errors pass through to the caller, so a test that
  // expects one wraps the call in CompressError.
  void ExtractOne(const std::string& entry) {
    engine.SetFilesToProcess({entry});
    engine.Extract();
  }
};

TEST_F(ArchiveReadTest, ExtractSetsDateAndFiresEventsInOrder) {
  EventLog log;
  log.Attach(engine);
  // The entry differs from the stored name in case and carries a suffix after a semicolon. It must
  // still find the member, and the events below must report the name as stored, not as asked for.
  ExtractOne("c:\\build\\ORIG.DLL;more");
  EXPECT_EQ(machine().ReadFile("C:\\app\\orig.dll"), TextBytes(20000));
  double src = 0, dst = 0;
  ASSERT_TRUE(platform::FileAge("C:\\build\\orig.dll", &src));
  ASSERT_TRUE(platform::FileAge("C:\\app\\orig.dll", &dst));
  // Dates are compared with a tolerance of one second, written as a fraction of a day of 86400
  // seconds, because a stored date need not come back bit for bit.
  EXPECT_NEAR(src, dst, 1.0 / 86400);
  EXPECT_EQ(log.names, (std::vector<std::string>{"beforeExtract:C:\\build\\orig.dll",
                                                  "afterExtract:C:\\build\\orig.dll"}));
  ASSERT_FALSE(log.status.empty());
  EXPECT_TRUE(log.status.back().MemberDone);
  EXPECT_EQ(log.status.back().BytesDone, 20000);
  EXPECT_EQ(log.status.back().Percent, 100);
  // Both the list and the destination name belong to a single run; leaving either behind would
  // change what the next extraction does.
  EXPECT_TRUE(engine.FilesToProcess().empty());
  EXPECT_EQ(engine.DestinationName(), "");
}

// Two members stored under one name: by name only the first is found, by position each one.
TEST_F(ArchiveReadTest, MembersOfOneNameAreReachedByPosition) {
  // The source is replaced after SetUp has archived it, so the appended member has the same name
  // but different contents, which tells the two apart after extraction.
  machine().WriteFile("C:\\build\\orig.dll", "the second orig.dll");
  TVtrlCompress writer(nullptr);
  writer.SetCompressedFile("C:\\dist\\files.1");
  writer.SetFilesToProcess({"C:\\BUILD\\ORIG.DLL"});
  writer.Compress(true, 0);
  // Two members from SetUp plus one appended give 3, so valid positions are 0 to 2 and the new
  // member is at 2.
  ASSERT_EQ(engine.Count(), 3);
  engine.ExtractMembersAt({2});
  EXPECT_EQ(machine().ReadFile("C:\\app\\orig.dll"), "the second orig.dll");
  // Position 0 writes to the same target as position 2 did, so the long text must replace the
  // short one. Had the lookup gone by name, the extraction at position 2 would have produced the
  // long text already.
  engine.ExtractMembersAt({0, 1});
  EXPECT_EQ(machine().ReadFile("C:\\app\\orig.dll"), TextBytes(20000));
  EXPECT_EQ(machine().ReadFile("C:\\app\\noise.bin"), NoiseBytes(50000));
  // These are the nearest positions on either side of the valid range 0 to 2. The first failure
  // leaves Abort set, and the second call must still report its own error.
  for (int32_t outside : {-1, 3}) {
    EXPECT_EQ(CompressError([&] { engine.ExtractMembersAt({outside}); }),
              "Tried to access the " + std::to_string(outside) + "th file. This file is not defined");
    EXPECT_TRUE(engine.Abort());
  }
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST_F(ArchiveReadTest, AbortFromStatusEndsQuietlyWithoutTheMember) {
  EventLog log;
  log.Attach(engine);
  // Assigned after Attach so that this handler takes the place of the log's status handler, while
  // the log goes on counting the abort event.
  engine.OnStatus = [](TVtrlCompress* c, const TlzhFileStats&) { c->SetAbort(true); };
  // An abort requested by a handler is not an error: the call returns normally, the abort event
  // fires once, and the partly handled member leaves no file.
  EXPECT_NO_THROW(ExtractOne("C:\\build\\noise.bin"));
  EXPECT_EQ(log.aborted, 1);
  EXPECT_FALSE(platform::FileExists("C:\\app\\noise.bin"));
  EXPECT_TRUE(engine.FilesToProcess().empty());
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST_F(ArchiveReadTest, MissingEntryNamesEntryAndArchive) {
  EXPECT_EQ(CompressError([&] { ExtractOne("C:\\build\\none.dll"); }),
            "The file <C:\\build\\none.dll> was not found in the archive <C:\\dist\\files.1>");
  // A missing entry sets Abort in addition to raising, and the list is cleared even though nothing
  // was extracted. Otherwise the same missing name would still be queued for the next run.
  EXPECT_TRUE(engine.Abort());
  EXPECT_TRUE(engine.FilesToProcess().empty());
}

TEST_F(ArchiveReadTest, OverwriteRules) {
  // The target exists in each case, so the rule decides. Under owAsk the member is written both
  // without a handler and with one that merely returns: the handler has to step in to prevent or
  // redirect the write.
  struct Case {
    TOverwriteType rule;
    bool replaceHandler;
    bool written;
  } cases[] = {
      {TOverwriteType::owAlways, false, true},
      {TOverwriteType::owNever, false, false},
      {TOverwriteType::owAsk, false, true},
      {TOverwriteType::owAsk, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    // Put back for each case, because an earlier case may have replaced it with the 20000 bytes
    // and a kept file could then not be told from a written one.
    machine().WriteFile("C:\\app\\orig.dll", "old");
    EventLog log;
    log.Attach(engine);
    int replaced = 0;
    // The engine is shared by the cases, so a handler from an earlier one must be removed before
    // this case decides whether to install its own.
    engine.OnReplace = nullptr;
    if (c.replaceHandler) engine.OnReplace = [&](TVtrlCompress*, const TlzhFileStats&) { ++replaced; };
    engine.SetOverwrite(c.rule);
    ExtractOne("C:\\build\\orig.dll");
    EXPECT_EQ(machine().ReadFile("C:\\app\\orig.dll"), c.written ? TextBytes(20000) : "old");
    EXPECT_EQ(replaced, c.replaceHandler ? 1 : 0);
    // A kept target still produces one status event with MemberDone set, so a progress display can
    // count the member as dealt with.
    if (!c.written) {
      ASSERT_EQ(log.status.size(), 1u);
      EXPECT_TRUE(log.status[0].MemberDone);
    }
  }
}

TEST_F(ArchiveReadTest, DestinationNameAndReplaceRedirect) {
  // The directory part is dropped: the result is C:\app\other.dll, not a file under C:\app\sub.
  // The name serves one extraction and is then cleared.
  engine.SetDestinationName("sub\\other.dll");
  ExtractOne("C:\\BUILD\\orig.dll");
  EXPECT_EQ(machine().ReadFile("C:\\app\\other.dll"), TextBytes(20000));
  EXPECT_FALSE(platform::FileExists("C:\\app\\orig.dll"));
  EXPECT_EQ(engine.DestinationName(), "");

  // OnReplace may send an existing target to another name in the same directory.
  engine.OnReplace = [](TVtrlCompress* c, const TlzhFileStats&) {
    c->SetDestinationName("C:\\elsewhere\\renamed.dll");
  };
  // other.dll exists from the first extraction, which is what makes OnReplace fire here. The
  // handler's directory is ignored in the same way, so the file arrives as C:\app\renamed.dll.
  engine.SetDestinationName("other.dll");
  ExtractOne("C:\\build\\orig.dll");
  EXPECT_EQ(machine().ReadFile("C:\\app\\renamed.dll"), TextBytes(20000));

  // SkipFile set by a handler leaves the member alone.
  engine.OnReplace = nullptr;
  engine.OnBeforeExtracting = [](TVtrlCompress* c, const TlzhFileStats&) { c->SetSkipFile(true); };
  ExtractOne("C:\\build\\noise.bin");
  EXPECT_FALSE(platform::FileExists("C:\\app\\noise.bin"));
}

// Covers both outcomes of a full disk. Without an OnFullDisk handler the write raises EvcDiskFull;
// with a handler that returns, the run goes on and the size check at the end reports the short
// file. The partial file is removed in both.
TEST_F(ArchiveReadTest, FullTargetDisk) {
  // A: is the floppy drive with 1,457,664 bytes; the member is larger.
  machine().WriteFile("C:\\build\\large.bin", NoiseBytes(1600000, 7));
  TVtrlCompress writer(nullptr);
  writer.SetCompressedFile("C:\\dist\\large.1");
  writer.SetCompressionLevel(TCompressionLevel::colFastest);
  writer.SetFilesToProcess({"C:\\build\\large.bin"});
  writer.Compress(false, 0);
  engine.SetCompressedFile("C:\\dist\\large.1");
  engine.SetExtractDirectory("A:\\");

  // Caught by its own type instead of through CompressError, so that a general error with the same
  // text would not pass.
  try {
    ExtractOne("C:\\build\\large.bin");
    FAIL() << "no error";
  } catch (const EvcDiskFull& e) {
    EXPECT_EQ(e.Message(), "The disk is full");
  }
  EXPECT_TRUE(engine.Abort());
  EXPECT_FALSE(platform::FileExists("A:\\large.bin"));

  int full = 0;
  // The handler frees no space, so returning from it cannot make the write succeed. The same
  // engine is used again although the first failure left Abort set.
  engine.OnFullDisk = [&](TObject*) { ++full; };
  EXPECT_EQ(CompressError([&] { ExtractOne("C:\\build\\large.bin"); }),
            "The decompressed file's size does not match with the actual size of the file.  The "
            "file is C:\\build\\large.bin");
  // At least one call is required and no exact number, since how often a full disk is met depends
  // on how the output is split into writes.
  EXPECT_GE(full, 1);
  EXPECT_FALSE(platform::FileExists("A:\\large.bin"));
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST_F(ArchiveReadTest, ListAndStats) {
  std::vector<std::string> names;
  engine.OnListing = [&](TVtrlCompress*, const TlzhFileStats& s) { names.push_back(s.FileName); };
  engine.List();
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\build\\orig.dll", "C:\\build\\noise.bin"}));
  TlzhFileStats s;
  engine.GetFileStats(1, s);
  EXPECT_EQ(s.FileSize, 50000);
  // TotalSize covers the whole archive, 20000 + 50000, while FileSize and Ratio belong to the
  // member at position 1.
  EXPECT_EQ(s.TotalSize, 70000);
  EXPECT_EQ(s.Ratio, PercentByte(s.CompressedSize, 50000));
  // With two members, position 2 is the first one past the end.
  EXPECT_EQ(CompressError([&] { engine.GetFileStats(2, s); }),
            "Tried to access the 2th file. This file is not defined");
  engine.SetCompressedFile("C:\\dist\\nothing.1");
  EXPECT_EQ(CompressError([&] { engine.LoadHeaders(); }),
            "Cannot open the compressed file C:\\dist\\nothing.1");
}

// Damaged archives end with an error (no hang, no crash) and leave no member that looks complete.
TEST_F(ArchiveReadTest, DamagedArchives) {
  const std::string good = machine().ReadFile("C:\\dist\\files.1");
  // The first member header starts at byte 5, so the cases reach a header field at 5 plus its
  // offset, while the member count is at byte 0. The original field values serve as the base for
  // small shifts.
  const al::MemberHeader first = HeaderAt(good, 5);
  const size_t second = static_cast<size_t>(first.NextHeader);
  auto put32 = [](std::string& s, size_t at, int32_t v) {
    al::PutInt32(reinterpret_cast<uint8_t*>(&s[at]), v);
  };
  // Shared by the cases that break the table itself: a count that the file cannot hold, a
  // NextHeader of 5 that points the first header back to itself, and one far beyond the end of the
  // file.
  const std::string kTable =
      "Could not read the file headers for the compressed file. The Archive file could possible "
      "be corrupt";
  // A message of "ok" means the extraction must succeed; other non-empty text, "error" included,
  // must match exactly. Moving LastOffset back by 100 cuts into the compressed data, while moving
  // it back by 4 removes just the check value that ends a zlib stream. Moving it forward by 500 is
  // harmless, because decoding stops where the stream ends.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string message;  // empty: any EVtrlCompress
  } cases[] = {
      {"count too large", [&](std::string& s) { put32(s, 0, 1000000); }, kTable},
      {"chain loops", [&](std::string& s) { put32(s, 5 + al::kOffNextHeader, 5); }, kTable},
      {"chain outside", [&](std::string& s) { put32(s, 5 + al::kOffNextHeader, 0x7fff0000); }, kTable},
      {"prefix short", [&](std::string& s) { s.resize(3); },
       "Could not read the file headers for the compressed file. The Archive file could possible "
       "be corrupt"},
      {"stream cut", [&](std::string& s) { put32(s, 5 + al::kOffLastOffset, first.LastOffset - 100); }, ""},
      {"stream corrupt", [&](std::string& s) { s[static_cast<size_t>(first.DataOffset) + 40] ^= 0x55; }, ""},
      // A zlib header with the preset-dictionary flag: inflate asks for the dictionary forever.
      {"stream wants a dictionary",
       [&](std::string& s) {
         // The two bytes must still form a valid zlib header, or inflate would reject them before
         // reaching the dictionary. 0x7820 is 30752, which is 31 * 992, so the header check
         // passes, and bit 0x20 of the second byte is the dictionary flag.
         s[static_cast<size_t>(first.DataOffset)] = '\x78';
         s[static_cast<size_t>(first.DataOffset) + 1] = '\x20';
       },
       "error"},
      {"check value missing", [&](std::string& s) { put32(s, 5 + al::kOffLastOffset, first.LastOffset - 4); },
       "The compressed data of C:\\build\\orig.dll ends before its stream is complete"},
      {"data after stream", [&](std::string& s) { put32(s, 5 + al::kOffLastOffset, first.LastOffset + 500); },
       "ok"},
      {"data offset outside", [&](std::string& s) { put32(s, 5 + al::kOffDataOffset, 0x7ffffff0); }, ""},
      {"disk numbers", [&](std::string& s) { s[5 + al::kOffLastDisk] = static_cast<char>(200); }, "ok"},
      {"date out of range", [&](std::string& s) { al::PutDouble(reinterpret_cast<uint8_t*>(&s[5 + al::kOffFileDate]), 1e300); },
       "Cannot set the date of the file just extracted."},
      {"size too small", [&](std::string& s) { put32(s, 5 + al::kOffFileSize, 100); },
       "The decompressed file's size does not match with the actual size of the file.  The file "
       "is C:\\build\\orig.dll"},
  };
  (void)second;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Damage is applied to a fresh copy, so the cases do not add up.
    std::string bad = good;
    c.damage(bad);
    machine().WriteFile("C:\\dist\\bad.1", bad);
    // Checked without being written, the member meets the same checks and errors; only the
    // date, which is set on a written file, is not part of them. Nothing is made.
    {
      TVtrlCompress checker(nullptr);
      checker.SetCompressedFile("C:\\dist\\bad.1");
      checker.SetExtractDirectory("C:\\checked");
      // Stays "ok" when nothing is raised, which lets the result be compared directly with the
      // expected message.
      std::string checked = "ok";
      try {
        checker.CheckMembersAt({0});
      } catch (const EVtrlCompress& e) {
        checked = e.Message();
      }
      if (c.message == "ok" || c.message == "Cannot set the date of the file just extracted.")
        EXPECT_EQ(checked, "ok");
      else if (!c.message.empty())
        EXPECT_EQ(checked, c.message);
      else
        EXPECT_NE(checked, "ok");
      EXPECT_FALSE(platform::DirectoryExists("C:\\checked"));
      EXPECT_EQ(platform::OpenHandleCount(), 0u);
    }
    // A new engine for each case, so no header table or abort state carries over from the previous
    // archive.
    TVtrlCompress reader(nullptr);
    reader.SetCompressedFile("C:\\dist\\bad.1");
    reader.SetExtractDirectory("C:\\bad");
    reader.SetFilesToProcess({"C:\\build\\orig.dll"});
    std::string message;
    bool raised = false;
    // Only the engine's own error type is caught. Anything else escapes and fails the test, so
    // damage has to surface as an EVtrlCompress.
    try {
      reader.Extract();
    } catch (const EVtrlCompress& e) {
      raised = true;
      message = e.Message();
    }
    if (c.message == "ok") {
      EXPECT_FALSE(raised) << message;
      EXPECT_EQ(machine().ReadFile("C:\\bad\\orig.dll"), TextBytes(20000));
      // Removed because later cases extract to the same path and expect no file there; a leftover
      // from a successful case would make them fail.
      platform::DeleteFile("C:\\bad\\orig.dll");
      continue;
    }
    EXPECT_TRUE(raised);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    // Holds for the date case too: its data is complete when setting the date fails, yet the file
    // must not remain.
    EXPECT_FALSE(platform::FileExists("C:\\bad\\orig.dll"));
    EXPECT_EQ(platform::OpenHandleCount(), 0u);
  }
}

// A stored name is only ever a file name in the target directory, whichever separator its
// directory part uses.
TEST_F(ArchiveReadTest, StoredNameCannotLeaveTheTargetDirectory) {
  // Only the stored name of the first member is changed, so the expected contents are still the
  // 20000 bytes of text.
  std::string bad = machine().ReadFile("C:\\dist\\files.1");
  const std::string evil = "C:\\build/../../evil.txt";
  al::PutShortString(reinterpret_cast<uint8_t*>(&bad[5 + al::kOffFileName]), al::kMaxNameLength,
                     evil);
  machine().WriteFile("C:\\dist\\bad.1", bad);
  engine.SetCompressedFile("C:\\dist\\bad.1");
  engine.SetExtractDirectory("C:\\app\\deep");
  // The lookup uses the full stored name, directory part included, while the target keeps just
  // what follows the last separator. If the parts were followed from C:\app\deep, two steps up
  // would give C:\evil.txt and one step C:\app\evil.txt, hence the two checks below.
  ExtractOne(evil);
  EXPECT_EQ(machine().ReadFile("C:\\app\\deep\\evil.txt"), TextBytes(20000));
  EXPECT_FALSE(platform::FileExists("C:\\evil.txt"));
  EXPECT_FALSE(platform::FileExists("C:\\app\\evil.txt"));
}

TEST_F(ArchiveReadTest, FailedReloadLeavesTheTableNotLoaded) {
  // Loads a good table first. Without it the test could not show that a failed reload discards the
  // earlier result of 2.
  ASSERT_EQ(engine.Count(), 2);
  std::string bad = machine().ReadFile("C:\\dist\\files.1");
  al::PutInt32(reinterpret_cast<uint8_t*>(&bad[5 + al::kOffNextHeader]), 5);  // chain loops
  machine().WriteFile("C:\\dist\\files.1", bad);
  // The archive was changed under the same name, so an explicit LoadHeaders is what makes the
  // engine meet the looping chain.
  EXPECT_NE(CompressError([&] { engine.LoadHeaders(); }), "");
  EXPECT_FALSE(engine.HeadersLoaded());
  // The next operation reads the file again instead of answering from a half-read list.
  EXPECT_NE(CompressError([&] { engine.Count(); }), "");
  EXPECT_NE(CompressError([&] { engine.IndexOfFileNumber(0); }), "");
}

// A member whose stream yields far more than its header's size (damage, or an archive made to
// fill the target disk) stops at the first block past that size instead of writing it all.
TEST_F(ArchiveReadTest, StreamLongerThanItsSizeStopsEarly) {
  std::string bad = machine().ReadFile("C:\\dist\\files.1");
  // The header now claims 10 bytes while the stream still yields 20000, so the limit is passed as
  // soon as decoding produces more than 10.
  al::PutInt32(reinterpret_cast<uint8_t*>(&bad[5 + al::kOffFileSize]), 10);
  machine().WriteFile("C:\\dist\\bad.1", bad);
  engine.SetCompressedFile("C:\\dist\\bad.1");
  int32_t mostDone = 0;
  // Keeps the highest progress value reported. It must not exceed 10, which shows that the block
  // crossing the limit was not counted as done.
  engine.OnStatus = [&](TVtrlCompress*, const TlzhFileStats& s) {
    mostDone = std::max(mostDone, s.BytesDone);
  };
  EXPECT_EQ(CompressError([&] { ExtractOne("C:\\build\\orig.dll"); }),
            "The decompressed file's size does not match with the actual size of the file.  The "
            "file is C:\\build\\orig.dll");
  EXPECT_LE(mostDone, 10);
  EXPECT_TRUE(engine.Abort());
  EXPECT_FALSE(platform::FileExists("C:\\app\\orig.dll"));
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

// A member whose name is that of the archive, extracted into the archive's own folder, must not
// truncate (and then remove) the archive it is read from.
TEST_F(ArchiveReadTest, MemberCannotReplaceItsArchive) {
  machine().WriteFile("C:\\build\\FILES.1", "member bytes");
  TVtrlCompress writer(nullptr);
  writer.SetCompressedFile("C:\\dist\\files.1");
  writer.SetFilesToProcess({"C:\\build\\FILES.1"});
  writer.Compress(true, 0);
  // Taken after the append, which itself changes the archive, so that the comparison covers the
  // extraction alone.
  const std::string before = machine().ReadFile("C:\\dist\\files.1");
  engine.SetExtractDirectory("C:\\dist");
  // Target and archive names differ in case only, FILES.1 against files.1, and must be recognised
  // as one file before the target is opened for writing.
  EXPECT_EQ(CompressError([&] { ExtractOne("C:\\build\\FILES.1"); }),
            "Cannot extract the file C:\\dist\\FILES.1 over the compressed file C:\\dist\\files.1");
  // Compared inside EXPECT_TRUE so that a failure prints the short text and not the binary
  // contents of both archives.
  EXPECT_TRUE(machine().ReadFile("C:\\dist\\files.1") == before) << "the archive changed";
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

// Another name of the archive's own file (a hard or symbolic link) is the archive all the same.
TEST_F(ArchiveReadTest, MemberCannotReplaceItsArchiveThroughALink) {
  machine().WriteFile("C:\\build\\hard.1", "member bytes");
  machine().WriteFile("C:\\build\\soft.1", "member bytes");
  TVtrlCompress writer(nullptr);
  writer.SetCompressedFile("C:\\dist\\files.1");
  writer.SetFilesToProcess({"C:\\build\\hard.1", "C:\\build\\soft.1"});
  writer.Compress(true, 0);
  const std::string archive = machine().HostPath("C:\\dist\\files.1");
  // The links are made through the host's file system after both members have been appended. From
  // then on C:\dist\hard.1 and C:\dist\soft.1 lead to the archive's data, so comparing names is
  // not enough to detect the clash.
  std::filesystem::create_hard_link(archive, machine().HostPath("C:\\dist") + "/hard.1");
  std::filesystem::create_symlink(archive, machine().HostPath("C:\\dist") + "/soft.1");
  const std::string before = machine().ReadFile("C:\\dist\\files.1");
  engine.SetExtractDirectory("C:\\dist");
  for (const char* member : {"C:\\build\\hard.1", "C:\\build\\soft.1"}) {
    SCOPED_TRACE(member);
    const std::string target = std::string("C:\\dist\\") + (member + 9);
    EXPECT_EQ(CompressError([&] { ExtractOne(member); }),
              "Cannot extract the file " + target + " over the compressed file C:\\dist\\files.1");
    EXPECT_TRUE(machine().ReadFile("C:\\dist\\files.1") == before) << "the archive changed";
    EXPECT_EQ(platform::OpenHandleCount(), 0u);
  }
  // The plain copy refuses a link to its source too.
  EXPECT_EQ(CompressError([&] { engine.CopyFile("C:\\dist\\files.1", "C:\\dist\\soft.1"); }),
            "Cannot copy the file C:\\dist\\files.1 onto itself");
  EXPECT_EQ(CompressError([&] { engine.CopyFile("C:\\dist\\files.1", "C:\\dist\\hard.1"); }),
            "Cannot copy the file C:\\dist\\files.1 onto itself");
  EXPECT_TRUE(machine().ReadFile("C:\\dist\\files.1") == before) << "the archive changed";
}

// Copying a file onto itself (by another spelling of its name) would truncate it before reading.
TEST_F(ArchiveReadTest, CopyFileOntoItselfKeepsTheFile) {
  machine().WriteFile("C:\\src\\same.bin", NoiseBytes(10000));
  // The check has to ignore case in both the directory and the file name, and it has to come
  // before the target is created, since creating it would empty the source.
  EXPECT_EQ(CompressError([&] { engine.CopyFile("C:\\src\\same.bin", "c:\\SRC\\Same.BIN"); }),
            "Cannot copy the file C:\\src\\same.bin onto itself");
  EXPECT_EQ(machine().ReadFile("C:\\src\\same.bin"), NoiseBytes(10000));
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
  // A rule that keeps the existing file decides before the check: nothing to refuse.
  engine.SetOverwrite(TOverwriteType::owNever);
  engine.CopyFile("C:\\src\\same.bin", "C:\\src\\same.bin");
  EXPECT_EQ(machine().ReadFile("C:\\src\\same.bin"), NoiseBytes(10000));
}

TEST_F(ArchiveReadTest, CopyFileOfExactBlockMultiple) {
  // 24576 bytes fill three blocks of 8192 exactly, so no short read marks the end and the loop
  // needs one more read to find it.
  machine().WriteFile("C:\\src\\blocks.bin", NoiseBytes(8192 * 3));
  std::vector<TlzhFileStats> status;
  engine.OnStatus = [&](TVtrlCompress*, const TlzhFileStats& s) { status.push_back(s); };
  EXPECT_EQ(CompressError([&] { engine.CopyFile("C:\\src\\blocks.bin", "C:\\dst\\copy.bin"); }),
            "Cannot create the file C:\\dst\\copy.bin");  // the directory is the caller's
  // Drops anything recorded by the failed attempt, so that the count below belongs to the
  // successful copy alone.
  status.clear();
  ASSERT_TRUE(platform::CreateDirectory("C:\\dst"));
  engine.CopyFile("C:\\src\\blocks.bin", "C:\\dst\\copy.bin");
  EXPECT_EQ(machine().ReadFile("C:\\dst\\copy.bin"), NoiseBytes(8192 * 3));
  // Three full reads, a fourth that reads nothing, then the closing event.
  ASSERT_EQ(status.size(), 5u);
  // The empty fourth read still reports progress, with the total unchanged at 24576 and 100
  // percent.
  EXPECT_EQ(status[3].BytesDone, 8192 * 3);
  EXPECT_EQ(status[3].Percent, 100);
  EXPECT_TRUE(status[4].MemberDone);
  EXPECT_EQ(status[4].FileName, "C:\\src\\blocks.bin");
  double a = 0, b = 0;
  platform::FileAge("C:\\src\\blocks.bin", &a);
  platform::FileAge("C:\\dst\\copy.bin", &b);
  EXPECT_NEAR(a, b, 1.0 / 86400);
  // CopyFile splits its target path into these two properties and leaves them set, unlike an
  // extraction, which clears DestinationName. A later extraction would use them unless they are
  // set again.
  EXPECT_EQ(engine.ExtractDirectory(), "C:\\dst\\");
  EXPECT_EQ(engine.DestinationName(), "copy.bin");

  // owNever keeps an existing target; a build abort raises.
  machine().WriteFile("C:\\dst\\copy.bin", "old");
  engine.SetOverwrite(TOverwriteType::owNever);
  engine.CopyFile("C:\\src\\blocks.bin", "C:\\dst\\copy.bin");
  EXPECT_EQ(machine().ReadFile("C:\\dst\\copy.bin"), "old");
  engine.SetOverwrite(TOverwriteType::owAlways);
  // This flag is global, not part of the engine, so it must be reset afterwards or the copies
  // below would raise as well.
  InstallAborted = true;
  EXPECT_THROW(engine.CopyFile("C:\\src\\blocks.bin", "C:\\dst\\copy2.bin"), EUserAbortInstall);
  InstallAborted = false;
  {
    // A failed read is not the end of the file.
    platform::ScopedFault fault(platform::FaultKind::kRead, 2, platform::ERROR_READ_FAULT);
    // Either text is accepted, since both report the failure. What must not happen is a return
    // without an error, as if the file had ended at the failed read.
    const std::string message =
        CompressError([&] { engine.CopyFile("C:\\src\\blocks.bin", "C:\\dst\\cut.bin"); });
    EXPECT_TRUE(message == "Cannot read the file C:\\src\\blocks.bin" ||
                message == "The copy C:\\dst\\cut.bin of C:\\src\\blocks.bin is incomplete")
        << message;
  }
  // A full disk whose handler returns leaves a short copy, which is reported, not dated.
  machine().WriteFile("C:\\src\\large.bin", NoiseBytes(1500000, 3));
  engine.OnFullDisk = [](TObject*) {};
  // The source of 1,500,000 bytes exceeds the 1,457,664 of the floppy by 42,336, so the copy
  // cannot be complete once the handler has returned.
  EXPECT_EQ(CompressError([&] { engine.CopyFile("C:\\src\\large.bin", "A:\\large.bin"); }),
            "The copy A:\\large.bin of C:\\src\\large.bin is incomplete");
  engine.OnFullDisk = nullptr;
  EXPECT_EQ(CompressError([&] { engine.CopyFile("C:\\src\\none.bin", "C:\\dst\\x.bin"); }),
            "Cannot open the file C:\\src\\none.bin");
  // Checked once at the end, after the failed creation, the abort, the read fault, the full disk
  // and the missing source, so a handle leaked by one of them shows here.
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace vantrell::testing
