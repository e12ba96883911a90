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

TArgs ParseArgs(const std::vector<std::string>& args, size_t wordCount,
                const std::set<std::string>& valued, const std::set<std::string>& flags) {
  TArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      if (valued.count(a)) {
        if (i + 1 >= args.size()) throw TUsageError{a + " needs a value"};
        parsed.values[a].push_back(args[++i]);
      } else if (flags.count(a)) {
        parsed.flags.insert(a);
      } else {
        throw TUsageError{"unknown option " + a};
      }
    } else {
      parsed.words.push_back(a);
    }
  }
  if (parsed.words.size() != wordCount)
    throw TUsageError{"expected " + std::to_string(wordCount) + " argument" +
                      (wordCount == 1 ? "" : "s") + ", got " +
                      std::to_string(parsed.words.size())};
  return parsed;
}

std::string MachinePath(const std::string& path) {
  std::string full;
  if (!p::GetFullPathName(path, &full)) throw Exception("Not a usable path: " + path);
  return full;
}

std::string FoldCase(std::string text) {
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
  return base + node->Directory();
}

// ---- The project file ------------------------------------------------------------------------

TProject::TProject(const std::string& path) : path_(MachinePath(path)) {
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
