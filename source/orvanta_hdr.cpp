// The main command and its dialog. Everything here runs on the host's GUI thread; the only thread it
// shares data with is the capture worker `th`, through the job fields (see MyThread in orvanta_hdr.h).
#include "orvanta_hdr.h"

#include <cmath>

#include "address_parser.h"
#include "plugin_command.h"
#include "service_hosts.h"

namespace {

constexpr int32_t kAboutBoxStyle = BOX_PLAIN;
constexpr int32_t kMergeFlags = 3;
constexpr int32_t kSkyRigChannel = 1;
constexpr int32_t kMaterialChangedMessage = 5;
constexpr int32_t kPointerKindAfterCapture = 2;
constexpr int32_t kMinimumAddressLength = 40;

void Print(const char* line) { GeConsolePrint(Literal(line)); }

void Warn(const char* text) { GeMessageBox(Literal(text), BOX_WARNING); }

// Every setting of the progress slider uses the same range; only the value differs.
void SetProgress(MainDialog& dialog, double value) {
  dialog.SetFloatField(PROGRESS, value, 0.0, 100.0, 1.0, FORMAT_FLOAT, 0.0, 100.0, false, 0);
}

GePath ResourceFile(const char* name) {
  return Join(Join(GePluginFolder(), PathFromText("res")), PathFromText(name));
}

// The plug-in's name of a host the example table names.
constexpr const char* HostName(orvanta::ExampleHost host) {
  switch (host) {
    case orvanta::ExampleHost::WebMap: return orvanta::kWebMapHost;
    case orvanta::ExampleHost::WebMapDutch: return orvanta::kWebMapHostDutch;
    case orvanta::ExampleHost::UserContentA: return orvanta::kUserContentHostA;
    case orvanta::ExampleHost::UserContentB: return orvanta::kUserContentHostB;
    case orvanta::ExampleHost::UserContentC: return orvanta::kUserContentHostC;
    case orvanta::ExampleHost::None: break;
  }
  return nullptr;
}

}  // namespace

// The hand-over's columns of the example table.
constexpr std::array<ExampleAddress, orvanta::kExampleCount> ExampleAddressTable = []() constexpr {
  std::array<ExampleAddress, orvanta::kExampleCount> rows{};
  for (size_t k = 0; k < rows.size(); ++k) {
    const orvanta::Example& e = orvanta::kExamples[k];
    rows[k] = {e.id, e.handOver.name, HostName(e.handOver.host), e.handOver.rest, HostName(e.handOver.contentHost),
               e.handOver.contentRest};
  }
  return rows;
}();

// --- the command ---

bool Orvanta_HDR::OnExecute(GeScene* /*document*/) {
  return dialog.OpenWindow(DLG_TYPE_ASYNC, MAIN_COMMAND_ID, -1, -1, 0, 0, 0);
}

bool Orvanta_HDR::OnRestoreLayout(void* layoutData) {
  return dialog.RestoreWindowLayout(MAIN_COMMAND_ID, 0, layoutData);
}

// The host owns the command object from here on and destroys it through the registration's deleter; the
// destructor of `th` waits for a capture that still runs, so the worker never outlives its job block.
int32_t RegisterMainCommand() {
  GePath marker = NewPath();
  ReplaceFolder(marker, GePluginFolder());
  ReplaceFileName(marker, PathFromText("orvantahdr.log"));
  if (GePathExists(marker, false)) ListFolder(CopyPath(marker));
  return RegisterPluginCommand<Orvanta_HDR>({"orvanta_hdr", __LINE__}, MAIN_COMMAND_ID, "Orvanta", 0);
}

// --- the dialog ---

bool MainDialog::BuildLayout() {
  ClearMenuBar();
  BeginSubMenu(Literal("Help"));
  AddMenuItem(MENU_HELP, Literal("Help"));
  EndSubMenu();
  FinishMenuBar();
  BeginSubMenu(Literal("About"));
  AddMenuItem(MENU_ABOUT, Literal("About"));
  EndSubMenu();
  FinishMenuBar();
  SetWindowTitle(Literal("Orvanta"));

  GeSettings* bannerSettings = NewSettings();
  GeSettings* folderSettings = NewSettings();
  if (bannerSettings != nullptr) SetBoolKey(*bannerSettings, KEY_IS_BUTTON, false);
  if (folderSettings != nullptr) SetBoolKey(*folderSettings, KEY_PATH_SELECTS_FOLDER, true);
  const GeSettings none;
  const GeString noName;

  // GROUP_CREATE stays open to the end, so every row group lies inside it.
  BeginGroup(GROUP_CREATE, LAYOUT_SCALEFIT_H, 1, 0, Literal("Create HDR"), 0, 600, 0);
  SetGroupBorder(10, 10, 10, 0);
  GeElement* banner = AddCustomElement(BANNER, GUI_ID_IMAGE_BUTTON, noName, LAYOUT_LEFT_TOP, 32, 16,
                                       bannerSettings != nullptr ? *bannerSettings : none);
  SetButtonImage(banner, ResourceFile("banner.png"), 0);

  BeginGroup(GROUP_ROW, LAYOUT_SCALEFIT_H, 3, 0, Literal("Input"), 0, 0, 0);
  SetGroupBorder(10, 0, 10, 0);
  AddLabel(LABEL_TEXT, LAYOUT_LEFT, 200, 0, Literal("URL Street View"), 0);
  AddTextField(EDIT_URL, LAYOUT_SCALEFIT_H, 400, 0, 0);
  AddPushButton(BUTTON_CLEAR, LAYOUT_CENTER, 50, 0, Literal("Clear"));
  EndGroup();

  BeginGroup(GROUP_ROW, LAYOUT_SCALEFIT_H, 2, 0, Literal("Input"), 0, 0, 0);
  SetGroupBorder(10, 0, 10, 0);
  AddLabel(LABEL_TEXT, LAYOUT_LEFT, 200, 0, Literal("HDR Name"), 0);
  AddTextField(EDIT_HDR_NAME, LAYOUT_SCALEFIT_H, 400, 0, 0);
  EndGroup();

  BeginGroup(GROUP_ROW, LAYOUT_SCALEFIT_H, 3, 0, Literal("Input"), 0, 0, 0);
  SetGroupBorder(10, 0, 10, 0);
  AddLabel(LABEL_TEXT, LAYOUT_LEFT, 200, 0, Literal("Output Location"), 0);
  AddCustomElement(OUTPUT_LOCATION, GUI_ID_PATH_FIELD, noName, LAYOUT_SCALEFIT_H, 0, 0,
                   folderSettings != nullptr ? *folderSettings : none);
  EndGroup();

  BeginGroup(GROUP_ROW, LAYOUT_SCALEFIT_H, 1, 0, Literal("Seperator"), 0, 0, 0);
  SetGroupBorder(10, 0, 10, 0);
  AddHorizontalRule(80, LAYOUT_SCALEFIT_H);
  EndGroup();

  BeginGroup(GROUP_ROW, LAYOUT_SCALEFIT_H, 1, 0, Literal("progressbar"), 0, 0, 0);
  SetGroupBorder(10, 0, 10, 0);
  AddPushButton(BUTTON_CREATE, LAYOUT_CENTER, 350, 30, Literal("CREATE HDR FILE"));
  AddSliderField(PROGRESS, LAYOUT_SCALEFIT_H, 80, 0);
  EndGroup();

  BeginGroup(GROUP_ROW, LAYOUT_SCALEFIT_H, 1, 0, Literal("Seperator"), 0, 0, 0);
  SetGroupBorder(10, 0, 10, 0);
  AddHorizontalRule(80, LAYOUT_SCALEFIT_H);
  EndGroup();

  BeginGroup(GROUP_ROW, LAYOUT_CENTER, 3, 0, Literal("Merge / Examples Button"), 0, 0, 0);
  SetGroupBorder(10, 0, 10, 10);
  AddPushButton(BUTTON_EXAMPLES, LAYOUT_CENTER, 200, 20, Literal("Example Browser"));
  AddPushButton(BUTTON_SKY_RIG, LAYOUT_CENTER, 200, 20, Literal("Add HDR Sky Rig"));
  AddPushButton(BUTTON_MAP, LAYOUT_CENTER, 200, 20, Literal("Google Street View"));
  EndGroup();

  if (bannerSettings != nullptr) FreeSettings(bannerSettings);
  if (folderSettings != nullptr) FreeSettings(folderSettings);
  return true;
}

// Runs at every opening, also while a capture runs: it touches no job field.
bool MainDialog::InitGadgets() {
  SetProgress(*this, 0.0);
  GePath workFolder = NewPath();
  ReplaceFolder(workFolder, Join(GeHostFolder(HOST_FOLDER_USER), PathFromText(WORK_FOLDER_NAME)));
  GeCreateFolder(FolderPart(workFolder));  // one level; a failure shows when a capture can't write there
  SetTextField(OUTPUT_LOCATION, ToText(workFolder), 0, 0);
  return true;
}

bool MainDialog::OnAction(int32_t id, const GeSettings& message) {
  // Every action decides the diagnostics of what follows, also of a capture that is running.
  th.debug.store(GetIntKey(message, KEY_QUALIFIER, 0) == QUALIFIER_SHIFT_CTRL ? 1 : 0);

  switch (id) {
    case MENU_ABOUT: {
      GeString text = Literal("Orvanta\r\nVersion 1.2\r\n");
      Append(text, orvanta::kMakerWeb);
      GeMessageBox(text, kAboutBoxStyle);
      return true;
    }
    case MENU_HELP:
      GeOpenUrl(Literal(orvanta::kMakerManual));
      return true;
    case BUTTON_CREATE:
      return CreateHdrFile() != 0;
    case BUTTON_MAP:
      GeOpenUrl(Literal(orvanta::kWebMapStart));
      return true;
    case BUTTON_CLEAR:
      SetTextField(EDIT_URL, GeString(), 0, 0);
      return true;
    case BUTTON_SKY_RIG:
      return AddSkyRig() != 0;
    case BUTTON_EXAMPLES:
      Diagnose(th.Debugging(), "Start Examples dialog.");
      GeRunCommand(EXAMPLES_COMMAND_ID, 0);
      return true;
    default:
      return true;
  }
}

// Checks the inputs, tests the output name and hands the job to the worker. No worker runs while the job
// fields are written: a running capture is refused first.
int32_t MainDialog::CreateHdrFile() {
  if (th.running.load() == 1) {
    Warn("There is already a download running.");
    return 0;
  }

  GeString address;
  GetTextField(EDIT_URL, address);
  if (Length(address) < kMinimumAddressLength) {
    Warn("Invalid url.");
    return 0;
  }

  GeString folder;
  GeString name;
  GetTextField(OUTPUT_LOCATION, folder);
  GetTextField(EDIT_HDR_NAME, name);
  Diagnose(th.Debugging(), "output folder + name: ", folder, " - ", name);
  if (CompareTo(name, GeString()) == 0) {
    Warn("HDR Name not given.");
    return 0;
  }

  GePath out = NewPath();
  ReplaceFolder(out, PathFromString(folder));
  ReplaceFileName(out, PathFromString(name));
  ReplaceExtension(out, "hdr");
  Diagnose(th.Debugging(), "Test file: ", ToText(out));

  if (GePathExists(out, false)) {
    Diagnose(th.Debugging(), "File already exists.");
    // The existing file stays untouched until the worker saves over it.
    if (GeMessageBox(Literal("File already exists.\n\rContinue Y/N"), BOX_YES_NO) != BOX_ANSWER_YES) return 0;
  } else {
    // Creating the file once is the test that the name can be written; the empty file stays.
    GeFile* file = NewFile();
    if (file == nullptr) {
      Print("File alloc error.");
      return 0;
    }
    if (!OpenFile(file, out, FILE_OPEN_WRITE, 0, 2, FILE_TYPE_SCENE, FILE_CREATOR)) {
      Print("Incorrect HDR Name given.");
      Warn("Incorrect HDR Name given.");
      FreeFile(file);
      return 0;
    }
    if (!CloseFile(file)) Print("File close error.");
    FreeFile(file);
  }

  AssignPath(th.hdrFile, out);
  SetProgress(*this, 0.0);
  th.percentDone.store(0.0);

  GeString pano;
  int32_t YN3e = 0;
  const int32_t parsed = GetPanoId(address, pano, th.debug.load(), YN3e);
  // userContent shows as 0: the worker finds out whether the panorama is user content.
  Diagnose(th.Debugging(), "ret, pano, userContent, YN3e: ", parsed != 0 ? 1 : 0, " - ", pano, " - ", 0, " - ",
           YN3e);
  if (parsed == 0) {
    Warn(PANORAMA_ERROR_TEXT);
    return 0;
  }

  CopyInto(address, th.url);
  CopyInto(pano, th.pano);
  th.YN3e.store(YN3e);
  // The job is complete before running is set; from here on the worker owns it until it clears running.
  th.running.store(1);
  // The previous worker cleared running as its last job field but may still be in its final host calls;
  // the host starts the thread again only once that body has returned.
  th.Wait();
  if (!StartThread(th, THREAD_MODE_ASYNC, 0)) {
    th.running.store(0);
    Warn(PANORAMA_ERROR_TEXT);
    return 0;
  }
  return 1;
}

// Every message of the dialog passes here first: the dialog's only clock for the progress and the report.
int32_t MainDialog::OnDialogMessage(const GeSettings& message, GeSettings& result) {
  // running is tested before successDownloaded: the worker sets the latter before it clears the former.
  if (th.running.load() == 1) {
    double shown = 0.0;
    if (!GetFloatField(PROGRESS, shown)) shown = std::nan("");
    const double done = th.percentDone.load();
    if (shown != done) SetProgress(*this, done);  // a NaN on either side counts as a difference
  } else if (th.successDownloaded.load() != 0) {
    Diagnose(th.Debugging(), "th.successDownloaded");
    // Cleared before the modal box, so a message that arrives while it is open makes no second report.
    th.successDownloaded.store(0);
    th.percentDone.store(100.0);
    SetProgress(*this, 100.0);
    GeShowImageFile(th.hdrFile);
    GeRunCommand(HOST_COMMAND_AFTER_CAPTURE, HOST_COMMAND_AFTER_CAPTURE);
    GeSetPointerKind(kPointerKindAfterCapture);
    GeString report = Literal("HDR Panorama created.\nStored at ");
    Append(report, ToText(th.hdrFile));
    GeMessageBox(report, BOX_WARNING);
    SetProgress(*this, 0.0);
    SetTextField(EDIT_URL, GeString(), 0, 0);
  }
  return DispatchDialogMessage(message, result);
}

// The receiving side of the example hand-over; the browser posts (MAIN_COMMAND_ID, MAIN_COMMAND_ID, id).
bool MainDialog::OnCoreMessage(int32_t id, const GeSettings& message) {
  if (id == MAIN_COMMAND_ID) {
    GeString address;
    GeString title;
    if (GetWideKey(message, KEY_CORE_P1, 0) == static_cast<intptr_t>(MAIN_COMMAND_ID)) {
      const intptr_t example = GetWideKey(message, KEY_CORE_P2, 0);
      for (const ExampleAddress& row : ExampleAddressTable) {
        if (static_cast<intptr_t>(row.id) != example) continue;
        address = Literal("https://");
        Append(address, row.host);
        Append(address, row.rest);
        if (row.contentHost != nullptr) {
          Append(address, row.contentHost);
          Append(address, row.contentRest);
        }
        title = Literal(row.title);
        break;
      }
    }
    // A bad hand-over empties both fields.
    SetTextField(EDIT_URL, address, 0, 0);
    SetTextField(EDIT_HDR_NAME, title, 0, 0);
  }
  return BaseOnCoreMessage(id, message);
}

// Merges the sky-rig scene and points its bitmap shader at the sample image. Independent of any capture.
int32_t MainDialog::AddSkyRig() {
  // A failed merge is not reported: it shows as a missing material.
  GeMergeScene(GeActiveScene(), ResourceFile("HDRISKY_object.c4d"), kMergeFlags);

  GeMaterial* material = FindMaterialByName(GeActiveScene(), Literal("OV_HDRI"));
  if (material == nullptr) {
    Diagnose(th.Debugging(), "Error getting mat");
    return 0;
  }
  GeChannel* channel = GetMaterialChannel(material, kSkyRigChannel);
  if (channel == nullptr) {
    Diagnose(th.Debugging(), "Error getting channel");
    return 0;
  }
  GeSceneNode* shader = ChannelShader(channel);
  if (shader == nullptr) {
    Diagnose(th.Debugging(), "Error getting shader");
    return 0;
  }
  if (NodeTypeId(shader) != SHADER_TYPE_BITMAP) {
    Diagnose(th.Debugging(), "shader no Xbitmap");
    return 0;
  }

  GeValue* value = NewValue();
  const GeParamId parameter(PARAMETER_BITMAP_PATH);
  bool set = false;
  if (value != nullptr) {
    SetPathValue(value, ResourceFile("Versailles.hdr"));
    set = SetNodeParameter(shader, parameter, value, 0);
    FreeValue(value);
  }
  if (!set) {
    Diagnose(th.Debugging(), "Error settingbitmap");
    return 0;
  }

  // The host takes up the change through the material, not the shader.
  SendNodeMessage(material, kMaterialChangedMessage, nullptr);
  UpdateMaterial(material, 1, 1);
  GeRequestRedraw(0);
  return 1;
}
