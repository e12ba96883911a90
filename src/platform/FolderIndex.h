// A per-folder index of names by their upper-case form, so that finding a name case-insensitively
// does not list the folder on every lookup.
//
// States of one folder's index: absent, or valid for one observed state of the folder (device,
// inode, modification and change time to the nanosecond). Invariant: a valid index holds exactly
// the folder's entries as of that state. Any change to a folder's entries moves its change time,
// so a lookup that finds the folder's state different from the recorded one lists it again: that
// is how changes by other processes (and anything not done through the host-call wrappers) are
// seen. Changes the layer makes itself through the wrappers are applied to the index instead of
// dropping it: the wrapper checks the folder's state just before the change (dropping a stale
// index) and records the state just after. A change by another process inside that one call's
// span is the only one the index can take as ours; it shows at the folder's next listing.
//
// Relies on the host giving every change of a folder a new change time. Current Linux file
// systems do once the time has been read (fine-grained time stamps); on a coarse clock two
// changes within one tick could share a time stamp.
#pragma once

#include <string>

namespace vantrell::platform::folder_index {

// The entry of host folder `dir` whose name equals `name` ignoring ASCII case, the first in byte
// order when there are several; empty when there is none or the folder cannot be read.
// *folderRead tells whether `dir` is a folder that could be read (when given).
std::string FindIgnoringCase(const std::string& dir, const std::string& name, bool* folderRead = nullptr);

// When `dir` has an index that still speaks for the folder (one stat tells), answers true with
// *found = `name` when the folder holds it exactly, else the entry FindIgnoringCase would answer
// (empty when none). False, with nothing looked up but the folder's state, when it has none.
bool FindIfIndexed(const std::string& dir, const std::string& name, std::string* found);

// Called by the host-call wrappers around a change of the entry `hostPath` (create, delete,
// rename). Before: drops the parent's index unless it still matches the folder. After (only when
// the change succeeded): adds or removes the name and records the folder's new state.
void BeforeChange(const std::string& hostPath);
void AfterAdd(const std::string& hostPath);
void AfterRemove(const std::string& hostPath);
// Forgets the index of `hostPath` itself and of every folder below it (removed or moved away).
void ForgetTree(const std::string& hostPath);

// Forgets every index.
void Clear();

// Held by a change of a folder's entries through the host-call wrappers, from the look before the
// change to the record after it, while lookups of this process wait (and the other way round): so
// that the process's own threads, creating files side by side in one folder, never take each
// other's changes for a stranger's and drop (and list again) the index every time.
class ChangeScope {
 public:
  ChangeScope();
  ~ChangeScope();
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;
};

}  // namespace vantrell::platform::folder_index
