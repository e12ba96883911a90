/*
 * Hands the framework one list of class objects, so that a project's stored form can be turned
 * back into components by class name. The single function keeps no state of its own and takes no
 * input; a program calls it once before it reads a form.
 */
#include "engine/InstallClasses.h"

#include "engine/cmp_TInstall.h"
#include "framework/Forms.h"
#include "i18n/cmp_TTranslator.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TCustomInstallGroup.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TInstallKinds.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "net/cmp_TNetLocation.h"
#include "paths/cmp_TPathSpecifier.h"
#include "system/routines_FileSystem.h"

namespace vantrell {

// A component class that a stored form may name belongs in this list, otherwise its registration
// depends on whether something else happens to link its unit.
void RegisterInstallClasses() {
  // Naming StaticClass() ties this code to the class's unit, which brings that unit out of its
  // static archive.
  RegisterClasses({
      TForm::StaticClass(),
      TDataModule::StaticClass(),
      TInstall::StaticClass(),
      TInstallGroup::StaticClass(),
      TFileContainer::StaticClass(),
      TpsFileContainer::StaticClass(),
      TCustomInstallFile::StaticClass(),
      TInstallIniEntry::StaticClass(),
      TInstallRegistryValue::StaticClass(),
      TInstallShellLink::StaticClass(),
      TInstallDesktopLink::StaticClass(),
      TpsContainerArchiveFile::StaticClass(),
      TpsContainerDestDir::StaticClass(),
      TpsInstallSource::StaticClass(),
      TpsMainInstall::StaticClass(),
      TpsMainArchiveFile::StaticClass(),
      TpsBDEDLL::StaticClass(),
      TpsCommonFiles::StaticClass(),
      TpsDesktopMenu::StaticClass(),
      TpsProgramFiles::StaticClass(),
      TpsProgramMenu::StaticClass(),
      TpsStartMenu::StaticClass(),
      TpsStartupMenu::StaticClass(),
      TpsSystem::StaticClass(),
      TpsWindow::StaticClass(),
      TTranslator::StaticClass(),
      TProgramLauncher::StaticClass(),
      TNetLocation::StaticClass(),
  });
}

}  // namespace vantrell
