/*
 * Creates, loads and saves a project's component form, and normalises the paths and names that
 * commands pass in. A TProject starts with an empty form; Load or MakeNew must then run to set the
 * install component that Container hands out. Edits stay in memory until Save writes the whole
 * form back to the same path.
 */
#include "ProjectFile.h"

#include "engine/cmp_TInstall.h"
#include "framework/Forms.h"
#include "framework/StoredForms.h"
#include "model/cmp_TCustomInstallGroup.h"
#include "paths/cmp_TPathSpecifier.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vantrell::projecttool {

namespace p = platform;

std::string TArgs::Required(const std::string& name) const {
  if (!Has(name)) throw TUsageError{name + " is required"};
  return Value(name);
}

std::string MachinePath(const std::string& path) {
  std::string full;
  if (!p::GetFullPathName(path, &full)) throw Exception("Not a usable path: " + path);
  return full;
}

std::string FoldCase(std::string text) {
  // Only a to z change and other bytes stay as they are, so "Read_1.txt" gives "READ_1.TXT".
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string Directory(const std::string& text) {
  if (text.empty()) return text;
  return text[0] == '\\' ? text : "\\" + text;
}

std::string DestinationOf(TInstallContainer* node) {
  const std::string base =
      node->DestPathSpecifier() ? "<" + node->DestPathSpecifier()->Name() + ">" : "";
  // No separator is added, because the directory brings its own backslash: "<App>" and "\data"
  // give "<App>\data".
  return base + node->Directory();
}

// ---- The project file ------------------------------------------------------------------------

TProject::TProject(const std::string& path) : path_(MachinePath(path)) {
  // Set before the form is created, so the form and its components all come into being in design
  // mode.
  GlobalDesignMode = true;
  form_ = Application->CreateForm<TForm>();
}

TProject::~TProject() { form_->Free(); }

void TProject::Load() {
  if (!p::FileExists(path_)) throw Exception("The project " + path_ + " does not exist");
  try {
    ReadComponentFile(path_, form_);
  } catch (const Exception& e) {
    throw Exception(path_ + ": " + e.Message());
  }
  install_ = TheInstall();
  // The owner check turns down an install component that belongs to some other form.
  if (!install_ || install_->Owner() != form_)
    throw Exception(path_ + " holds no install component (TInstall)");
}

void TProject::MakeNew() {
  if (p::FileExists(path_)) throw Exception("The project " + path_ + " already exists");
  form_->SetName("ProjectForm");
  StandardPathSpecifiers->CreateStandardSpecifiers(form_, true);
  install_ = Create<TInstall>(form_);
  install_->SetName("Install1");
}

void TProject::Save() {
  p::ForceDirectories(p::ExtractFileDir(path_));
  WriteComponentFile(path_, form_);
}

TFileContainer* TProject::Container(const std::string& name) const {
  if (name.empty() || name == "-") return install_;
  // The cast gives null for an unknown name and for a component of another type, so both end in
  // the same error.
  auto* group = dynamic_cast<TCustomInstallGroup*>(form_->FindComponent(name));
  if (!group) throw Exception("The project has no group " + name);
  return group;
}

TCustomPathSpecifier* TProject::Specifier(const std::string& name) const {
  auto* specifier = dynamic_cast<TCustomPathSpecifier*>(form_->FindComponent(name));
  if (!specifier) throw Exception("The project has no path specifier " + name);
  return specifier;
}

}  // namespace vantrell::projecttool
