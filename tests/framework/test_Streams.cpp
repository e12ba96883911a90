/*
 * Drives the memory and file streams through the same read, write, seek and resize calls and
 * checks how each reports failure. File tests run against the C: drive of a scratch machine held
 * by the fixture, which GoogleTest builds anew for each test, so files don't carry over. Injected
 * read and write faults must surface as exceptions, and must not pass for a short file.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/Streams.h"
#include "framework/Strings.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

class StreamsTest : public ::testing::Test {
 protected:
  testing::ScratchMachine machine;
};

TEST_F(StreamsTest, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream s;
  s.WriteString("hello");
  EXPECT_EQ(s.Size(), 5);
  s.SetPosition(1);
  EXPECT_EQ(s.ReadString(3), "ell");
  // Position is 4 after reading "ell", so only the fifth byte is left.
  EXPECT_EQ(s.ReadString(10), "o");  // short at the end, no error
  char c;
  EXPECT_THROW(s.ReadBuffer(&c, 1), EReadError);
  // Moves the position to 7, so "!" lands at offset 7 and the size becomes 8.
  s.Seek(2, soEnd);  // past the end: the gap reads as zero bytes once written
  s.WriteString("!");
  EXPECT_EQ(s.DataString(), std::string("hello\0\0!", 8));
  EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
  // Shrinking below the current position pulls the position back to the new end.
  s.SetSize(2);
  EXPECT_EQ(s.DataString(), "he");
  EXPECT_EQ(s.Position(), 2);
}

TEST_F(StreamsTest, FileStreamOverTheMachinesFiles) {
  {
    // The inner block destroys this stream before the file is read back and reopened.
    TFileStream out("C:\\data.bin", fmCreate);
    out.WriteString("0123456789");
    out.SetSize(4);
  }
  EXPECT_EQ(machine.ReadFile("C:\\data.bin"), "0123");
  TFileStream in("C:\\data.bin", fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(in.Size(), 4);
  in.Seek(-2, soEnd);
  EXPECT_EQ(in.ReadRest(), "23");
  // Someone denying writes keeps others from opening it for writing.
  EXPECT_THROW(TFileStream("C:\\data.bin", fmOpenWrite), EFOpenError);
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, even though ReadRest left the position at
  // the end.
  EXPECT_EQ(copy.CopyFrom(in, 0), 4);
  EXPECT_EQ(copy.DataString(), "0123");
}

TEST_F(StreamsTest, OpenAndCreateFailuresSayWhichFileAndWhy) {
  try {
    TFileStream("C:\\nowhere\\x.txt", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Cannot open file C:\\nowhere\\x.txt"), std::string::npos)
        << e.Message();
  }
  // The same missing folder gives a different exception type when creating than when opening.
  EXPECT_THROW(TFileStream("C:\\nowhere\\x.txt", fmCreate), EFCreateError);
}

TEST_F(StreamsTest, ShortWriteOnAFullDiskRaises) {
  TFileStream out("C:\\full.bin", fmCreate);
  platform::ScopedFault fault(platform::FaultKind::kWrite, 1, platform::ERROR_DISK_FULL, 3);
  EXPECT_THROW(out.WriteString("abcdef"), EWriteError);
}

TEST_F(StreamsTest, FailedReadIsNotTakenForTheEndOfTheFile) {
  machine.WriteFile("C:\\big.txt", std::string(20000, 'x'));
  {
    TFileStream in("C:\\big.txt", fmOpenRead);
    platform::ScopedFault fault(platform::FaultKind::kRead, 2, platform::ERROR_READ_FAULT);
    EXPECT_THROW(in.ReadRest(), EReadError);
    EXPECT_TRUE(in.ReadFailed());
  }
  // Loading a list from it is refused, not cut short.
  TStringList lines;
  platform::ScopedFault again(platform::FaultKind::kRead, 1, platform::ERROR_READ_FAULT);
  EXPECT_THROW(lines.LoadFromFile("C:\\big.txt"), EReadError);
  EXPECT_EQ(lines.Count(), 0);
}

}  // namespace
}  // namespace vantrell
