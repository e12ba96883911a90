// TPersistent: objects that can copy each other (Assign) and that publish stored properties.
#pragma once

#include "framework/Classes.h"
#include "framework/Properties.h"

namespace vantrell {

class TPersistent : public TObject {
  VANTRELL_CLASS(TPersistent, TObject)
 public:
  // Copies the content of `source` into this object. The base asks the source to AssignTo this
  // object; when neither side knows the other, raises EConvertError "Cannot assign a %s to a %s"
  // (source class, or "nil", then this class). Overrides handle the classes they know and call
  // the inherited Assign for the others.
  virtual void Assign(const TPersistent* source);

  // Adds this object's stored properties to the list; overrides call the inherited one first
  // (see Properties.h). The base publishes nothing.
  virtual void DeclareProperties(TPropertyList& list);

  // The stored properties of this object, bound to it.
  TPropertyList Properties();

 protected:
  // Copies this object into `dest`; the base raises the assignment error above.
  virtual void AssignTo(TPersistent* dest) const;
};

}  // namespace vantrell
