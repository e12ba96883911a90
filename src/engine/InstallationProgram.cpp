/*
 * Puts a project form into a copy of an ELF installation program and gets it out again when that
 * program runs. ProjectFormForProgram passes form text through the reader and writer, and its
 * result can go to MakeInstallationProgram, which stores it as a data resource of the copy.
 * ReadProjectForm is the other end and takes the form from a named file or from the running
 * program's own resources. GlobalDesignMode is switched on while a form is converted and then put
 * back.
 */
#include "engine/InstallationProgram.h"

#include <cstdlib>
#include <vector>

#include "framework/Exception.h"
#include "framework/Format.h"
#include "framework/FrameworkErrors.h"
#include "framework/Streams.h"
#include "framework/StoredForms.h"
#include "engine/InstallClasses.h"
#include "model/cmp_TInstallContainer.h"
#include "platform/Files.h"
#include "platform/Resources.h"

namespace vantrell {

namespace {

std::string ReadWhole(const std::string& fileName) {
  TFileStream in(fileName, fmOpenRead | fmShareDenyNone);
  return in.ReadRest();
}

}  // namespace

void MakeInstallationProgram(const std::string& program, const std::string& formText,
                             const std::string& target) {
  const std::string image = ReadWhole(program);
  std::vector<platform::NamedResource> resources = platform::ReadElfResources(image);
  // An old form is taken out before the new one is added, so the copy holds exactly one. Type and
  // name must both match, so a resource of another type with that name stays.
  std::erase_if(resources, [](const platform::NamedResource& r) {
    return r.type == static_cast<uint16_t>(platform::ResourceType::Data) &&
           SameText(r.name, kProjectFormResource);
  });
  resources.push_back({static_cast<uint16_t>(platform::ResourceType::Data), kProjectFormResource,
                       formText});
  std::string made;
  if (!platform::ReplaceElfResourceSection(
          image, platform::BuildResourceSection(resources), made))
    throw EInvalidOperation(Format(
        "%s is not an installation program of ours (it has no resource section)", {program}));
  // The target is opened only once the new image is complete, so a source that cannot be read or
  // rebuilt leaves an existing target as it was.
  try {
    TFileStream out(target, fmCreate);
    out.WriteString(made);
  } catch (const Exception&) {
    // A program cut short would start and fail in front of the person installing.
    platform::DeleteFile(target);
    throw;
  }
}

std::string ProjectFormForProgram(const std::string& formText) {
  RegisterInstallClasses();
  const bool designing = GlobalDesignMode;
  GlobalDesignMode = true;
  TComponent* root = nullptr;
  try {
    root = CreateComponentFromString(formText, nullptr);
    std::string text = ComponentToString(root);
    root->Free();
    GlobalDesignMode = designing;
    return text;
  } catch (...) {
    // root is still null when the reader itself failed; only a finished tree is freed.
    if (root) root->Free();
    GlobalDesignMode = designing;
    throw;
  }
}

TProjectFormSource ReadProjectForm() {
  const char* file = std::getenv(kProjectFormVariable);
  // A variable that is set but empty counts as not set.
  if (file && *file) return {std::string("the form file ") + file, ReadWhole(file)};
  TProjectFormSource source{"the program's resources", {}};
  if (!platform::LoadModuleResource(platform::ResourceType::Data, kProjectFormResource,
                                    source.text)) {
    const platform::DWORD error = platform::GetLastError();
    if (error == platform::ERROR_RESOURCE_NAME_NOT_FOUND ||
        error == platform::ERROR_RESOURCE_TYPE_NOT_FOUND)
      throw EResNotFound(Format("Resource %s not found", {kProjectFormResource}));
    // The program's own file could not be read: that says nothing of whether it carries a form.
    throw Exception(Format("Cannot read the resources of %s: %s",
                           {platform::GetModuleFileName(), platform::SysErrorMessage(error)}));
  }
  return source;
}

}  // namespace vantrell
