/*
 * Copying is settled between two objects: Assign hands over to the source's AssignTo, whose base
 * version raises, so a pair that neither class handles ends in EConvertError.
 */
#include "framework/Persistent.h"

namespace vantrell {

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  throw EConvertError(Format("Cannot assign a %s to a %s", {"nil", ClassName()}));
}

void TPersistent::AssignTo(TPersistent* dest) const {
  throw EConvertError(
      Format("Cannot assign a %s to a %s", {ClassName(), dest ? dest->ClassName() : "nil"}));
}

void TPersistent::DeclareProperties(TPropertyList&) {}

TPropertyList TPersistent::Properties() {
  TPropertyList list;
  DeclareProperties(list);
  return list;
}

}  // namespace vantrell
