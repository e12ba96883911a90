/*
 * Checks TSet at the edge of its width, first directly and then through a stored form. A
 * 16-element set over an enumeration with values up to 200 must refuse the values it has no bit
 * for. The form reader must turn that refusal into an error that names the property and line, and
 * must leave the root empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/StoredForms.h"

namespace vantrell {

// Values are chosen around the two widths used here: 15 and 16 for the narrow set, 63 and 64 for
// the full one.
enum TWide : uint8_t { wd0, wd1, wd2, wd15 = 15, wd16 = 16, wd63 = 63, wd64 = 64, wd200 = 200 };
using TNarrow = TSet<TWide, 16>;
using TFull = TSet<TWide>;

// A component with a 16-bit set whose identifiers reach past the width.
class TSetHolder : public TComponent {
  VANTRELL_CLASS(TSetHolder, TComponent)
 public:
  explicit TSetHolder(TComponent* owner) : TComponent(owner) {}
  TNarrow Values() const { return values_; }
  // The set is stored as a plain value; an element that does not fit is refused before it gets
  // here.
  void SetValues(TNarrow v) { values_ = v; }
  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    TIdentList names;
    // The position in the list is the element's value. There are 20 names for 16 bits, so wd16 is
    // a known identifier that still does not fit.
    for (int i = 0; i < 20; ++i) names.push_back("wd" + std::to_string(i));
    Publish(this, list).Set("Values", &TSetHolder::Values, &TSetHolder::SetValues, names,
                            TNarrow{});
  }

 private:
  TNarrow values_;
};

VANTRELL_REGISTER_CLASS(TSetHolder);

namespace {

TEST(Sets, ValuesOutsideTheWidthAreInNoSetAndCannotBeAdded) {
  TNarrow narrow{wd0, wd15};
  EXPECT_TRUE(narrow.Contains(wd15));
  // Bit 0 gives 1 and bit 15 gives 0x8000, together 0x8001.
  EXPECT_EQ(narrow.Bits(), 0x8001u);
  for (TWide outside : {wd16, wd63, wd64, wd200}) {
    // Asking about an outside value simply gives false; changing the set or building one with it
    // raises.
    EXPECT_FALSE(narrow.Contains(outside)) << int(outside);
    EXPECT_THROW(narrow.Include(outside), EInvalidOperation) << int(outside);
    EXPECT_THROW(narrow.Exclude(outside), EInvalidOperation) << int(outside);
    EXPECT_THROW((TNarrow{wd0, outside}), EInvalidOperation) << int(outside);
  }
  EXPECT_EQ(narrow, (TNarrow{wd0, wd15}));  // refused changes changed nothing
  // Bit 16 is the first beyond the width, while 0xFFFF below fills all 16 bits.
  EXPECT_THROW(TNarrow::FromBits(uint64_t{1} << 16), EInvalidOperation);
  EXPECT_EQ(TNarrow::FromBits(0xFFFF).Bits(), 0xFFFFu);

  // The full width holds 0..63; 64 and above are refused, not shifted into undefined bits.
  TFull full{wd63};
  EXPECT_TRUE(full.Contains(wd63));
  EXPECT_FALSE(full.Contains(wd64));
  EXPECT_FALSE(full.Contains(wd200));
  EXPECT_THROW(full.Include(wd200), EInvalidOperation);
}

TEST(Sets, AStoredElementBeyondTheWidthIsABadValueNamingTheLine) {
  TComponent root(nullptr);
  const std::string good = "object R: TComponent\n  object H: TSetHolder\n    Values = [wd1, wd15]\n  end\nend\n";
  StringToComponent(good, &root);
  // The holder was created by the reader, so it is found by the name in the text.
  auto* holder = dynamic_cast<TSetHolder*>(root.FindComponent("H"));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->Values(), (TNarrow{wd1, wd15}));
  EXPECT_NE(ComponentToString(&root).find("Values = [wd1, wd15]"), std::string::npos);

  TComponent other(nullptr);
  const std::string bad = "object R: TComponent\n  object H: TSetHolder\n    Values = [wd1, wd16]\n  end\nend\n";
  try {
    StringToComponent(bad, &other);
    FAIL() << "read a set element beyond the width";
  } catch (const EReadError& e) {
    // The Values line is the third of the text, after the two object lines.
    EXPECT_EQ(e.Message(), "Invalid value for property Values on line 3");
  }
  // The holder had already been created when its property failed, so it must be removed again.
  EXPECT_EQ(other.ComponentCount(), 0);
}

}  // namespace
}  // namespace vantrell
