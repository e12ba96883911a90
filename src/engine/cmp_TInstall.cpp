// The install component's lifecycle: creation, the post-load dispatch, the form's first
// activation and destruction (see the top of cmp_TInstall.h for the states).
#include "engine/cmp_TInstall.h"

#include "engine/InstallRecords.h"
#include "framework/Exception.h"
#include "framework/FrameworkErrors.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "system/cmp_TCustomNetLocation.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_FileSystem.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

constexpr const char kTwoInstalls[] =
    "The TInstall component does not currently support the use of 2 TInstall components in the "
    "same project";
constexpr const char kBadOwner[] =
    "The Owner of the TInstall component must either be a class of type TCustomForm (Delphi 3) "
    "or TForm (Delphi 2.0,C++Builder 1.0)";
constexpr const char kDistributeAtDesignTime[] = "DistributeType can only be set at design-time";
constexpr const char kNetLocationFirst[] =
    "Must assign a net location via the NetLocation property before you can set the distribute "
    "type";
constexpr const char kNoBuildDirectory[] =
    "You forgot to pass in the build directory. In Run | Parameters, follow this format: -d "
    "\"-sC:\\My Build\"";
constexpr const char kNoForm[] =
    "Application.MainForm is undefined and the TInstall is not on a form. Therefore, therefore "
    "the TInstall can't run the installation automatically";

constexpr const char kThemeResource[] = "INSTALLTHEME1";

// The theme bitmap of the running program, as a new component gets it.
const std::string& ModuleTheme() {
  // The static local runs the load once, on the first call, and later calls return the same
  // string. The return value of the load is not looked at, so the string may stay empty, which the
  // constructor tests for before it sets the picture.
  static const std::string theme = [] {
    std::string data;
    platform::LoadModuleResource(platform::ResourceType::Bitmap, kThemeResource, data);
    return data;
  }();
  return theme;
}

// Answers null while StandardPathSpecifiers is not set, so a component can be created before that
// tree exists.
TCustomPathSpecifier* StandardInstance(TClass cls) {
  return StandardPathSpecifiers ? StandardPathSpecifiers->FindInstance(cls) : nullptr;
}

}  // namespace

// ---- TInstallInformation ------------------------------------------------------------------------

void TInstallInformation::Assign(const TPersistent* source) {
  // Only the three texts are copied, and only from another TInstallInformation. A source of a
  // different type, or null, falls through to the inherited Assign.
  if (const auto* other = dynamic_cast<const TInstallInformation*>(source)) {
    companyName_ = other->companyName_;
    productName_ = other->productName_;
    version_ = other->version_;
    return;
  }
  inherited::Assign(source);
}

void TInstallInformation::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  using T = TInstallInformation;
  auto p = Publish(this, list);
  p.String("CompanyName", &T::CompanyName, &T::SetCompanyName, "My Company");
  p.String("ProductName", &T::ProductName, &T::SetProductName, "My product");
  p.String("Version", &T::Version, &T::SetVersion, "1.0");
}

// ---- Creation and destruction -------------------------------------------------------------------

TCustomInstall::TCustomInstall(TComponent* owner) : TFileContainer(owner) {
  SetInstallVariants(TInstallVariants{0});
  // Both checks come before RegisterInstallComponent, so a refused component never takes the place
  // of the one already registered.
  if (TheInstallComponent() != nullptr) throw IEInstall(kTwoInstalls);
  if (owner == nullptr || !(owner->Is<TCustomForm>() || owner->Is<TDataModule>()))
    throw IEInstall(kBadOwner);
  // The run fires OnInstallDone once at its end, not this container's own InstallHelpers.
  SetReportInstallDone(false);
  buildInfo_ = std::make_unique<TBuildInfo>();
  themePicture_ = std::make_unique<TPicture>();
  if (!ModuleTheme().empty()) themePicture_->SetData(ModuleTheme());
  themePicture_->SetWidth(kThemeWidth);
  themePicture_->SetHeight(kThemeHeight);
  installInformation_ = std::make_unique<TInstallInformation>();
  presetupFiles_ = std::make_unique<TStringList>();
  StoreArchivePathSpecifier(StandardInstance(TpsMainArchiveFile::StaticClass()));
  StoreArchiveName("");

  // From here on TheInstallComponent finds this object. Whatever fails after this line has to undo
  // the registration, which is why the remaining steps stand in a try block.
  RegisterInstallComponent(this);
  registered_ = true;
  try {
    SetMaximizeForm(true);
    StoreDestPathSpecifier(StandardInstance(TpsProgramFiles::StaticClass()));
    MarkPathSpecifierDefaulted();
    StoreDirectory("\\MyApplication");
    SetDisplayName("TInstall component");
    DesignTimeTranslator = nullptr;
    if (vantrell::IsDesigning(this)) {
      bool ownsTranslator = false;
      // Looks through the owner's components first, so that a form that already holds a
      // TTranslator does not get a second one.
      for (int32_t i = 0; i < owner->ComponentCount(); ++i)
        ownsTranslator = ownsTranslator || owner->Components(i)->Is<TTranslator>();
      if (!ownsTranslator) {
        // The owner owns this translator. DesignTimeTranslator remembers that it was made here,
        // and Loaded frees it again when the component turns out to come from a stored form.
        auto* translator = new TTranslator(owner);
        DesignTimeTranslator = translator;
        SetUniqueComponentName(translator, "MainTranslator");
      }
    } else {
      // The handler captures this, so it must be gone before the object is. handlesExceptions_
      // records that it was set, and both BeforeDestruction and the destructor clear it by that
      // flag.
      Application->OnException = [this](TObject* sender, const Exception& error) {
        HandleException(sender, error);
      };
      handlesExceptions_ = true;
    }
  } catch (...) {
    // C++ does not run the destructor of an object whose constructor threw, so the registration is
    // taken back here. Otherwise TheInstallComponent would keep a dangling pointer and every later
    // creation would be refused.
    UnregisterInstallComponent(this);
    throw;
  }
}

TCustomInstall::~TCustomInstall() {
  // Also when the component is deleted without Free (BeforeDestruction did not run).
  if (handlesExceptions_) Application->OnException = nullptr;
  // registered_ is already false when BeforeDestruction ran, so the normal path does not
  // unregister a second time.
  if (registered_) UnregisterInstallComponent(this);
}

void TCustomInstall::BeforeDestruction() {
  // The event fires first, while the component is still registered and its exception handler is
  // still in place.
  if (OnDestroy) OnDestroy(this);
  if (!vantrell::IsDesigning(this)) RestoreFormActivate();
  UnregisterInstallComponent(this);
  registered_ = false;
  if (handlesExceptions_) {
    // A handler left behind would call into a destroyed component.
    Application->OnException = nullptr;
    handlesExceptions_ = false;
  }
  // Launched hidden as one of the last steps of destruction. A failure to start is swallowed, so
  // destruction goes on to the inherited part.
  if (cleanUpBatchWritten_) {
    TProgramLauncher launcher(nullptr);
    launcher.SetFileName(cleanUpBatchFile_);
    launcher.SetShowMode(smHide);
    try {
      launcher.Execute();
    } catch (const Exception&) {
      // The folder then stays behind; nothing is left to tell at this point.
    }
  }
  inherited::BeforeDestruction();
}

void TCustomInstall::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // Loaded puts the form under Watch, and this is where its removal arrives. Clearing form_ keeps
  // RestoreFormActivate and FormActivate from using a form that is gone.
  if (operation == opRemove && component != nullptr && component == form_) form_ = nullptr;
}

void TCustomInstall::RestoreFormActivate() {
  if (form_ == nullptr || form_->IsDestroying() || !savedOnActivate_ || !form_->Is<TForm>())
    return;
  form_->OnActivate = savedOnActivate_;
}

// ---- Settings -----------------------------------------------------------------------------------

std::string TCustomInstall::SwitchValue(TInstallSwitch sw) const {
  return switchValues_[static_cast<size_t>(sw)];
}

// Maximizing and hiding exclude each other: turning one on turns the other off, while turning one
// off leaves the other alone. During loading both values are taken as stored, so the order in
// which the properties are read does not matter.
void TCustomInstall::SetMaximizeForm(bool value) {
  maximizeForm_ = value;
  if (value && !IsLoading()) hideForm_ = false;
}

void TCustomInstall::SetHideForm(bool value) {
  hideForm_ = value;
  if (value && !IsLoading()) maximizeForm_ = false;
}

void TCustomInstall::SetBuildInfo(const TBuildInfo* value) { buildInfo_->Assign(value); }

void TCustomInstall::SetThemePicture(const TPicture* value) { themePicture_->Assign(value); }

void TCustomInstall::SetInstallInformation(const TInstallInformation* value) {
  installInformation_->Assign(value);
}

void TCustomInstall::SetDistributeType(uint8_t value) {
  // A stored value is taken without checks. After loading, the type can be set only at design
  // time, and a value other than 0 needs a net location.
  if (IsLoading()) {
    distributeType_ = value;
    return;
  }
  if (!vantrell::IsDesigning(this)) throw IEInstall(kDistributeAtDesignTime);
  if (NetLocation() == nullptr && value != 0) throw IEInstallNetLocNil(kNetLocationFirst);
  distributeType_ = value;
}

void TCustomInstall::SetPresetupFiles(TStrings* value) {
  // Runs from the end because Delete moves the later entries down. With "a", "", "b" the blank at
  // 1 goes and "b" moves to 1, which has already been checked. The blanks are removed from the
  // caller's own list, not from a copy.
  for (int32_t i = value->Count() - 1; i >= 0; --i)
    if (IsBlank(value->Strings(i))) value->Delete(i);
  presetupFiles_->Assign(value);
}

void TCustomInstall::SetUseLoadingProgram(bool value) {
  useLoadingProgram_ = value;
  if (!value || IsLoading()) return;
  // Turning the property on puts the archive back to the main archive file with an empty name.
  // Turning it off, or loading it, leaves the archive settings as they are.
  StoreArchivePathSpecifier(StandardInstance(TpsMainArchiveFile::StaticClass()));
  SetArchiveName("");
}

void TCustomInstall::SetNetLocation(TCustomNetLocation* value) {
  inherited::SetNetLocation(value);
  SetProcessNetLocation(value);
  // A distribute type other than 0 depends on a net location, so clearing the location also resets
  // the type.
  if (value == nullptr) distributeType_ = 0;
}

void TCustomInstall::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  using T = TCustomInstall;
  auto p = Publish(this, list);
  p.String("ComponentVersion", &T::ComponentVersion, &T::SetComponentVersion, kComponentVersion);
  p.Boolean("MaximizeForm", &T::MaximizeForm, &T::SetMaximizeForm, true);
  p.Object("BuildInfo", &T::BuildInfo);
  // The theme every component gets from the program is not copied into each project.
  p.Object("ThemePicture", &T::ThemePicture).StoredIf([this] {
    return themePicture_->Data() != ModuleTheme() || themePicture_->Width() != kThemeWidth ||
           themePicture_->Height() != kThemeHeight;
  });
  p.Integer("DistributeType", &T::DistributeType, &T::SetDistributeType, 0);
  p.Boolean("HideForm", &T::HideForm, &T::SetHideForm, false);
  p.Object("InstallInformation", &T::InstallInformation);
  p.Strings("PresetupFiles", &T::PresetupFiles, &T::SetPresetupFiles);
  p.Boolean("AutoRun", &T::AutoRun, &T::SetAutoRun, true);
  p.Boolean("UseLoadingProgram", &T::UseLoadingProgram, &T::SetUseLoadingProgram, true);
}

// ---- After loading --------------------------------------------------------------------------

void TCustomInstall::ParseCommandLine() {
  // Cleared before parsing, so that no switches of an earlier parse remain if ParseInstallSwitches
  // raises.
  switches_ = {};
  switchValues_ = {};
  const TParsedSwitches parsed = ParseInstallSwitches(InstallCommandLineArguments());
  switches_ = parsed.switches;
  switchValues_ = parsed.values;
}

void TCustomInstall::Loaded() {
  inherited::Loaded();
  if (!vantrell::IsDesigning(this)) {
    ParseCommandLine();
    // The debug switch demands a source directory that is not blank. Without this check the
    // executable's folder would silently be used in its place.
    if (switches_.Contains(swDebug) &&
        (!switches_.Contains(swSourceDir) || IsBlank(SwitchValue(swSourceDir))))
      throw IEInstall(kNoBuildDirectory);
  }
  // Must be set after the switches are parsed and before FindInstallRecord, which builds the
  // self-extractor's path from it.
  sourceDir_ = switches_.Contains(swSourceDir) ? SwitchValue(swSourceDir) : GetExeDir();
  InstallRecordKey = FindInstallRecord(false);
  // The inherited hook looked for a local copy before the record key was known.
  const std::string local = GetLocalFile();
  if (!local.empty()) SetLocalFile(local);

  // The application's main form wins over an owner that is a form. With neither, it is an error
  // only if AutoRun is on, because only the automatic run waits for a form's activation.
  if (Application->MainForm() != nullptr)
    form_ = Application->MainForm();
  else if (Owner() != nullptr && Owner()->Is<TCustomForm>())
    form_ = static_cast<TCustomForm*>(Owner());
  else if (autoRun_)
    throw IEInstall(kNoForm);
  if (form_ != nullptr) Watch(form_);

  // Variant 0 is set first as the fallback, then 1 is preferred to 2 and 2 to 0. A set of 0 and 2
  // ends with variant 2, and a set with none of the three stays at 0.
  SetInstallVariant(0);
  const TInstallVariants variants = InstallVariants();
  if (variants.Contains(1))
    SetInstallVariant(1);
  else if (variants.Contains(2))
    SetInstallVariant(2);
  else if (variants.Contains(0))
    SetInstallVariant(0);

  if (vantrell::IsDesigning(this)) {
    if (DesignTimeTranslator != nullptr) {
      TTranslator* translator = DesignTimeTranslator;
      // The global is emptied before Free, so it never points at a translator under destruction.
      DesignTimeTranslator = nullptr;
      translator->Free();
    }
  } else if (switches_.Contains(swBuild)) {
    // At most one of these modes runs, with building first, then floppies, then the work after a
    // restart. None of them hooks the form, so its activation does not start an installation as
    // well.
    BuildFromBuildInf();
  } else if (switches_.Contains(swFloppies)) {
    TransferToFloppies("a:");
  } else if (switches_.Contains(swAfterReboot)) {
    CompleteAfterReboot();
  } else if (form_ != nullptr) {
    if (form_->Is<TForm>()) {
      // The form's own handler is kept so that FormActivate can call it and RestoreFormActivate
      // can put it back.
      savedOnActivate_ = form_->OnActivate;
      form_->OnActivate = [this](TObject* sender) { FormActivate(sender); };
    }
    if (hideForm_) {
      // Moves the form off the screen without making it invisible, since it still has to be
      // activated to start the run. A form 640 wide gets Left -1280, so its right edge lies at
      // -640.
      form_->SetLeft(-2 * form_->Width());
      form_->SetTop(-2 * form_->Height());
    }
  }
}

void TCustomInstall::FormActivate(TObject* sender) {
  if (formActivated_) return;
  // The form's own handler runs before the form is maximized and before the installation starts.
  // It receives the owner as its sender.
  if (savedOnActivate_) savedOnActivate_(Owner());
  formActivated_ = true;
  if (form_ != nullptr && maximizeForm_) form_->SetWindowState(wsMaximized);
  if (!autoRun_) return;
  // Done before Install, so activations during the run go straight to the form's own handler.
  if (Owner() != nullptr && !Owner()->IsDestroying()) RestoreFormActivate();
  Install();
}

// ---- Records ------------------------------------------------------------------------------------

std::string TCustomInstall::FindInstallRecord(bool create) {
  TInstallRecordQuery query;
  query.executable = GetModulePath();
  query.runClock = RunClock;
  query.create = create;
  // With sourceDir_ "C:\Temp" and the switch value "setup.exe" the query gets "C:\Temp\setup.exe".
  // Without the switch, selfExtract stays empty.
  if (switches_.Contains(swSelfExtractor))
    query.selfExtract = IncludeTrailingBackslash(sourceDir_) + SwitchValue(swSelfExtractor);
  // The namespace must be named, because the member of the same name hides the free function.
  return vantrell::FindInstallRecord(query);
}

void TCustomInstall::RemoveInstallRecord() { vantrell::RemoveInstallRecord(InstallRecordKey); }

TVtrlLanguage TCustomInstall::ReadLanguage() const { return vantrell::ReadLanguage(InstallRecordKey); }

void TCustomInstall::SaveLanguage() const { vantrell::SaveLanguage(InstallRecordKey); }

// ---- Utilities ----------------------------------------------------------------------------------

std::string TCustomInstall::GetModulePath() { return platform::GetModuleFileName(); }

std::string TCustomInstall::GetExeDir() {
  const std::string path = GetModulePath();
  // Cuts after the last backslash or colon: "C:\Setup\install.exe" gives "C:\Setup", and
  // "A:install.exe" gives "A:". A path with neither gives an empty folder.
  const size_t at = path.find_last_of("\\:");
  return ExcludeTrailingBackslash(at == std::string::npos ? "" : path.substr(0, at + 1));
}

// Answers null when no install component is registered, or when the registered one is not a
// TCustomInstall.
TCustomInstall* TheInstall() { return dynamic_cast<TCustomInstall*>(TheInstallComponent()); }

VANTRELL_REGISTER_CLASS(TCustomInstall);
VANTRELL_REGISTER_CLASS(TInstall);

}  // namespace vantrell
