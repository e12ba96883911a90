// Compress on worker threads writes what the one-thread path writes: the same archive bytes, the
// same events with the same values, and on an error or an abort the same partial archive.
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>

#include "ArchiveTestSupport.h"
#include "archive/DeflateAhead.h"
#include "platform/Files.h"

namespace vantrell::testing {
namespace {

struct Source {
  std::string name;
  std::string bytes;
};

// Everything a run of Compress shows: the archive, each event in order with every field of its
// record, the error and the flags.
struct Outcome {
  std::string archive;
  std::vector<std::string> events;
  std::string error;
  bool abort = false;
  int aborted = 0;
};

std::string Describe(const char* event, const TlzhFileStats& s) {
  std::ostringstream o;
  o << event << ' ' << s.FileName << " p" << int{s.Percent} << " b" << s.BytesDone << " c"
    << s.CompressedSize << " r" << int{s.Ratio} << " f" << s.FileSize << " d" << s.MemberDone
    << " tp" << int{s.TotalPercent} << " td" << s.TotalDone << " tc" << s.TotalCompressedSize
    << " tr" << int{s.TotalRatio} << " ts" << s.TotalSize << " h";
  for (uint8_t byte : s.Header) o << ' ' << int{byte};
  return o.str();
}

// The first event where two runs part, or "" when they agree.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) return "event " + std::to_string(i) + ":\n  " + x + "\n  " + y;
  }
  return "";
}

class ArchiveThreadsTest : public ScratchMachineTest {
 protected:
  const std::filesystem::file_time_type kDate =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);

  // Writes the sources afresh, then compresses them on `threads` threads into C:\out\a.1, with
  // `tamper` run from the first OnBeforeAdding and `abortAt` > 0 setting Abort at that status.
  Outcome Run(const std::vector<Source>& sources, int32_t threads,
              const std::function<void()>& tamper = nullptr, size_t abortAt = 0,
              bool append = false, TCompressionLevel level = TCompressionLevel::colMax) {
    // The sources are written again for every run, with one date, so that the runs see the same
    // files.
    for (const Source& s : sources) {
      machine().WriteFile(s.name, s.bytes);
      std::filesystem::last_write_time(machine().HostPath(s.name), kDate);
    }
    if (!append) platform::DeleteFile("C:\\out\\a.1");
    Outcome out;
    TVtrlCompress engine(nullptr);
    engine.SetThreads(threads);
    engine.SetCompressionLevel(level);
    bool tampered = false;
    engine.OnBeforeAdding = [&](TVtrlCompress*, const TlzhFileStats& s) {
      out.events.push_back(Describe("before", s));
      if (tamper && !tampered) {
        tampered = true;
        tamper();
      }
    };
    engine.OnAfterAdding = [&](TVtrlCompress*, const TlzhFileStats& s) {
      out.events.push_back(Describe("after", s));
    };
    engine.OnStatus = [&](TVtrlCompress* e, const TlzhFileStats& s) {
      out.events.push_back(Describe("status", s));
      if (abortAt > 0 && out.events.size() >= abortAt) e->SetAbort(true);
    };
    engine.OnAborted = [&](TObject*) { ++out.aborted; };
    engine.SetCompressedFile("C:\\out\\a.1");
    std::vector<std::string> names;
    for (const Source& s : sources) names.push_back(s.name);
    engine.SetFilesToProcess(names);
    out.error = CompressError([&] { engine.Compress(append, 7); });
    out.abort = engine.Abort();
    out.archive = machine().ReadFile("C:\\out\\a.1");
    EXPECT_EQ(platform::OpenHandleCount(), 0u);
    return out;
  }

  // The one-thread run and runs on 2 and 4 threads agree in everything.
  void ExpectSameOnThreads(const std::vector<Source>& sources,
                           const std::function<void()>& tamper = nullptr, size_t abortAt = 0) {
    const Outcome one = Run(sources, 1, tamper, abortAt);
    for (int32_t threads : {2, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Outcome many = Run(sources, threads, tamper, abortAt);
      EXPECT_TRUE(many.archive == one.archive) << "the archives differ";
      EXPECT_EQ(FirstDifference(one.events, many.events), "");
      EXPECT_EQ(many.error, one.error);
      EXPECT_EQ(many.abort, one.abort);
      EXPECT_EQ(many.aborted, one.aborted);
    }
  }
};

// Sizes around the 64 KiB reads and blocks, empty members, members that deflate well and badly.
std::vector<Source> Mixed(size_t count) {
  std::vector<Source> sources;
  const size_t sizes[] = {0, 1, 65535, 65536, 65537, 300000, 10, 200000};
  for (size_t i = 0; i < count; ++i) {
    const size_t n = sizes[i % std::size(sizes)] + i;
    sources.push_back({"C:\\src\\m" + std::to_string(i) + ".dat",
                       i % 3 == 0 ? NoiseBytes(n, static_cast<uint32_t>(i)) : TextBytes(n)});
  }
  return sources;
}

TEST_F(ArchiveThreadsTest, ArchivesAndEventsMatchTheOneThreadPath) {
  const std::vector<Source> shapes[] = {
      Mixed(2),
      Mixed(40),
      // Few members, each many blocks long: the writer waits on the member it is at while the
      // others are deflated ahead within the budget.
      {{"C:\\src\\big1.bin", NoiseBytes(3'000'000, 5)},
       {"C:\\src\\big2.txt", TextBytes(4'000'000)},
       {"C:\\src\\empty.txt", ""},
       {"C:\\src\\big3.bin", NoiseBytes(2'500'000, 6)}},
  };
  for (const auto& sources : shapes) {
    SCOPED_TRACE(std::to_string(sources.size()) + " members");
    ExpectSameOnThreads(sources);
    EXPECT_EQ(CountOf(Run(sources, 4).archive), static_cast<int32_t>(sources.size()));
  }
}

TEST_F(ArchiveThreadsTest, AppendsAndLevelsMatchTheOneThreadPath) {
  const std::vector<Source> first = Mixed(5);
  std::vector<Source> more = Mixed(9);
  more.erase(more.begin(), more.begin() + 5);
  for (TCompressionLevel level : {TCompressionLevel::colNone, TCompressionLevel::colFastest,
                                  TCompressionLevel::colDefault}) {
    SCOPED_TRACE(int(level));
    Run(first, 1, nullptr, 0, false, level);
    const Outcome one = Run(more, 1, nullptr, 0, true, level);
    Run(first, 1, nullptr, 0, false, level);
    const Outcome many = Run(more, 3, nullptr, 0, true, level);
    EXPECT_TRUE(many.archive == one.archive) << "the archives differ";
    EXPECT_EQ(FirstDifference(one.events, many.events), "");
    EXPECT_EQ(CountOf(many.archive), 9);
  }
}

TEST_F(ArchiveThreadsTest, AnErrorMidwayLeavesWhatTheOneThreadPathLeaves) {
  // Each case changes the fourth source once the first member has begun, after every header was
  // built: the error comes in the fourth member, after the first three and, when the source
  // changed size, after the blocks of the fourth that came before the change showed.
  std::vector<Source> sources = Mixed(8);
  sources[3].bytes = NoiseBytes(300000, 9);
  const std::string fourth = sources[3].name;
  const struct {
    const char* what;
    std::function<void()> tamper;
    const char* message;
  } cases[] = {
      {"shrunk", [&] { machine().WriteFile(fourth, sources[3].bytes.substr(0, 250000)); },
       "The file C:\\src\\m3.dat changed while it was being added"},
      {"grown", [&] { machine().WriteFile(fourth, sources[3].bytes + TextBytes(200000)); },
       "The file C:\\src\\m3.dat changed while it was being added"},
      {"removed", [&] { platform::DeleteFile(fourth); }, "Cannot open the file C:\\src\\m3.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameOnThreads(sources, c.tamper);
    const Outcome many = Run(sources, 4, c.tamper);
    EXPECT_EQ(many.error, c.message);
    EXPECT_TRUE(many.abort);
  }
}

TEST_F(ArchiveThreadsTest, AnAbortMidwayLeavesWhatTheOneThreadPathLeaves) {
  const std::vector<Source> sources = Mixed(12);
  // Early in a member, at a member's end and late in the run.
  for (size_t at : {3u, 10u, 30u}) {
    SCOPED_TRACE("abort at event " + std::to_string(at));
    ExpectSameOnThreads(sources, nullptr, at);
    const Outcome many = Run(sources, 4, nullptr, at);
    EXPECT_EQ(many.aborted, 1);
    EXPECT_EQ(many.error, "");
  }
}

TEST_F(ArchiveThreadsTest, MembersAheadStayWithinTheBudget) {
  // Members that deflate badly, several times the budget together: without the budget the
  // workers' blocks and the reads waiting for them would pile up to about 4 MB.
  constexpr size_t kBudget = size_t{1} << 20;
  constexpr int64_t kSize = 600'000;
  std::vector<TDeflateAhead::TSource> sources;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "C:\\src\\n" + std::to_string(i) + ".bin";
    machine().WriteFile(name, NoiseBytes(kSize, static_cast<uint32_t>(i)));
    sources.push_back({name, kSize});
  }
  TDeflateAhead ahead(sources, 9, 4, kBudget);
  for (size_t i = 0; i < sources.size(); ++i) {
    ahead.Open(i);
    int64_t bytes = 0;
    for (bool last = false; !last;) {
      const TDeflatedBlock block = ahead.Next(i);
      bytes += static_cast<int64_t>(block.bytes.size());
      last = block.last;
    }
    EXPECT_GT(bytes, kSize);
  }
  // The member being written may hold a few reads and their blocks beyond the budget.
  EXPECT_LE(ahead.HighWater(), kBudget + (size_t{1} << 20));
}

}  // namespace
}  // namespace vantrell::testing
