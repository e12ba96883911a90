/*
 * Covers the text form of components: writing, reading back, defaults, nested objects, references
 * and errors. The test classes publish their properties in DeclareProperties, which the writer and
 * the reader both use, and are registered so that the reader can create them by class name.
 * Reading sets properties while IsLoading is true, then calls Loaded. A read that fails must
 * remove the components it added. The last tests follow references between forms, which may wait
 * until the other form is loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Forms.h"
#include "framework/StoredForms.h"
#include "framework/Strings.h"
#include "support/ScratchMachine.h"

namespace vantrell {

enum TLevel { lvNone, lvLow, lvHigh };
enum TOption { opA, opB, opC };
using TOptions = TSet<TOption>;
// Names are matched to the enumeration by position, so both must keep the same order.
const TIdentList kLevelNames = {"lvNone", "lvLow", "lvHigh"};
const TIdentList kOptionNames = {"opA", "opB", "opC"};

// Loaded hooks append their component's name here when it is set. It points to a local of one test
// and is reset to null there, as the hooks also run in other tests.
std::vector<std::string>* gLoadedLog = nullptr;

// A list that counts the assignments it takes, as a list that re-parses itself would.
class TCountingList : public TStringList {
  VANTRELL_CLASS(TCountingList, TStringList)
 public:
  // Called by the property's setter, so the count shows whether the reader fills the list in one
  // step or line by line.
  void Assign(const TPersistent* source) override {
    inherited::Assign(source);
    ++assigns;
  }
  int assigns = 0;
};

class TFontLike : public TPersistent {
  VANTRELL_CLASS(TFontLike, TPersistent)
 public:
  const std::string& FaceName() const { return face_; }
  void SetFaceName(const std::string& s) { face_ = s; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t v) { size_ = v; }
  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    auto p = Publish(this, list);
    // "Arial" and 8 must agree with the initial values of the fields below: a property at its
    // default is not written, so a copy relies on its constructor for it.
    p.String("Name", &TFontLike::FaceName, &TFontLike::SetFaceName, "Arial");
    p.Integer("Size", &TFontLike::Size, &TFontLike::SetSize, 8);
  }

 private:
  std::string face_ = "Arial";
  int32_t size_ = 8;
};

// A component with one property of every kind. Its setters record whether they ran while loading.
class TPart : public TComponent {
  VANTRELL_CLASS(TPart, TComponent)
 public:
  explicit TPart(TComponent* owner) : TComponent(owner) {}

  int32_t Count() const { return count_; }
  void SetCount(int32_t v) { count_ = v; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& s) { caption_ = s; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  double Ratio() const { return ratio_; }
  void SetRatio(double v) { ratio_ = v; }
  TLevel Level() const { return level_; }
  void SetLevel(TLevel v) { level_ = v; }
  TOptions Options() const { return options_; }
  void SetOptions(TOptions v) { options_ = v; }
  TStringList* Lines() { return &lines_; }
  TCountingList* Notes() { return &notes_; }
  // Copies the text, and the caller keeps its list. Lines has no such setter and is filled in
  // place, so both ways of publishing a list are covered.
  void SetNotes(TStrings* lines) { notes_.Assign(lines); }
  TPart* Partner() const { return partner_; }
  void SetPartner(TPart* p) {
    // Records whether the reference arrived while the component was still loading, which later
    // tests check, also for references that are set late.
    setWhileLoading = IsLoading();
    partner_ = p;
  }
  TFontLike* Font() { return &font_; }
  const std::string& Data() const { return data_; }
  void SetData(const std::string& s) { data_ = s; }
  int32_t UniqueID() const { return uniqueID_; }
  void SetUniqueID(int32_t v) { uniqueID_ = v; }

  void DeclareProperties(TPropertyList& list) override {
    // Inherited properties come first, which is why Tag is written before Count.
    inherited::DeclareProperties(list);
    auto p = Publish(this, list);
    // The order of these calls is the order in the written text. Each default repeats the initial
    // value of its field, and DefaultMismatches reports where the two disagree.
    p.Integer("Count", &TPart::Count, &TPart::SetCount, 3);
    p.String("Caption", &TPart::Caption, &TPart::SetCaption);
    p.Boolean("Enabled", &TPart::Enabled, &TPart::SetEnabled, true);
    p.Float("Ratio", &TPart::Ratio, &TPart::SetRatio, 0.0);
    p.Enum("Level", &TPart::Level, &TPart::SetLevel, kLevelNames, lvLow);
    p.Set("Options", &TPart::Options, &TPart::SetOptions, kOptionNames, TOptions{opA});
    p.Strings("Lines", &TPart::Lines);
    p.Strings("Notes", &TPart::Notes, &TPart::SetNotes);
    p.Component("Partner", &TPart::Partner, &TPart::SetPartner);
    p.Object("Font", &TPart::Font);
    p.Binary("Data", &TPart::Data, &TPart::SetData);
    // Has no default to compare with, so it is written even when 0.
    p.DefineInteger("UniqueID", &TPart::UniqueID, &TPart::SetUniqueID);
  }

  bool setWhileLoading = false;
  int loadedCalls = 0;
  bool loadingInLoaded = false;

 protected:
  void Loaded() override {
    inherited::Loaded();
    ++loadedCalls;
    // Loaded is called while the loading state is still set; the tests expect true here and false
    // once the read has returned.
    loadingInLoaded = IsLoading();
    if (gLoadedLog) gLoadedLog->push_back(Name());
  }

 private:
  int32_t count_ = 3;
  std::string caption_;
  bool enabled_ = true;
  double ratio_ = 0.0;
  TLevel level_ = lvLow;
  TOptions options_{opA};
  TStringList lines_;
  TCountingList notes_;
  TPart* partner_ = nullptr;
  TFontLike font_;
  std::string data_;
  int32_t uniqueID_ = 0;
};

class TPartForm : public TComponent {
  VANTRELL_CLASS(TPartForm, TComponent)
 public:
  explicit TPartForm(TComponent* owner) : TComponent(owner) {}
  TPart* Main() const { return main_; }
  void SetMain(TPart* p) { main_ = p; }
  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    Publish(this, list).Component("Main", &TPartForm::Main, &TPartForm::SetMain);
  }
  int loadedCalls = 0;

 protected:
  // Clears the pointer when the part it names is removed, so a failed read does not leave Main
  // pointing at a freed component.
  void Notification(TComponent* c, TOperation op) override {
    inherited::Notification(c, op);
    if (op == opRemove && c == main_) main_ = nullptr;
  }
  void Loaded() override {
    inherited::Loaded();
    ++loadedCalls;
    if (gLoadedLog) gLoadedLog->push_back(Name());
  }

 private:
  TPart* main_ = nullptr;
};

VANTRELL_REGISTER_CLASS(TPart);
VANTRELL_REGISTER_CLASS(TPartForm);

namespace {

// Gives null when the component at that index is not a TPart.
TPart* PartAt(TComponent& form, int i) { return dynamic_cast<TPart*>(form.Components(i)); }

TEST(StoredForms, ThreeComponentsWithCrossReferencesRoundTrip) {
  TPartForm form(nullptr);
  form.SetName("Setup");
  // The form owns its parts and frees them, so there is no delete here.
  auto* a = new TPart(&form);
  a->SetName("Alpha");
  auto* b = new TPart(&form);
  b->SetName("Beta");
  auto* c = new TPart(&form);
  c->SetName("Gamma");
  // Alpha refers forward to Gamma, Gamma back to Alpha, Beta keeps every default.
  a->SetPartner(c);
  c->SetPartner(a);
  form.SetMain(b);
  a->SetCount(-7);
  // Mixes a quote, a line break and a byte above 127. In the text the quote is doubled, the line
  // break becomes #13#10, and the high byte is written as it is.
  a->SetCaption("It's a \"test\"\r\nline two\x80");
  a->SetEnabled(false);
  a->SetRatio(0.1);
  a->SetLevel(lvHigh);
  a->SetOptions(TOptions{opB, opC});
  a->Lines()->Add("first");
  a->Lines()->Add("");
  a->Notes()->Add("note");
  a->Font()->SetSize(12);
  // The explicit length keeps the leading zero byte, which would otherwise end the string.
  a->SetData(std::string("\x00\x01\xfe\xff", 4));
  a->SetTag(5);
  // Empty, but the default is [opA], so it has to be written as [].
  c->SetOptions(TOptions{});
  c->SetUniqueID(42);

  const std::string text = ComponentToString(&form);
  // Shows what is left out as well as what is written: Beta has nothing but UniqueID, and of Font
  // only the changed Size appears. References are written as names, whether they point forward or
  // back.
  const std::string expected =
      "object Setup: TPartForm\r\n"
      "  Main = Beta\r\n"
      "  object Alpha: TPart\r\n"
      "    Tag = 5\r\n"
      "    Count = -7\r\n"
      "    Caption = 'It''s a \"test\"'#13#10'line two\x80'\r\n"
      "    Enabled = False\r\n"
      "    Ratio = 0.1\r\n"
      "    Level = lvHigh\r\n"
      "    Options = [opB, opC]\r\n"
      "    Lines = (\r\n"
      "      'first'\r\n"
      "      '')\r\n"
      "    Notes = (\r\n"
      "      'note')\r\n"
      "    Partner = Gamma\r\n"
      "    Font.Size = 12\r\n"
      "    Data = {\r\n"
      "      0001FEFF}\r\n"
      "    UniqueID = 0\r\n"
      "  end\r\n"
      "  object Beta: TPart\r\n"
      "    UniqueID = 0\r\n"
      "  end\r\n"
      "  object Gamma: TPart\r\n"
      "    Options = []\r\n"
      "    Partner = Alpha\r\n"
      "    UniqueID = 42\r\n"
      "  end\r\n"
      "end\r\n";
  EXPECT_EQ(text, expected);

  std::vector<std::string> log;
  // Set only for this read, so that hooks from other reads do not write to the log.
  gLoadedLog = &log;
  TPartForm copy(nullptr);
  StringToComponent(text, &copy);
  gLoadedLog = nullptr;

  // The root's hook runs first, then those of the parts in the order of the text.
  EXPECT_EQ(log, (std::vector<std::string>{"Setup", "Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(copy.Name(), "Setup");
  ASSERT_EQ(copy.ComponentCount(), 3);
  TPart* ra = PartAt(copy, 0);
  TPart* rb = PartAt(copy, 1);
  TPart* rc = PartAt(copy, 2);
  EXPECT_EQ(copy.Main(), rb);
  EXPECT_EQ(ra->Partner(), rc);
  EXPECT_EQ(rc->Partner(), ra);
  // Gamma did not exist when Alpha's Partner line was read, so the reference is set later, but
  // still before loading ends.
  EXPECT_TRUE(ra->setWhileLoading);
  EXPECT_EQ(ra->Count(), -7);
  EXPECT_EQ(ra->Caption(), a->Caption());
  EXPECT_FALSE(ra->Enabled());
  EXPECT_EQ(ra->Ratio(), 0.1);
  EXPECT_EQ(ra->Level(), lvHigh);
  EXPECT_EQ(ra->Options(), (TOptions{opB, opC}));
  EXPECT_TRUE(ra->Lines()->Equals(a->Lines()));
  EXPECT_TRUE(ra->Notes()->Equals(a->Notes()));
  // A setter call for each line, or an empty assignment first, would give a higher count.
  EXPECT_EQ(ra->Notes()->assigns, 1);  // through the setter, once
  EXPECT_EQ(ra->Font()->Size(), 12);
  EXPECT_EQ(ra->Font()->FaceName(), "Arial");
  EXPECT_EQ(ra->Data(), a->Data());
  EXPECT_EQ(ra->Tag(), 5);
  // Beta's text had no Count, so 3 is what the constructor left.
  EXPECT_EQ(rb->Count(), 3);
  EXPECT_TRUE(rb->Enabled());
  EXPECT_EQ(rb->Options(), TOptions{opA});
  // An empty set must replace the constructor's [opA], not be taken for a missing value.
  EXPECT_EQ(rc->Options(), TOptions{});
  EXPECT_EQ(rc->UniqueID(), 42);
  EXPECT_EQ(copy.loadedCalls, 1);
  for (TPart* p : {ra, rb, rc}) {
    EXPECT_EQ(p->loadedCalls, 1);
    EXPECT_TRUE(p->loadingInLoaded);
    EXPECT_FALSE(p->IsLoading());
  }
  EXPECT_FALSE(copy.IsLoading());
  // Written again, the copy gives the same text.
  EXPECT_EQ(ComponentToString(&copy), text);
}

TEST(StoredForms, BadFormsNameTheLineAndLeaveNothingBehind) {
  // The name of the case is added to failure messages, and the rest gives the exact error text and
  // line.
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message;
  };
  const std::string head = "object F: TPartForm\n  object P1: TPart\n";
  // A text that breaks off is reported on its last line with content, and an odd number of
  // hexadecimal digits on the line of the closing brace. LF, a lone CR and CR LF each count as one
  // line break. Numbers outside the type are refused in decimal and in hexadecimal: 2147483648 is
  // one above the largest 32-bit value.
  const Case cases[] = {
      {"dangling reference", head + "    Partner = Nobody\n  end\nend\n", 3,
       "Unresolved reference to Nobody on line 3"},
      {"unknown property", head + "    Count = 1\n    Colour = 4\n  end\nend\n", 4,
       "Property Colour does not exist on line 4"},
      {"unknown nested property", head + "    Font.Weight = 4\n  end\nend\n", 3,
       "Property Font.Weight does not exist on line 3"},
      {"unknown class", head + "  end\n  object X: TNoSuchPart\n  end\nend\n", 4,
       "Class TNoSuchPart not found on line 4"},
      {"wrong value type", head + "    Count = 'three'\n  end\nend\n", 3,
       "Invalid value for property Count on line 3"},
      {"unknown identifier", head + "    Level = lvMedium\n  end\nend\n", 3,
       "Invalid value for property Level on line 3"},
      {"out of range", head + "    Count = 4294967296\n  end\nend\n", 3,
       "Value of property Count out of range on line 3"},
      {"hexadecimal beyond 32 bits", head + "    Count = $100000000\n  end\nend\n", 3,
       "Value of property Count out of range on line 3"},
      {"decimal beyond the type", head + "    Count = 2147483648\n  end\nend\n", 3,
       "Value of property Count out of range on line 3"},
      {"reference of another class", head + "  end\n  Main = F\nend\n", 4,
       "F is not a component that property Main can refer to on line 4"},
      {"duplicate name", head + "  end\n  object p1: TPart\n  end\nend\n", 4,
       "A component named p1 already exists on line 4"},
      {"truncated", head + "    Caption = 'abc'\n", 3, "Unexpected end of form on line 3"},
      {"truncated string", head + "    Caption = 'abc\n  end\nend\n", 3,
       "Unterminated string on line 3"},
      {"truncated list", head + "    Lines = (\n      'a'\n", 4,
       "Unexpected end of form on line 4"},
      {"character code too large", head + "    Caption = 'a'#0256\n  end\nend\n", 3,
       "Invalid character code in string on line 3"},
      {"bad binary", head + "    Data = {\n      0A0\n  }\n  end\nend\n", 5,
       "Odd number of hexadecimal digits in binary data on line 5"},
      {"missing equals", head + "    Count 3\n  end\nend\n", 3, "'=' expected on line 3"},
      {"trailing text", head + "  end\nend\nobject\n", 5,
       "Text after the end of the form on line 5"},
      {"hexadecimal beyond the type", head + "    Count = -$8000000000000000\n  end\nend\n", 3,
       "Value of property Count out of range on line 3"},
      {"lone CR line breaks",
       "object F: TPartForm\r  object P1: TPart\r    Colour = 1\r  end\rend\r", 3,
       "Property Colour does not exist on line 3"},
      {"CR LF line breaks", "object F: TPartForm\r\n  object P1: TPart\r\n\r\n    Colour = 1\r\n",
       4, "Property Colour does not exist on line 4"},
      {"bad binary after lone CRs", head + "    Data = {\r      0A0\r  }\r  end\rend\r", 5,
       "Odd number of hexadecimal digits in binary data on line 5"},
  };
  for (const Case& c : cases) {
    TPartForm form(nullptr);
    auto* kept = new TPart(&form);  // made before the read: survives it
    // None of the texts uses this name, so the reader has no reason to touch the component.
    kept->SetName("Kept");
    try {
      StringToComponent(c.text, &form);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EFilerError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
      EXPECT_EQ(e.Line(), c.line) << c.what;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
      EXPECT_EQ(e.Line(), c.line) << c.what;
    }
    // The reader may already have created P1 before the error; only the component from before the
    // read may remain.
    ASSERT_EQ(form.ComponentCount(), 1) << c.what;
    EXPECT_EQ(form.Components(0), kept);
    EXPECT_FALSE(form.IsLoading()) << c.what;
    // The loading state has to be cleared on the way out of a failed read too.
    EXPECT_FALSE(kept->IsLoading()) << c.what;
  }
  // A root name that its owner's components already use is the text's fault as well.
  TComponent owner(nullptr);
  TPartForm first(&owner);
  first.SetName("Taken");
  TPartForm second(&owner);
  try {
    StringToComponent("\nobject taken: TPartForm\nend\n", &second);
    ADD_FAILURE() << "a taken root name was accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "A component named taken already exists on line 2");
    EXPECT_EQ(e.Line(), 2);
  }
  // The refused name is not kept, not even in part.
  EXPECT_EQ(second.Name(), "");
  EXPECT_FALSE(second.IsLoading());
}

// Makes a helper on its owner when constructed, as install nodes make their path specifiers;
// its Loaded hook fails when its Count says so.
class TNeedy : public TPart {
  VANTRELL_CLASS(TNeedy, TPart)
 public:
  explicit TNeedy(TComponent* owner) : TPart(owner) {
    // Looks for an existing helper first, so a second TNeedy on the same owner does not add a
    // component whose name is taken. Without an owner there is nowhere to put one.
    if (owner != nullptr && owner->FindComponent("Helper") == nullptr)
      (new TPart(owner))->SetName("Helper");
  }

 protected:
  void Loaded() override {
    inherited::Loaded();
    // Fails after the properties have been read, at the latest stage of loading.
    if (Count() == 13) throw Exception("unlucky");
  }
};
VANTRELL_REGISTER_CLASS(TNeedy);

TEST(StoredForms, FailedReadAlsoRemovesWhatConstructorsAddedAndFailedHooks) {
  // The first text fails because Main cannot be resolved, the second in the Loaded hook. By then N
  // and the helper from its constructor both exist.
  const std::string texts[] = {
      "object F: TPartForm\n  object N: TNeedy\n  end\n  Main = Missing\nend\n",
      "object F: TPartForm\n  object N: TNeedy\n    Count = 13\n  end\nend\n",
  };
  for (const std::string& text : texts) {
    TPartForm form(nullptr);
    EXPECT_THROW(StringToComponent(text, &form), Exception);
    // Helper is not mentioned in the text, so removing just the objects that were read would leave
    // it behind.
    EXPECT_EQ(form.ComponentCount(), 0) << text;
    // Main never received a value in either text, so nothing may dangle here.
    EXPECT_EQ(form.Main(), nullptr);
  }
  // And when it loads, the helper is there and was not read as part of the form.
  TPartForm form(nullptr);
  StringToComponent("object F: TPartForm\n  object N: TNeedy\n  end\nend\n", &form);
  ASSERT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(form.Components(1)->Name(), "Helper");
  // Helper was created during the read but not described by the text, so its Loaded hook is not
  // called.
  EXPECT_EQ(PartAt(form, 1)->loadedCalls, 0);
}

TEST(StoredForms, LoadAsIfStoredRunsTheSettersAndTheHookWhileLoading) {
  TPart part(nullptr);
  TPart other(nullptr);
  // Runs the function as if its setters came from a stored form: IsLoading is true during the
  // calls, and Loaded follows once.
  LoadAsIfStored(&part, [&] { part.SetPartner(&other); });
  EXPECT_TRUE(part.setWhileLoading);
  EXPECT_EQ(part.loadedCalls, 1);
  EXPECT_TRUE(part.loadingInLoaded);
  EXPECT_FALSE(part.IsLoading());
  EXPECT_THROW(LoadAsIfStored(&part, [] { throw Exception("x"); }), Exception);
  // The loading state must also be cleared when the function throws, or the component would seem
  // to be loading for good.
  EXPECT_FALSE(part.IsLoading());
}

TEST(StoredForms, DeclaredDefaultsMatchWhatConstructorsLeave) {
  TPart part(nullptr);
  EXPECT_TRUE(DefaultMismatches(&part).empty());
  part.SetCount(4);
  part.Font()->SetSize(9);
  // Properties of a nested object are named by their path, so a changed Size is reported as
  // Font.Size.
  EXPECT_EQ(DefaultMismatches(&part), (std::vector<std::string>{"Count", "Font.Size"}));
}

TEST(StoredForms, AssigningUnrelatedObjectsIsRefused) {
  TFontLike font;
  TStringList lines;
  try {
    font.Assign(&lines);
    FAIL();
  } catch (const EConvertError& e) {
    // The message names both classes, the source first.
    EXPECT_EQ(e.Message(), "Cannot assign a TStringList to a TFontLike");
  }
  // A string list refuses null, whereas an icon takes it as a request to become empty.
  EXPECT_THROW(lines.Assign(nullptr), EConvertError);
}

TEST(StoredForms, ReadsIntoComponentsTheRootAlreadyMade) {
  // A form that makes its parts in its constructor: the stored form sets their properties.
  struct TMadeForm : TPartForm {
    explicit TMadeForm(TComponent* owner) : TPartForm(owner) {
      // Made before the read starts, so the reader must find it by name and not create a second
      // one.
      part = new TPart(this);
      part->SetName("Made");
    }
    TPart* part;
  };
  TMadeForm form(nullptr);
  // Indentation has no meaning, and the last line may lack a line break.
  StringToComponent("object F: TPartForm\n object Made: TPart\n Count = 9\n end\n Main = Made\nend",
                    &form);
  ASSERT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.part->Count(), 9);
  EXPECT_EQ(form.Main(), form.part);
  // A component that was already there gets its Loaded call like one the reader created.
  EXPECT_EQ(form.part->loadedCalls, 1);
}

TEST(StoredForms, AcceptsTheWaysOfWritingValues) {
  TPartForm form(nullptr);
  // Collects the other spellings the reader takes: hexadecimal numbers, any case in names, strings
  // joined with +, character codes, an integer for a float, and a reference that starts with the
  // root's name.
  StringToComponent(
      "object F: TPartForm\n"
      "  object P: TPart\n"
      "    count = $10\n"  // hexadecimal, property names without regard to case
      "    Caption = 'ab' +\n"
      "      'cd'#65#00066#0000067\n"  // continued over lines; codes with leading zeros
      "    ENABLED = false\n"
      "    Ratio = 2\n"  // an integer for a float
      "    Level = LVNONE\n"
      "    Partner = F.P\n"  // a path from the root's name
      "  end\n"
      "end\n",
      &form);
  TPart* p = PartAt(form, 0);
  // $10 is 16.
  EXPECT_EQ(p->Count(), 16);
  // A 32-bit pattern written in hexadecimal, as a colour would be.
  StringToComponent("object F: TPartForm\n  object P: TPart\n    Count = $FFFFFFF1\n  end\nend\n",
                    &form);
  // $FFFFFFF1 is 2^32 - 15, so as a signed 32-bit value it is -15. The same component was updated,
  // and the checks below show that properties missing from the second text kept their values.
  EXPECT_EQ(p->Count(), -15);
  // The codes 65, 66 and 67 are A, B and C, appended to the joined 'ab' and 'cd'.
  EXPECT_EQ(p->Caption(), "abcdABC");
  EXPECT_FALSE(p->Enabled());
  EXPECT_EQ(p->Ratio(), 2.0);
  EXPECT_EQ(p->Level(), lvNone);
  EXPECT_EQ(p->Partner(), p);
}

// Holds one value of each kind whose text form is easy to get wrong, and binary data that is
// always written.
class TValues : public TComponent {
  VANTRELL_CLASS(TValues, TComponent)
 public:
  explicit TValues(TComponent* owner) : TComponent(owner) {}
  int32_t Number() const { return number_; }
  void SetNumber(int32_t v) { number_ = v; }
  double Real() const { return real_; }
  void SetReal(double v) { real_ = v; }
  const std::string& Text() const { return text_; }
  void SetText(const std::string& s) { text_ = s; }
  const std::string& Blob() const { return blob_; }
  void SetBlob(const std::string& s) { blob_ = s; }
  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    auto p = Publish(this, list);
    p.Integer("Number", &TValues::Number, &TValues::SetNumber, 0);
    p.Float("Real", &TValues::Real, &TValues::SetReal, 0.0);
    p.String("Text", &TValues::Text, &TValues::SetText);
    // Written even when empty, so the reader must also accept a block without digits.
    p.DefineBinary("Blob", &TValues::Blob, &TValues::SetBlob);
  }

 private:
  int32_t number_ = 0;
  double real_ = 0;
  std::string text_;
  std::string blob_;
};
VANTRELL_REGISTER_CLASS(TValues);

TEST(StoredForms, ValuesRoundTripExactly) {
  struct Case {
    int32_t number;
    double real;
    std::string text;
    std::string blob;
  };
  // Picks the edges of each kind: both ends of the 32-bit range, negative zero, the smallest and
  // largest finite doubles, and a fraction that needs all its digits. The strings contain quotes,
  // control characters, high bytes and text that looks like the format's own syntax.
  const Case cases[] = {
      {INT32_MIN, 0.1, "'", ""},
      {INT32_MAX, -0.0, "''", std::string(1, '\0')},
      {-1, 1.0 / 3, "a'b''c'", std::string(33, '\xff')},
      {1, 5e-324, "#39'+'#", "x"},
      {0, 1.7976931348623157e308, "\r\n\t\x01\x7f", ""},
      {7, -2.5e-10, "\x80\xe9\xff 'quoted' #13", ""},
      {8, 123456789012345678.0, std::string(5000, 'z') + "'", ""},
  };
  for (const Case& c : cases) {
    TValues source(nullptr);
    source.SetNumber(c.number);
    source.SetReal(c.real);
    source.SetText(c.text);
    source.SetBlob(c.blob);
    const std::string text = ComponentToString(&source);
    TValues copy(nullptr);
    // Ends the test on the first text that cannot be read, as the copy would be of no use for the
    // checks below.
    ASSERT_NO_THROW(StringToComponent(text, &copy)) << text;
    EXPECT_EQ(copy.Number(), c.number) << text;
    // Needed for -0.0, which compares equal to 0.0; the equality check on the next line would not
    // notice a lost sign.
    EXPECT_EQ(std::signbit(copy.Real()), std::signbit(c.real)) << text;
    EXPECT_EQ(copy.Real(), c.real) << text;
    EXPECT_EQ(copy.Text(), c.text) << text;
    EXPECT_EQ(copy.Blob(), c.blob) << text;
    // Writing the copy must give the same text, so repeated saving does not change a form.
    EXPECT_EQ(ComponentToString(&copy), text);
  }
}

TEST(StoredForms, FilesAndMissingResources) {
  // File names with a drive need a scratch machine; it is declared first, so it outlives the
  // forms.
  testing::ScratchMachine machine;
  TPartForm form(nullptr);
  form.SetName("OnDisk");
  (new TPart(&form))->SetName("P");
  WriteComponentFile("C:\\form.txt", &form);
  TPartForm copy(nullptr);
  ReadComponentFile("C:\\form.txt", &copy);
  EXPECT_EQ(copy.Name(), "OnDisk");
  EXPECT_EQ(copy.ComponentCount(), 1);
  EXPECT_THROW(ReadComponentFile("C:\\missing.txt", &copy), EFOpenError);
  // A missing resource is an ordinary answer, false, while a missing file raises.
  EXPECT_FALSE(ReadComponentRes("TNOSUCHFORM", &copy));
  // Neither failure touched the component that was loaded before.
  EXPECT_EQ(copy.ComponentCount(), 1);
}

// Tells whether it was destroyed as components are (destroying state set before its destructor).
bool gProbeDestroying = false;
class TProbeForm : public TPartForm {
  VANTRELL_CLASS(TProbeForm, TPartForm)
 public:
  explicit TProbeForm(TComponent* owner) : TPartForm(owner) {}
  // Stores the state for the test to read afterwards, since the object itself is gone by then.
  ~TProbeForm() override { gProbeDestroying = IsDestroying(); }
};
VANTRELL_REGISTER_CLASS(TProbeForm);

TEST(StoredForms, CreatesTheRootByClassName) {
  // The caller receives the root and, as no owner is given, must free it.
  std::unique_ptr<TComponent> root(CreateComponentFromString(
      "object Made: TPartForm\n  object P: TPart\n  end\nend\n", nullptr));
  ASSERT_NE(dynamic_cast<TPartForm*>(root.get()), nullptr);
  EXPECT_EQ(root->Name(), "Made");
  EXPECT_EQ(root->ComponentCount(), 1);
  EXPECT_THROW(CreateComponentFromString("object X: TPart\n  Count = 'x'\nend\n", nullptr),
               EReadError);
  // A root that fails to load is freed as a component, and its owner forgets it.
  TComponent owner(nullptr);
  // The unknown property is met after the root has been constructed, so there is an object to
  // destroy.
  EXPECT_THROW(CreateComponentFromString("object X: TProbeForm\n  Colour = 1\nend\n", &owner),
               EReadError);
  // False would mean that the root was deleted without first being marked as destroying.
  EXPECT_TRUE(gProbeDestroying);
  // The root had been added to this owner, and a pointer left there would be freed a second time.
  EXPECT_EQ(owner.ComponentCount(), 0);
  try {
    CreateComponentFromString("\n\nobject X: TNoSuchForm\nend\n", nullptr);
    ADD_FAILURE() << "an unknown root class was accepted";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Line(), 3);
  }
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

// References from a component on one form to one on another form or data module.
class CrossFormReferences : public ::testing::Test {
 protected:
  // Runs after the test's own forms have been destroyed, and checks that no waiting reference is
  // left over for the next test.
  void TearDown() override { EXPECT_NO_THROW(CheckUnresolvedReferences()); }

  // The Partner line is the third, which the expected messages rely on. The root is named Main,
  // and that name appears when a waiting reference is reported.
  static std::string FormText(const std::string& reference) {
    return "object Main: TForm\n"
           "  object Holder: TPart\n"
           "    Partner = " + reference + "\n"
           "  end\n"
           "end\n";
  }
  // Builds a data module with a single part, so a test chooses whether the awaited name is
  // present.
  static std::string ModuleText(const std::string& name, const std::string& part) {
    return "object " + name + ": TDataModule\n  object " + part + ": TPart\n  end\nend\n";
  }
  // Gives null when the form has no such component, for instance after a failed read.
  static TPart* Holder(TComponent& form) { return dynamic_cast<TPart*>(form.FindComponent("Holder")); }
};

TEST_F(CrossFormReferences, ResolvedInEitherLoadingOrderAndWrittenAsOwnerDotComponent) {
  {
    // The data module first: the form's reference resolves at once.
    TDataModule data(nullptr);
    // The module can be found by its name, Data, while it is alive; nothing links it to the form
    // explicitly.
    StringToComponent(ModuleText("Data", "Target"), &data);
    TForm form(nullptr);
    StringToComponent(FormText("Data.Target"), &form);
    EXPECT_EQ(Holder(form)->Partner(), data.FindComponent("Target"));
    EXPECT_TRUE(Holder(form)->setWhileLoading);
    // A part of another root is written with that root's name in front, so the text can be read
    // back.
    EXPECT_NE(ComponentToString(&form).find("Partner = Data.Target\r\n"), std::string::npos);
  }
  {
    // The form first: the reference waits for the data module and is set when that is read.
    TForm form(nullptr);
    StringToComponent(FormText("Later.Target"), &form);
    // No module named Later exists yet, so the read succeeds and the reference stays empty.
    EXPECT_EQ(Holder(form)->Partner(), nullptr);
    try {
      // Waiting is allowed during loading, and this call turns what still waits into an error. The
      // reference is not dropped by it, as the module read next still fulfils it.
      CheckUnresolvedReferences();
      FAIL() << "a waiting reference was not reported";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Unresolved reference to Later.Target on line 3 of Main");
      EXPECT_EQ(e.Line(), 3);
    }
    TDataModule later(nullptr);
    // Reading the module sets Partner on the form that was loaded earlier.
    StringToComponent(ModuleText("Later", "Target"), &later);
    EXPECT_EQ(Holder(form)->Partner(), later.FindComponent("Target"));
    // The late reference is set as if the form were still being read, and the state is cleared
    // again afterwards.
    EXPECT_TRUE(Holder(form)->setWhileLoading);
    EXPECT_FALSE(Holder(form)->IsLoading());
    const std::string written = ComponentToString(&form);
    EXPECT_NE(written.find("Partner = Later.Target\r\n"), std::string::npos);
    Holder(form)->SetPartner(nullptr);  // before the module goes: TPart does not listen for it
  }
}

TEST_F(CrossFormReferences, UnresolvedOnesFailTheReadThatFindsThemNamingTheLine) {
  TDataModule data(nullptr);
  StringToComponent(ModuleText("Data", "Target"), &data);
  TForm form(nullptr);
  try {
    // Data is already loaded, so its lack of Nobody is final and the read fails at once instead of
    // waiting.
    StringToComponent(FormText("Data.Nobody"), &form);
    FAIL() << "a reference to a missing component of a loaded module was taken";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Unresolved reference to Data.Nobody on line 3");
  }
  // Holder was created and removed again, so the same form can be used for the next read.
  EXPECT_EQ(form.ComponentCount(), 0);

  // Waiting for a module that then comes without the component: the module's read fails.
  StringToComponent(FormText("Later.Target"), &form);
  TDataModule later(nullptr);
  try {
    StringToComponent(ModuleText("Later", "Other"), &later);
    FAIL() << "a module without the awaited component was read";
  } catch (const EReadError& e) {
    // The line and name belong to the form that holds the reference, not to the module whose read
    // fails.
    EXPECT_EQ(e.Message(), "Unresolved reference to Later.Target on line 3 of Main");
  }
  // The module's own part is removed with the failed read, and Holder remains on the form until it
  // is freed below.
  EXPECT_EQ(later.ComponentCount(), 0);
  // Destroying the holder drops what it waited for.
  form.FindComponent("Holder")->Free();
}

}  // namespace
}  // namespace vantrell
