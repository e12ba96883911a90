/*
 * Keeps untyped pointers in a vector, in order, with lookups by pointer value that find the first
 * match. Access by index goes through CheckIndex, while Insert has a test of its own because it
 * also accepts the end position. Remove deletes through the virtual Delete, whereas Extract erases
 * from the vector itself.
 */
#include "framework/Lists.h"

#include <algorithm>

namespace vantrell {

void TList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

void* TList::Items(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TList::SetItems(int32_t index, void* item) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = item;
}

int32_t TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int32_t index, void* item) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int32_t index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

int32_t TList::Remove(void* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void TList::Clear() { items_.clear(); }

int32_t TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  // Both indexes are checked before the swap, so a bad one leaves the list unchanged.
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TList::Move(int32_t cur, int32_t newIndex) {
  CheckIndex(cur);
  CheckIndex(newIndex);
  void* item = items_[static_cast<size_t>(cur)];
  items_.erase(items_.begin() + cur);
  // newIndex is the position after the removal: with a, b, c, d, Move(0, 2) first leaves b, c, d
  // and ends as b, c, a, d.
  items_.insert(items_.begin() + newIndex, item);
}

void* TList::Extract(void* item) {
  const int32_t index = IndexOf(item);
  if (index < 0) return nullptr;
  // This bypasses Delete, so a derived class's override is not told.
  items_.erase(items_.begin() + index);
  return item;
}

void TList::Pack() {
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Sort(const std::function<int(const void*, const void*)>& compare) {
  std::stable_sort(items_.begin(), items_.end(),
                   [&](const void* a, const void* b) { return compare(a, b) < 0; });
}

}  // namespace vantrell
