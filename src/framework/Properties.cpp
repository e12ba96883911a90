#include "framework/Properties.h"

#include <cmath>

#include "framework/Classes.h"
#include "framework/Persistent.h"

namespace vantrell {

bool TPropertyInfo::IsStored() const {
  if (stored && !stored()) return false;
  if (!defaultValue) return true;
  const TPropertyValue value = get();
  if (kind == TPropertyKind::pkFloat) {
    // Compare bit patterns' meaning, not NaN identity: a NaN is never equal to its default. A
    // zero of the other sign is another value (it prints and divides differently).
    const double v = std::get<double>(value);
    const double d = std::get<double>(*defaultValue);
    return !(v == d) || std::signbit(v) != std::signbit(d);
  }
  return value != *defaultValue;
}

const std::string& TPropertyInfo::IdentOf(int64_t ordinal) const {
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(identifiers.size()))
    throw EWriteError(
        Format("Property %s has a value outside its enumeration (%d)", {name, ordinal}));
  return identifiers[static_cast<size_t>(ordinal)];
}

int64_t TPropertyInfo::OrdinalOf(std::string_view ident) const {
  for (size_t i = 0; i < identifiers.size(); ++i)
    if (SameText(identifiers[i], ident)) return static_cast<int64_t>(i);
  return -1;
}

TPropertyInfo& TPropertyList::Add(TPropertyInfo info) {
  for (auto& existing : items_) {
    // A derived class may publish again a property of its base (for example with another
    // default); the later declaration wins and keeps the base's position.
    if (SameText(existing.name, info.name)) {
      existing = std::move(info);
      return existing;
    }
  }
  items_.push_back(std::move(info));
  return items_.back();
}

const TPropertyInfo* TPropertyList::Find(std::string_view name) const {
  for (const auto& p : items_)
    if (SameText(p.name, name)) return &p;
  return nullptr;
}

}  // namespace vantrell
