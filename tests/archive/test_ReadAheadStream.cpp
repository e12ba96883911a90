// The read-ahead stream answers every read and seek as the stream below it would.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "archive/ReadAheadStream.h"

namespace vantrell {
namespace {

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return data;
}

TEST(ReadAheadStreamTest, ReadsAndSeeksMatchThePlainStream) {
  const std::string data = Pattern(300000);  // several blocks and a partial one
  TMemoryStream plain(data);
  TReadAheadStream ahead(std::make_unique<TMemoryStream>(data));
  std::mt19937 random(7);
  for (int step = 0; step < 2000; ++step) {
    const int64_t to = static_cast<int64_t>(random() % (data.size() + 100));  // past the end too
    ASSERT_EQ(ahead.Seek(to, soBeginning), plain.Seek(to, soBeginning));
    // Short reads within a block, reads across blocks and reads larger than a block.
    const int32_t counts[] = {1, 176, 4096, 65535, 65536, 200000};
    const int32_t count = counts[random() % 6];
    std::string a(static_cast<size_t>(count), '\0'), b(static_cast<size_t>(count), '\0');
    ASSERT_EQ(ahead.Read(a.data(), count), plain.Read(b.data(), count)) << "at " << to;
    ASSERT_EQ(a, b) << "at " << to;
    ASSERT_EQ(ahead.Position(), plain.Position());
  }
  EXPECT_EQ(ahead.Seek(-10, soEnd), plain.Seek(-10, soEnd));
  EXPECT_EQ(ahead.Seek(5, soCurrent), plain.Seek(5, soCurrent));
  EXPECT_EQ(ahead.Size(), static_cast<int64_t>(data.size()));
}

TEST(ReadAheadStreamTest, WritesGoThroughAndAreReadBack) {
  auto inner = std::make_unique<TMemoryStream>(Pattern(100000));
  TMemoryStream* file = inner.get();
  TReadAheadStream ahead(std::move(inner));
  char byte = 0;
  ahead.SetPosition(10);
  ASSERT_EQ(ahead.Read(&byte, 1), 1);  // the first block is read ahead now
  ahead.SetPosition(20);
  ASSERT_EQ(ahead.Write("XYZ", 3), 3);
  EXPECT_EQ(ahead.Position(), 23);
  std::string three(3, '\0');
  ahead.SetPosition(20);
  ASSERT_EQ(ahead.Read(three.data(), 3), 3);
  EXPECT_EQ(three, "XYZ");
  file->SetPosition(20);
  EXPECT_EQ(file->ReadString(3), "XYZ");
}

}  // namespace
}  // namespace vantrell
