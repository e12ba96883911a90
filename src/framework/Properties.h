// Published properties: how a class tells the stored form what to write and read.
//
// A class lists its stored properties in DeclareProperties, calling the inherited one first, so
// the base class's properties come first in the form:
//
//   void TFoo::DeclareProperties(TPropertyList& list) {
//     inherited::DeclareProperties(list);
//     auto p = Publish(this, list);
//     p.Integer("Count", &TFoo::Count, &TFoo::SetCount, 3);          // default 3
//     p.String("Caption", &TFoo::Caption, &TFoo::SetCaption);       // default ""
//     p.Boolean("Enabled", &TFoo::Enabled, &TFoo::SetEnabled, true);
//     p.Float("Ratio", &TFoo::Ratio, &TFoo::SetRatio, 0.0);
//     p.Enum("Level", &TFoo::Level, &TFoo::SetLevel, kLevelNames, colDefault);
//     p.Set("Options", &TFoo::Options, &TFoo::SetOptions, kOptionNames, TFooOptions{});
//     p.Strings("Lines", &TFoo::Lines);                             // assigned into Lines()
//     p.Component("Target", &TFoo::Target, &TFoo::SetTarget);       // a reference by name
//     p.Object("Font", &TFoo::Font);                                // nested: Font.Name = ...
//     p.Binary("Data", &TFoo::Data, &TFoo::SetData);
//     p.DefineInteger("UniqueID", &TFoo::UniqueID, &TFoo::SetUniqueID);  // extra, always written
//   }
//
// Getters and setters are member functions (or callables taking the object); the property's type
// is the getter's result type, and the setter takes that type (by value or const reference).
//
// Defaults. The default given must be the value the constructor leaves: a property is written only
// when it differs from its default, and reading a form leaves absent properties as constructed.
// `.NoDefault()` makes a property always written. DefaultMismatches (StoredForms.h) on a fresh
// instance lists the declarations whose default the constructor does not leave; call it in the
// class's tests. Strings default to empty, string lists to no
// lines, references to none, binary data to empty, nested objects are written property by
// property.
//
// Extra defined properties (Define...) are not published: they are written after the published
// ones, always (unless `.StoredIf` says otherwise), and read like the others.
//
// The reader calls the setters while the component is flagged loading (csLoading), so a setter
// that validates or derives further settings only stores while loading.
//
// Enumerations are written by identifier: identifier i of the list names the value with ordinal
// i. Sets are written as the identifiers of their elements in brackets. Booleans are True/False.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "framework/FrameworkErrors.h"
#include "framework/Sets.h"

namespace vantrell {

class TPersistent;
class TComponent;

enum class TPropertyKind {
  pkInteger,    // signed integer, written in decimal
  pkFloat,      // double
  pkString,     // byte string, quoted
  pkBoolean,    // True / False
  pkEnum,       // identifier
  pkSet,        // [identifier, ...]
  pkStrings,    // (line line ...): a TStrings
  pkComponent,  // a reference to another component, by name
  pkObject,     // a nested persistent object: Parent.Child = value
  pkBinary,     // {hex bytes}
};

// A property value in its type-erased form: integers, booleans, enumeration ordinals and set bits
// travel as int64_t; strings and binary data as std::string; references as TComponent*; string
// lists and nested objects as TPersistent*.
using TPropertyValue =
    std::variant<std::monostate, int64_t, double, std::string, TComponent*, TPersistent*>;

using TIdentList = std::vector<std::string>;

struct TPropertyInfo {
  std::string name;
  TPropertyKind kind = TPropertyKind::pkInteger;
  bool defined = false;    // an extra defined property (not published)
  TIdentList identifiers;  // enumeration and set element names, by ordinal
  // Range of an integer property; for a set, 0 and the highest ordinal the set can hold.
  int64_t minValue = std::numeric_limits<int64_t>::min();
  int64_t maxValue = std::numeric_limits<int64_t>::max();
  std::function<TPropertyValue()> get;
  // Null for a read-only string list or nested object (the reader assigns into / fills get()).
  std::function<void(const TPropertyValue&)> set;
  // Reference properties: whether a component fits the property's class.
  std::function<bool(TComponent*)> accepts;
  std::optional<TPropertyValue> defaultValue;  // none: always written
  std::function<bool()> stored;                // when set and false, never written

  // Always write the property, whatever its value.
  TPropertyInfo& NoDefault() {
    defaultValue.reset();
    return *this;
  }
  // Write the property only while the predicate holds (and it differs from its default).
  TPropertyInfo& StoredIf(std::function<bool()> predicate) {
    stored = std::move(predicate);
    return *this;
  }

  // Whether the writer writes this property now.
  bool IsStored() const;
  // The identifier of an enumeration ordinal; raises EReadError for an ordinal outside the list.
  const std::string& IdentOf(int64_t ordinal) const;
  // The ordinal of an identifier (case-insensitive), or -1.
  int64_t OrdinalOf(std::string_view ident) const;
};

class TPropertyList {
 public:
  TPropertyInfo& Add(TPropertyInfo info);
  // The property of that name (case-insensitive), or null.
  const TPropertyInfo* Find(std::string_view name) const;
  const std::vector<TPropertyInfo>& Items() const { return items_; }
  size_t Count() const { return items_.size(); }

 private:
  std::vector<TPropertyInfo> items_;
};

class TStrings;

namespace detail {

// Names a type only once a template argument is known, so that it may be incomplete here.
template <class T, class>
struct Dependent {
  using type = T;
};

template <class T>
struct IsTSet : std::false_type {};
template <class E, unsigned W>
struct IsTSet<TSet<E, W>> : std::true_type {};

// The number of members a set type can hold: its width, or the bits of an integer or bitset.
template <class V>
constexpr int64_t SetWidth() {
  if constexpr (IsTSet<V>::value)
    return V::kWidth;
  else if constexpr (std::is_integral_v<V>)
    return sizeof(V) * 8 > 64 ? 64 : static_cast<int64_t>(sizeof(V) * 8);
  else
    return V().size() > 64 ? 64 : static_cast<int64_t>(V().size());
}

template <class V>
int64_t SetToBits(const V& v) {
  if constexpr (IsTSet<V>::value)
    return static_cast<int64_t>(v.Bits());
  else if constexpr (std::is_integral_v<V>)
    return static_cast<int64_t>(v);
  else
    return static_cast<int64_t>(v.to_ullong());  // std::bitset
}
template <class V>
V BitsToSet(int64_t bits) {
  if constexpr (IsTSet<V>::value)
    return V::FromBits(static_cast<uint64_t>(bits));
  else if constexpr (std::is_integral_v<V>)
    return static_cast<V>(bits);
  else
    return V(static_cast<unsigned long long>(bits));
}

}  // namespace detail

// Declares the properties of one object (see the top of this file).
template <class T>
class TPublisher {
  template <class G>
  using Result = std::decay_t<std::invoke_result_t<G, T*>>;

 public:
  TPublisher(T* self, TPropertyList& list) : self_(self), list_(list) {}

  template <class G, class S>
  TPropertyInfo& Integer(std::string name, G get, S set, int64_t def) {
    using V = Result<G>;
    static_assert(std::is_integral_v<V>, "Integer: the getter must return an integer type");
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkInteger);
    info.minValue = static_cast<int64_t>(std::numeric_limits<V>::min());
    info.maxValue =
        std::numeric_limits<V>::max() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
            ? std::numeric_limits<int64_t>::max()
            : static_cast<int64_t>(std::numeric_limits<V>::max());
    info.get = [self = self_, get] {
      return TPropertyValue(static_cast<int64_t>(std::invoke(get, self)));
    };
    info.set = [self = self_, set](const TPropertyValue& v) {
      std::invoke(set, self, static_cast<V>(std::get<int64_t>(v)));
    };
    info.defaultValue.emplace(def);
    return list_.Add(std::move(info));
  }

  template <class G, class S>
  TPropertyInfo& Float(std::string name, G get, S set, double def) {
    using V = Result<G>;
    static_assert(std::is_floating_point_v<V>,
                  "Float: the getter must return a floating-point type");
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkFloat);
    info.get = [self = self_, get] {
      return TPropertyValue(static_cast<double>(std::invoke(get, self)));
    };
    info.set = [self = self_, set](const TPropertyValue& v) {
      std::invoke(set, self, static_cast<V>(std::get<double>(v)));
    };
    info.defaultValue.emplace(def);
    return list_.Add(std::move(info));
  }

  template <class G, class S>
  TPropertyInfo& String(std::string name, G get, S set, std::string def = {}) {
    return Text(std::move(name), TPropertyKind::pkString, get, set, std::move(def));
  }

  template <class G, class S>
  TPropertyInfo& Binary(std::string name, G get, S set) {
    return Text(std::move(name), TPropertyKind::pkBinary, get, set, std::string());
  }

  template <class G, class S>
  TPropertyInfo& Boolean(std::string name, G get, S set, bool def) {
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkBoolean);
    info.get = [self = self_, get] {
      return TPropertyValue(int64_t{std::invoke(get, self) ? 1 : 0});
    };
    info.set = [self = self_, set](const TPropertyValue& v) {
      std::invoke(set, self, std::get<int64_t>(v) != 0);
    };
    info.defaultValue.emplace(int64_t{def ? 1 : 0});
    return list_.Add(std::move(info));
  }

  template <class G, class S, class V>
  TPropertyInfo& Enum(std::string name, G get, S set, const TIdentList& identifiers, V def) {
    using R = Result<G>;
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkEnum);
    info.identifiers = identifiers;
    info.get = [self = self_, get] {
      return TPropertyValue(static_cast<int64_t>(std::invoke(get, self)));
    };
    info.set = [self = self_, set](const TPropertyValue& v) {
      std::invoke(set, self, static_cast<R>(std::get<int64_t>(v)));
    };
    info.defaultValue.emplace(static_cast<int64_t>(def));
    return list_.Add(std::move(info));
  }

  template <class G, class S>
  TPropertyInfo& Set(std::string name, G get, S set, const TIdentList& identifiers, Result<G> def) {
    using R = Result<G>;
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkSet);
    info.identifiers = identifiers;
    // The highest ordinal the set can hold; the reader refuses a stored element beyond it.
    info.minValue = 0;
    info.maxValue = detail::SetWidth<R>() - 1;
    info.get = [self = self_, get] {
      return TPropertyValue(detail::SetToBits(std::invoke(get, self)));
    };
    info.set = [self = self_, set](const TPropertyValue& v) {
      std::invoke(set, self, detail::BitsToSet<R>(std::get<int64_t>(v)));
    };
    info.defaultValue.emplace(detail::SetToBits(def));
    return list_.Add(std::move(info));
  }

  // A string list. Without a setter the reader assigns the stored lines into the getter's list;
  // with one it calls the setter with a TStrings* holding them (a temporary list: copy from it).
  template <class G>
  TPropertyInfo& Strings(std::string name, G get) {
    return Strings(std::move(name), get, nullptr);
  }
  template <class G, class S>
  TPropertyInfo& Strings(std::string name, G get, S set) {
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkStrings);
    info.get = [self = self_, get] {
      return TPropertyValue(static_cast<TPersistent*>(std::invoke(get, self)));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      // The reader hands over its own temporary list, never one of the getter's class.
      using L = typename detail::Dependent<TStrings, G>::type;
      info.set = [self = self_, set](const TPropertyValue& v) {
        std::invoke(set, self, static_cast<L*>(std::get<TPersistent*>(v)));
      };
    }
    return list_.Add(std::move(info));
  }

  // A reference to another component of the form, written by name. The reader resolves it after
  // the whole form is read and refuses a component of another class.
  template <class G, class S>
  TPropertyInfo& Component(std::string name, G get, S set) {
    using P = Result<G>;
    using C = std::remove_cv_t<std::remove_pointer_t<P>>;
    static_assert(std::is_pointer_v<P>, "Component: the getter must return a component pointer");
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkComponent);
    info.get = [self = self_, get] {
      return TPropertyValue(static_cast<TComponent*>(std::invoke(get, self)));
    };
    info.set = [self = self_, set](const TPropertyValue& v) {
      std::invoke(set, self, static_cast<C*>(std::get<TComponent*>(v)));
    };
    info.accepts = [](TComponent* c) { return c == nullptr || dynamic_cast<C*>(c) != nullptr; };
    info.defaultValue.emplace(static_cast<TComponent*>(nullptr));
    return list_.Add(std::move(info));
  }

  // A nested persistent object owned by this one; its own properties are written as
  // `Name.Property = value` and read into the object the getter returns.
  template <class G>
  TPropertyInfo& Object(std::string name, G get) {
    TPropertyInfo info = Base(std::move(name), TPropertyKind::pkObject);
    info.get = [self = self_, get] {
      return TPropertyValue(static_cast<TPersistent*>(std::invoke(get, self)));
    };
    return list_.Add(std::move(info));
  }

  // Extra defined properties: written after the published ones, always.
  template <class G, class S>
  TPropertyInfo& DefineInteger(std::string name, G get, S set) {
    return Defined(Integer(std::move(name), get, set, 0));
  }
  template <class G, class S>
  TPropertyInfo& DefineString(std::string name, G get, S set) {
    return Defined(String(std::move(name), get, set));
  }
  template <class G, class S>
  TPropertyInfo& DefineBinary(std::string name, G get, S set) {
    return Defined(Binary(std::move(name), get, set));
  }

 private:
  static TPropertyInfo Base(std::string name, TPropertyKind kind) {
    TPropertyInfo info;
    info.name = std::move(name);
    info.kind = kind;
    return info;
  }

  template <class G, class S>
  TPropertyInfo& Text(std::string name, TPropertyKind kind, G get, S set, std::string def) {
    TPropertyInfo info = Base(std::move(name), kind);
    info.get = [self = self_, get] { return TPropertyValue(std::string(std::invoke(get, self))); };
    info.set = [self = self_, set](const TPropertyValue& v) {
      std::invoke(set, self, std::get<std::string>(v));
    };
    info.defaultValue.emplace(std::move(def));
    return list_.Add(std::move(info));
  }

  static TPropertyInfo& Defined(TPropertyInfo& info) {
    info.defined = true;
    info.defaultValue.reset();
    return info;
  }

  T* self_;
  TPropertyList& list_;
};

template <class T>
TPublisher<T> Publish(T* self, TPropertyList& list) {
  return TPublisher<T>(self, list);
}

}  // namespace vantrell
