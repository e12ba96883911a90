// Stored forms: a component tree written to and read from the framework's text form.
//
// What is written: the root (a form or any component) with its published and extra defined
// properties, then one nested `object` block for every component the root owns, in creation
// order. A property is written only when it differs from its default (Properties.h). Components
// owned by the root's components are their owners' business and are not written. The format is
// described in docs/forms.md.
//
// Reading into a root:
//   - the root and every component read get csLoading (and csReading while the text is read);
//   - an `object` block names a registered class (Classes.h) and creates it through its virtual
//     constructor with the root as owner, unless the root already owns a component of that name
//     and class that the text did not make (one the root's constructor made, or one another
//     component made while the form was read), which is then read into instead;
//   - properties are set through their setters in the order of the text; references to other
//     components are resolved by name after the whole form is read (names are looked up among
//     the root's components, the root's own name means the root, `A.B` means B owned by A);
//   - a reference `Other.B` that names no component of this form names component B of another
//     form or data module called Other (Forms.h, FindGlobalComponent). When Other is alive it is
//     resolved at once; when no root of that name exists yet, it waits until a form or data module
//     of that name has been read, and is then set (through the setter, the holder flagged loading
//     for the call) after that form's Loaded hooks. Either loading order thus gives the same
//     result. A waiting reference is dropped when its holder is destroyed;
//   - then Loaded runs once for every component read, root first, in creation order, with
//     csLoading still set; csLoading is cleared after the last one.
//
// Cross-form failures: `Other.B` where Other is alive but holds no B fails the read as any
// dangling reference; a waiting reference of form A to `Other.B` whose Other is then read without
// a B fails the read of Other with "Unresolved reference to Other.B on line N of A" (N: A's line).
// References that still wait when the program has read all its forms are reported by
// CheckUnresolvedReferences.
//
// Failures. A malformed or truncated text raises EParserError; an unknown class EClassNotFound;
// an unknown property, a value of the wrong type or out of range, or a reference that names no
// component of the form EReadError. Each names the line ("... on line 12") and carries it in
// Line(). An error raised by a setter or by a Loaded hook passes unchanged. Whatever fails, the
// components that the read added to the root (also those made by other components' constructors
// while it ran) are destroyed again, and no component keeps csLoading or csReading.
//
// Writing raises EWriteError for a value the form cannot hold (an enumeration ordinal without
// identifier, a reference to a component that is neither the root's nor one of another named form
// or data module, a float that is not finite). A reference into another form or data module is
// written as `Other.B`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/Component.h"
#include "framework/Streams.h"

namespace vantrell {

// Writes `root` and what it owns as text at the stream's position.
void WriteComponent(TStream& stream, TComponent* root);
std::string ComponentToString(TComponent* root);
// Raises EFCreateError when the file cannot be created.
void WriteComponentFile(const std::string& fileName, TComponent* root);

// Reads a form from the stream's position into `root`, whose class must be the one named in the
// text or derive from it (EReadError otherwise). The root takes the name in the text.
void ReadComponent(TStream& stream, TComponent* root);
void StringToComponent(const std::string& text, TComponent* root);
// Raises EFOpenError when the file cannot be opened.
void ReadComponentFile(const std::string& fileName, TComponent* root);

// Reads the form stored as the running program's data resource `resourceName` (by custom the
// root's class name in upper case, "TSETUPFORM") into `root`. Answers false, changing nothing,
// when the program has no such resource; a bad form raises as above.
bool ReadComponentRes(const std::string& resourceName, TComponent* root);

// Raises EReadError "Unresolved reference to Other.B on line N of A" for the first reference of a
// form read so far that still waits for its form or data module (see the top of this file);
// does nothing when none waits. A program calls it once it has read all its forms.
void CheckUnresolvedReferences();

// Gives one component the life of a component read from a form without a text: sets csLoading,
// runs `read` (which sets properties as the reader would), then Loaded with the flag still set,
// then clears it. When `read` or Loaded raises, the flag is cleared and the error passes.
void LoadAsIfStored(TComponent* component, const std::function<void()>& read);

// The stored properties of a freshly constructed object whose value is not their declared
// default (nested objects' as "Font.Size"). A default that does not match what the constructor
// leaves makes a stored form lose the value, so a class's tests check that this is empty:
//   TFoo fresh(nullptr);  EXPECT_TRUE(DefaultMismatches(&fresh).empty());
std::vector<std::string> DefaultMismatches(TPersistent* fresh);

// Creates the root from the class named in the text (with `owner` as its owner) and reads the
// form into it. On failure the new root is destroyed too.
TComponent* CreateComponentFromString(const std::string& text, TComponent* owner);

}  // namespace vantrell
