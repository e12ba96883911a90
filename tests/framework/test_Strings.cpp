/*
 * Checks TStringList and SplitLines: editing with attached objects, sorting, duplicates, comma
 * text, name=value lines, files, ownership and change events. Most tests build one list and keep
 * changing it, so later expectations depend on the state earlier calls left behind. A logging
 * subclass also checks that one list operation doesn't run through another's override.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Streams.h"
#include "framework/Strings.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

// Logs which list operation ran, as a list that re-parses itself on some of them does.
class TLoggingList : public TStringList {
  VANTRELL_CLASS(TLoggingList, TStringList)
 public:
  std::vector<std::string> log;
  int32_t Add(const std::string& s) override { return Note("Add", inherited::Add(s)); }
  int32_t AddObject(const std::string& s, TObject* o) override {
    return Note("AddObject", inherited::AddObject(s, o));
  }
  void AddStrings(const TStrings* s) override {
    inherited::AddStrings(s), log.push_back("AddStrings");
  }
  void Clear() override { inherited::Clear(), log.push_back("Clear"); }
  void Insert(int32_t i, const std::string& s) override {
    inherited::Insert(i, s), log.push_back("Insert");
  }
  void InsertObject(int32_t i, const std::string& s, TObject* o) override {
    inherited::InsertObject(i, s, o), log.push_back("InsertObject");
  }
  void Delete(int32_t i) override { inherited::Delete(i), log.push_back("Delete"); }
  void Move(int32_t a, int32_t b) override { inherited::Move(a, b), log.push_back("Move"); }
  void Exchange(int32_t a, int32_t b) override {
    inherited::Exchange(a, b), log.push_back("Exchange");
  }
  void Sort() override { inherited::Sort(), log.push_back("Sort"); }
  void Assign(const TPersistent* s) override { inherited::Assign(s), log.push_back("Assign"); }
  void LoadFromStream(TStream& s) override {
    inherited::LoadFromStream(s), log.push_back("LoadFromStream");
  }
  void LoadFromFile(const std::string& f) override {
    inherited::LoadFromFile(f), log.push_back("LoadFromFile");
  }
  void SetText(const std::string& t) override { inherited::SetText(t), log.push_back("SetText"); }

 private:
  // The inherited call is evaluated as the index argument, so it finishes before the name is
  // logged. If it called another override, that name would come first in the log.
  int32_t Note(const char* what, int32_t index) {
    log.push_back(what);
    return index;
  }
};

class StringsTest : public ::testing::Test {
 protected:
  testing::ScratchMachine machine;
};

TEST_F(StringsTest, EachListOperationReachesOnlyItsOwnOverride) {
  TLoggingList list;
  TStringList other;
  other.SetText("x\ny\n");
  TMemoryStream stream(std::string("s1\r\ns2"));
  machine.WriteFile("C:\\lines.txt", "f1\rf2\n");

  struct Step {
    const char* expected;
    std::function<void()> run;
  };
  TObject marker;
  // The steps share one list and their order matters: the additions and insertions leave six
  // lines, d, c, b, a, x, y, so the indexes used by Move, Exchange and Delete are valid.
  const Step steps[] = {
      {"Add", [&] { list.Add("b"); }},
      {"AddObject", [&] { list.AddObject("a", &marker); }},
      {"AddStrings", [&] { list.AddStrings(&other); }},
      {"Insert", [&] { list.Insert(0, "c"); }},
      {"InsertObject", [&] { list.InsertObject(0, "d", nullptr); }},
      {"Move", [&] { list.Move(0, 2); }},
      {"Exchange", [&] { list.Exchange(0, 1); }},
      {"Delete", [&] { list.Delete(0); }},
      {"Sort", [&] { list.Sort(); }},
      {"Clear", [&] { list.Clear(); }},
      {"Assign", [&] { list.Assign(&other); }},
      {"LoadFromStream", [&] { list.LoadFromStream(stream); }},
      {"LoadFromFile", [&] { list.LoadFromFile("C:\\lines.txt"); }},
      {"SetText", [&] { list.SetText("t"); }},
  };
  for (const Step& s : steps) {
    list.log.clear();
    s.run();
    // The whole log is compared, so a nested call fails the step: if AddStrings went through the
    // virtual Add, the log would be Add, Add, AddStrings.
    EXPECT_EQ(list.log, std::vector<std::string>{s.expected});
  }
}

TEST_F(StringsTest, OperationsKeepLinesAndObjectsTogether) {
  TStringList list;
  TObject one, two;
  list.AddObject("one", &one);
  list.AddObject("two", &two);
  list.Add("three");
  // The line is taken out and put back at index 2, so the other two move up by one.
  list.Move(0, 2);
  EXPECT_EQ(list.Text(), "two\r\nthree\r\none\r\n");
  EXPECT_EQ(list.Objects(2), &one);
  list.Exchange(0, 2);
  EXPECT_EQ(list.Objects(0), &one);
  EXPECT_EQ(list.Objects(2), &two);
  // Lookup ignores case by default.
  EXPECT_EQ(list.IndexOf("THREE"), 1);
  EXPECT_EQ(list.IndexOfObject(&two), 2);
  list.SetStrings(1, "3");
  EXPECT_EQ(list.Strings(1), "3");
  EXPECT_THROW(list.Get(3), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  // With three lines, 3 would be the position just after the last one; 4 would leave a gap.
  EXPECT_THROW(list.Insert(4, "x"), EStringListError);
  try {
    list.Move(0, 7);
    FAIL();
  } catch (const EStringListError& e) {
    // The message carries the offending target index, not the valid source index 0.
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
  EXPECT_EQ(list.Count(), 3);
  list.AddStrings(&list);  // itself: once more, not without end
  EXPECT_EQ(list.Text(), "one\r\n3\r\ntwo\r\none\r\n3\r\ntwo\r\n");
  EXPECT_EQ(list.Objects(3), &one);
  TStringList sorted;
  sorted.SetText("b\na\n");
  sorted.SetSorted(true);
  sorted.SetDuplicates(dupAccept);
  // Adding a sorted list to itself inserts among the lines being read, yet each must be taken
  // exactly once.
  sorted.AddStrings(&sorted);
  EXPECT_EQ(sorted.Text(), "a\r\na\r\nb\r\nb\r\n");
}

TEST_F(StringsTest, TextSplitsAtEveryLineBreakKind) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\nc\r\n", {"a", "b", "c"}},
      {"\n", {""}},
  };
  // A break ends a line instead of starting another, so "\n" is one empty line while "" is none. A
  // "\r\n" pair counts as one break.
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST_F(StringsTest, SortedListsKeepOrderAndHandleDuplicates) {
  TStringList list;
  list.SetText("pear\napple\nFig\n");
  list.SetSorted(true);
  EXPECT_EQ(list.CommaText(), "apple,Fig,pear");
  // Order ignores case here, so "banana" goes between "apple" and "Fig".
  EXPECT_EQ(list.Add("banana"), 1);
  EXPECT_EQ(list.Add("APPLE"), 0);  // ignored duplicate answers the existing line
  EXPECT_EQ(list.Count(), 4);
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("fig"), EStringListError);
  // A sorted list decides positions itself, so inserting at a chosen index is refused.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  int32_t index = -1;
  EXPECT_TRUE(list.Find("PEAR", index));
  EXPECT_EQ(index, 3);
  // On a miss, the index is where the line would be inserted: after apple and banana, before Fig.
  EXPECT_FALSE(list.Find("cherry", index));
  EXPECT_EQ(index, 2);
  // Changing case sensitivity sorts the list again; "F" has a lower character code than "a", so
  // Fig moves to the front.
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.CommaText(), "Fig,apple,banana,pear");
  // Taking the lines of an unsorted list keeps this one sorted.
  TStringList plain;
  plain.SetText("b\na\nb\n");
  // The second "b" is the duplicate that triggers the error.
  EXPECT_THROW(list.Assign(&plain), EStringListError);  // dupError: refused whole
  EXPECT_EQ(list.Count(), 4);
  list.SetDuplicates(dupIgnore);
  // The source order b, a, b becomes a, b, with the repeated "b" dropped.
  list.Assign(&plain);
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.CommaText(), "a,b");
}

TEST_F(StringsTest, CommaTextAndValuesRoundTrip) {
  TStringList list;
  // The space after the first comma is skipped, a doubled quote inside quotes stands for one, and
  // the trailing comma adds a last empty item. That gives a, b c, say "hi", an empty item, d and
  // another empty item.
  list.SetCommaText("a, \"b c\",\"say \"\"hi\"\"\",,d,");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Strings(1), "b c");
  EXPECT_EQ(list.Strings(2), "say \"hi\"");
  EXPECT_EQ(list.Strings(5), "");
  TStringList copy;
  copy.SetCommaText(list.CommaText());
  EXPECT_TRUE(copy.Equals(&list));

  TStringList values;
  values.SetValues("Dir", "C:\\App");
  // The first "=" separates name from value, so the value may contain more of them.
  values.SetValues("Name", "x=y");
  EXPECT_EQ(values.Values("DIR"), "C:\\App");
  EXPECT_EQ(values.Values("name"), "x=y");
  // Setting an empty value removes the line, and the name matches regardless of case.
  values.SetValues("dir", "");
  EXPECT_EQ(values.Text(), "Name=x=y\r\n");
}

TEST_F(StringsTest, FilesRoundTripAndMissingFilesRaise) {
  TStringList list;
  list.Add("first");
  list.Add("");
  list.SaveToFile("C:\\out.txt");
  // The second line break is the empty line, which must survive the round trip.
  EXPECT_EQ(machine.ReadFile("C:\\out.txt"), "first\r\n\r\n");
  TStringList back;
  back.LoadFromFile("C:\\out.txt");
  EXPECT_TRUE(back.Equals(&list));
  EXPECT_THROW(back.LoadFromFile("C:\\missing.txt"), EFOpenError);
  EXPECT_TRUE(back.Equals(&list));  // a failed load changes nothing
}

TEST_F(StringsTest, OwnedObjectsAreFreedWithTheirLines) {
  // Counts destructions through the caller's counter, which has to outlive the objects.
  struct TCounted : TObject {
    explicit TCounted(int* n) : n(n) {}
    ~TCounted() override { ++*n; }
    int* n;
  };
  int freed = 0;
  {
    TStringList list;
    list.SetOwnsObjects(true);
    list.AddObject("a", new TCounted(&freed));
    list.AddObject("b", new TCounted(&freed));
    list.AddObject("c", new TCounted(&freed));
    // Deleting a line frees its object at once; the other two go when the list is destroyed at the
    // end of the block.
    list.Delete(0);
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 3);
}

TEST_F(StringsTest, ChangeEventsFireOncePerChangeAndOncePerUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.Add("a");
  list.Add("b");
  EXPECT_EQ(changes, 2);
  // Changes up to EndUpdate are reported as one event, so the add and the delete raise the count
  // only from 2 to 3.
  list.BeginUpdate();
  list.Add("c");
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(changes, 3);
  // Replacing the whole text counts as one change, however many lines it brings.
  list.SetText("x\ny\nz");
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace vantrell
