#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/Component.h"

namespace vantrell {
namespace {

// Records every removal it hears of, and frees nothing itself.
class TWatcher : public TComponent {
  VANTRELL_CLASS(TWatcher, TComponent)
 public:
  explicit TWatcher(TComponent* owner, std::vector<std::string>* log = nullptr)
      : TComponent(owner), log_(log) {}
  ~TWatcher() override {
    if (log_) log_->push_back("~" + Name());
  }
  TComponent* watched = nullptr;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    if (operation == opRemove && component == watched) {
      watched = nullptr;
      if (log_) log_->push_back(Name() + " lost " + component->Name());
    }
  }

 private:
  std::vector<std::string>* log_;
};

TEST(Component, OwnerFreesWhatItOwnsLastCreatedFirstAndTellsWatchers) {
  std::vector<std::string> log;
  TWatcher outside(nullptr, &log);  // another owner: needs free notification
  outside.SetName("Outside");
  TWatcher elsewhere(nullptr, &log);
  elsewhere.SetName("Elsewhere");
  {
    auto* form = new TComponent(nullptr);
    auto* a = new TWatcher(form, &log);
    a->SetName("A");
    auto* b = new TWatcher(form, &log);
    b->SetName("B");
    auto* sub = new TWatcher(b, &log);  // owned by B, freed with it
    sub->SetName("Sub");
    a->watched = b;  // same owner: told through the owner without asking
    outside.watched = b;
    outside.FreeNotification(b);
    elsewhere.watched = a;
    elsewhere.FreeNotification(a);
    elsewhere.FreeNotification(a);  // asking twice is told once
    EXPECT_EQ(form->ComponentCount(), 2);
    EXPECT_EQ(b->ComponentIndex(), 1);
    form->Free();
  }
  EXPECT_EQ(outside.watched, nullptr);
  EXPECT_EQ(elsewhere.watched, nullptr);
  // B goes first (last created): its sibling and Outside hear of it while it is whole, then it
  // is destroyed and Sub with it; then A, which Elsewhere hears of.
  const std::vector<std::string> expected = {"A lost B", "Outside lost B",   "~B",
                                             "~Sub",     "Elsewhere lost A", "~A"};
  EXPECT_EQ(log, expected);
}

TEST(Component, DestroyingFlagIsSetOnEverythingBeforeAnythingIsFreed) {
  struct TProbe : TComponent {
    explicit TProbe(TComponent* owner, bool* ownerWasDestroying)
        : TComponent(owner), seen(ownerWasDestroying) {}
    ~TProbe() override {
      *seen = Owner() != nullptr ? Owner()->IsDestroying() && IsDestroying() : IsDestroying();
    }
    bool* seen;
  };
  bool seen = false;
  auto* owner = new TComponent(nullptr);
  new TProbe(owner, &seen);
  delete owner;
  EXPECT_TRUE(seen);
}

TEST(Component, FreeNotificationWorksBothWaysAndIsForgotten) {
  std::vector<std::string> log;
  TWatcher a(nullptr, &log);
  a.SetName("A");
  {
    TWatcher b(nullptr, &log);
    b.SetName("B");
    b.watched = &a;
    a.FreeNotification(&b);
    a.RemoveFreeNotification(&b);
  }
  // Unlinked before B went: A was never told about B and B's destruction harmed no one.
  EXPECT_EQ(log, std::vector<std::string>{"~B"});
}

TEST(Component, RefusedNamesChangeNothing) {
  TComponent form(nullptr);
  TComponent first(&form);
  first.SetName("Button1");
  TComponent second(&form);
  second.SetName("Edit1");

  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"BUTTON1", "A component named BUTTON1 already exists"},
      {"1abc", "'1abc' is not a valid component name"},
      {"a b", "'a b' is not a valid component name"},
      {"é", "'é' is not a valid component name"},
  };
  for (const Case& c : cases) {
    try {
      second.SetName(c.name);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(second.Name(), "Edit1");
  }
  second.SetName("EDIT1");  // its own name in another case is no clash
  EXPECT_EQ(second.Name(), "EDIT1");
  second.SetName("_x9");
  EXPECT_EQ(form.FindComponent("_X9"), &second);
  EXPECT_EQ(form.FindComponent("button1"), &first);
  second.SetName("");  // unnamed components are allowed
  EXPECT_EQ(form.FindComponent(""), nullptr);

  // Taking in a component whose name clashes is refused too, and it stays where it was.
  TComponent other(nullptr);
  TComponent stranger(&other);
  stranger.SetName("button1");
  EXPECT_THROW(form.InsertComponent(&stranger), EComponentError);
  EXPECT_EQ(stranger.Owner(), &other);
  EXPECT_EQ(form.ComponentCount(), 2);
  EXPECT_THROW(form.Components(2), EListError);
}

TEST(Component, InsertAndRemoveAreAnnouncedToOwnedComponents) {
  TComponent form(nullptr);
  TWatcher watcher(&form);
  TComponent elsewhere(nullptr);
  auto* moving = new TComponent(&form);
  moving->SetName("M");
  watcher.watched = moving;
  elsewhere.InsertComponent(moving);  // moves: the old owner's components hear of the removal
  EXPECT_EQ(watcher.watched, nullptr);
  EXPECT_EQ(moving->Owner(), &elsewhere);
  EXPECT_EQ(form.ComponentCount(), 1);
}

// Hears of the insertions into its owner when it asked to.
class TInsertListener : public TComponent {
  VANTRELL_CLASS(TInsertListener, TComponent)
 public:
  TInsertListener(TComponent* owner, bool ask) : TComponent(owner) {
    if (ask) HearInsertions();
  }
  std::vector<TComponent*> heard;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    if (operation == opInsert) heard.push_back(component);
  }
};

TEST(Component, InsertionsAreAnnouncedToThoseThatAsked) {
  TComponent form(nullptr);
  TComponent other(nullptr);
  auto* asked = new TInsertListener(&form, true);
  TInsertListener quiet(&form, false);
  TComponent a(&form);
  EXPECT_EQ(asked->heard, (std::vector<TComponent*>{&quiet, &a}));
  EXPECT_TRUE(quiet.heard.empty());
  // A listener that moves hears of its new owner's insertions (its own first), no longer of the
  // old one's.
  other.InsertComponent(asked);
  TComponent b(&form);
  TComponent c(&other);
  EXPECT_EQ(asked->heard, (std::vector<TComponent*>{&quiet, &a, asked, &c}));
  asked->Free();  // the owner forgets it: a later insertion tells nobody freed
  TComponent d(&other);
}

TEST(Component, NamesAreFoundAfterRenamesMovesAndFrees) {
  TComponent form(nullptr);
  TComponent other(nullptr);
  auto* a = new TComponent(&form);
  a->SetName("Alpha");
  a->SetName("Beta");
  EXPECT_EQ(form.FindComponent("alpha"), nullptr);
  EXPECT_EQ(form.FindComponent("BETA"), a);
  other.InsertComponent(a);
  EXPECT_EQ(form.FindComponent("Beta"), nullptr);
  EXPECT_EQ(other.FindComponent("beta"), a);
  TComponent b(&form);
  b.SetName("Beta");  // free in the old owner again
  EXPECT_EQ(form.FindComponent("beta"), &b);
  a->Free();
  EXPECT_EQ(other.FindComponent("Beta"), nullptr);
  TComponent c(&other);
  EXPECT_NO_THROW(c.SetName("BETA"));
  EXPECT_EQ(other.FindComponent("beta"), &c);
}

TEST(Component, DesigningSpreadsToOwnedAndNewComponents) {
  TComponent form(nullptr);
  TComponent a(&form);
  form.SetDesigning(true);
  EXPECT_TRUE(a.IsDesigning());
  TComponent b(&form);
  EXPECT_TRUE(b.IsDesigning());
  EXPECT_FALSE(b.IsLoading());
}

// Runs `action` when it hears that `trigger` is removed (once).
class TReactor : public TComponent {
  VANTRELL_CLASS(TReactor, TComponent)
 public:
  explicit TReactor(TComponent* owner) : TComponent(owner) {}
  TComponent* trigger = nullptr;
  std::function<void()> action;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    if (operation == opRemove && component == trigger) {
      trigger = nullptr;
      if (action) std::exchange(action, nullptr)();
    }
  }
};

TEST(Component, HandlersMayFreeWhatTheyHearOfOrItsOwner) {
  // Each case frees something from inside a removal notification; ASan shows a second free or a
  // use of freed memory.
  {
    // The owner's destruction announces B to its sibling, which frees B itself.
    auto* form = new TComponent(nullptr);
    auto* reactor = new TReactor(form);
    auto* b = new TComponent(form);
    reactor->trigger = b;
    reactor->action = [b] { b->Free(); };
    form->Free();
  }
  {
    // A sibling moves B to another owner when it hears that A goes: the owner must not free B.
    TComponent elsewhere(nullptr);
    auto* form = new TComponent(nullptr);
    auto* reactor = new TReactor(form);
    auto* b = new TComponent(form);
    b->SetName("B");
    auto* a = new TComponent(form);
    reactor->trigger = a;
    reactor->action = [&elsewhere, b] { elsewhere.InsertComponent(b); };
    form->Free();
    ASSERT_EQ(elsewhere.ComponentCount(), 1);
    EXPECT_EQ(elsewhere.Components(0)->Name(), "B");
  }
  {
    // A component of another owner hears that X goes and frees X's owner meanwhile.
    TReactor outside(nullptr);
    auto* form = new TComponent(nullptr);
    auto* x = new TComponent(form);
    new TComponent(form);
    outside.trigger = x;
    outside.FreeNotification(x);
    outside.action = [form] { form->Free(); };
    x->Free();
  }
  {
    // A component frees itself again when told of its own destruction through its owner.
    auto* form = new TComponent(nullptr);
    auto* reactor = new TReactor(form);
    reactor->trigger = reactor;
    reactor->action = [reactor] { reactor->Free(); };
    form->Free();
  }
}

TEST(Component, FreeNotificationHoldsWhenOneOfTwoSiblingsMovesAway) {
  TComponent form(nullptr);
  TComponent elsewhere(nullptr);
  auto* target = new TComponent(&form);
  TReactor* watcher = new TReactor(&form);
  watcher->trigger = target;
  watcher->FreeNotification(target);
  elsewhere.InsertComponent(watcher);  // the owner no longer tells the watcher about target
  target->Free();
  EXPECT_EQ(watcher->trigger, nullptr);
  // The sibling who stayed is told once, by the owner, while both are still siblings.
  auto* stay = new TReactor(&form);
  auto* goes = new TComponent(&form);
  int told = 0;
  stay->trigger = goes;
  stay->action = [&told] { ++told; };
  stay->FreeNotification(goes);
  goes->Free();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(form.ComponentCount(), 1);
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

// A base whose creation asks an operation that derived classes override, as a file container
// asks whether it wants a path specifier of its own.
class TAsking : public TComponent {
  VANTRELL_CLASS(TAsking, TComponent)
 public:
  explicit TAsking(TComponent* owner) : TComponent(owner) {}
  virtual std::string Kind() const { return "base"; }
  void AfterConstruction() override {
    inherited::AfterConstruction();
    answered = Kind();
    ++steps;
  }
  void BeforeDestruction() override {
    inherited::BeforeDestruction();
    if (log) log->push_back("leaving " + Kind());
  }
  std::string answered;
  int steps = 0;
  std::vector<std::string>* log = nullptr;
};

class TAnswering : public TAsking {
  VANTRELL_CLASS(TAnswering, TAsking)
 public:
  explicit TAnswering(TComponent* owner, bool failSecondStep = false)
      : TAsking(owner), fail_(failSecondStep) {}
  std::string Kind() const override { return "derived"; }
  void AfterConstruction() override {
    inherited::AfterConstruction();
    if (fail_) throw EComponentError("second step refused");
  }

 private:
  bool fail_;
};

VANTRELL_REGISTER_CLASS(TAnswering);

TEST(ComponentCreation, SecondStepReachesTheOverrideOnceWhicheverWayTheComponentIsMade) {
  TComponent owner(nullptr);
  auto* made = Create<TAnswering>(&owner);
  EXPECT_EQ(made->answered, "derived");
  EXPECT_TRUE(made->CreationFinished());
  FinishCreation(made);  // a second call changes nothing
  EXPECT_EQ(made->steps, 1);

  auto* byClass = dynamic_cast<TAnswering*>(FindClass("TAnswering")->Create(&owner));
  ASSERT_NE(byClass, nullptr);
  EXPECT_EQ(byClass->answered, "derived");

  // Constructed directly, the component never had its second step.
  TAnswering direct(nullptr);
  EXPECT_FALSE(direct.CreationFinished());
  EXPECT_EQ(direct.answered, "");
}

TEST(ComponentCreation, AFailingSecondStepFreesTheComponentAndPassesTheError) {
  TComponent owner(nullptr);
  std::vector<std::string> log;
  EXPECT_THROW(Create<TAnswering>(&owner, true), EComponentError);
  EXPECT_EQ(owner.ComponentCount(), 0);

  // Free lets the component leave while it is whole: the override still answers.
  auto* made = Create<TAnswering>(&owner);
  made->log = &log;
  made->Free();
  EXPECT_EQ(log, std::vector<std::string>{"leaving derived"});
}

}  // namespace
}  // namespace vantrell
