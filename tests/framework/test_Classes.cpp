/*
 * Exercises run-time class records: ancestry checks, creation by name, and the rule that a name
 * belongs to one record. Three small classes form a chain below TComponent, and Kind() returns 1
 * or 2 to reveal which override an object really has. The two concrete ones are registered at
 * namespace scope, so the tests can look them up by name without setup.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/Classes.h"
#include "framework/Component.h"

namespace vantrell {

class TAbstractThing : public TComponent {
  VANTRELL_CLASS(TAbstractThing, TComponent)
 public:
  using TComponent::TComponent;
  virtual int Kind() const = 0;
};

class TThing : public TAbstractThing {
  VANTRELL_CLASS(TThing, TAbstractThing)
 public:
  using TAbstractThing::TAbstractThing;
  int Kind() const override { return 1; }
};

class TSpecialThing : public TThing {
  VANTRELL_CLASS(TSpecialThing, TThing)
 public:
  using TThing::TThing;
  int Kind() const override { return 2; }
};

// TAbstractThing is left out, so its record is reached through StaticClass() and not by name.
VANTRELL_REGISTER_CLASS(TThing);
VANTRELL_REGISTER_CLASS(TSpecialThing);

namespace {

TEST(Classes, ClassTestsFollowTheHierarchy) {
  TSpecialThing special(nullptr);
  EXPECT_EQ(special.ClassName(), "TSpecialThing");
  EXPECT_TRUE(special.ClassNameIs("TSPECIALTHING"));
  EXPECT_TRUE(special.InheritsFrom(TThing::StaticClass()));
  EXPECT_TRUE(special.InheritsFrom(TComponent::StaticClass()));
  EXPECT_TRUE(special.Is<TObject>());
  TThing plain(nullptr);
  EXPECT_FALSE(plain.InheritsFrom(TSpecialThing::StaticClass()));
  EXPECT_EQ(TSpecialThing::StaticClass()->parent, TThing::StaticClass());
}

TEST(Classes, VirtualConstructorMakesTheMostDerivedClass) {
  TComponent owner(nullptr);
  TClass cls = FindClass("tspecialthing");
  // The new object belongs to owner, whose destructor frees it, so the test deletes nothing.
  TComponent* made = cls->Create(&owner);
  EXPECT_EQ(made->Owner(), &owner);
  ASSERT_NE(dynamic_cast<TSpecialThing*>(made), nullptr);
  EXPECT_EQ(static_cast<TAbstractThing*>(made)->Kind(), 2);

  EXPECT_THROW(TAbstractThing::StaticClass()->Create(&owner), EInvalidOperation);
  EXPECT_EQ(GetClass("TNoSuchThing"), nullptr);
  try {
    FindClass("TNoSuchThing");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNoSuchThing not found");
  }
}

TEST(Classes, RegisteringAnotherClassUnderATakenNameIsRefused) {
  // The name differs from TThing only in case, so the refusal also shows that taken names are
  // matched without regard to case.
  static const TClassInfo impostor{"TTHING", TComponent::StaticClass(), nullptr, nullptr};
  EXPECT_THROW(RegisterClass(&impostor), EInvalidOperation);
  RegisterClass(TThing::StaticClass());  // the same record again is harmless
  EXPECT_EQ(GetClass("TThing"), TThing::StaticClass());
}

}  // namespace
}  // namespace vantrell
