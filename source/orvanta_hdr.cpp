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

}  // namespace

const ExampleAddress ExampleAddressTable[24] = {
    {9502, "Ocean Humpback Whale", orvanta::kWebMapHost,
     "/maps/@-21.2039821,-159.8370087,3a,75y,343.58h,81.22t/data=!3m6!1e1!3m4!1s2F9oyDH7G4QAAAQo8BVSfQ!3e2!7i9500!8i4750"},
    {9503, "Wilson-Island", orvanta::kWebMapHost,
     "/maps/@-23.3033911,151.9149548,3a,75y,27.99h,73.73t/data=!3m7!1e1!3m5!1sTNE1NPAnEUNYhGk9kFWyJw!2e0!3e2!7i13312!8i6656?hl=en"},
    {9504, "Great Barrier Reef", orvanta::kWebMapHostDutch,
     "/maps/place/Groot+Barri\xE8" "rerif/@-23.307535,151.9144488,3a,66.8y,66.61h,82.12t/data=!3m4!1e1!3m2!1sQ0jgJt0l04i7KJyR4xJkKg!2e0!4m2!3m1!1s0x697ad7abb231668b:0xd053f150780e846a"},
    {9505, "Heron Island", orvanta::kWebMapHost,
     "/maps/place/heron+island+resort/@-23.4428956,151.9065836,3a,75y,326.06h,72.87t/data=!3m7!1e1!3m5!1sCWskcsTEZBNXaD8gG-zATA!2e0!3e2!7i13312!8i6656!4m2!3m1!1s0x0:0xf9c543b5a04bbd92!6m1!1e1?hl=en"},
    {9506, "Cheeky Rocks", orvanta::kWebMapHost,
     "/maps/@24.9045028,-80.6166524,3a,75y,105.07h,66.76t/data=!3m6!1e1!3m4!1suCLLVGXNnIIAAAQo8B6gTA!3e2!7i9500!8i4750"},
    {9507, "Aquarius Reef", orvanta::kWebMapHost,
     "/maps/@24.9504929,-80.4540689,3a,75y,132.6h,86.13t/data=!3m6!1e1!3m4!1sMsYwoi2mM9QAAAQYn9Gl5w!3e2!7i9500!8i4750"},
    {9508, "Colorado River", orvanta::kWebMapHost,
     "/maps/@36.6274836,-111.772894,3a,75y,40.84h,102.35t/data=!3m6!1e1!3m4!1st5PmvtZXbss2Tx0YDJNEBw!2e0!7i13312!8i6656"},
    {9509, "Parco delle Orobie Bergamasche", orvanta::kWebMapHost,
     "/maps/@46.0504578,9.6561538,3a,75y,113.21h,96.9t/data=!3m6!1e1!3m4!1sUw-lGXkFSERlO3_h7UWtpg!3e5!7i13312!8i6656"},
    {9510, "Dune45", orvanta::kWebMapHostDutch,
     "/maps/place/Dune+45,+Namibi\xEB" "/@-24.7274095,15.4718987,3a,75y,156.72h,74.09t/data=!3m8!1e1!3m6!1s-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM!2e4!3e11!6s%2F%2F",
     orvanta::kUserContentHostA,
     "%2F-UfFCI4Zibb0%2FVj0_I9hcDJI%2FAAAAAAAABLM%2Fr7DYPTTfeXM%2Fw203-h101-n-k-no%2F!7i10240!8i5120!4m2!3m1!1s0x1c7273b84044bc2b:0x3f910a86aa2c5080!6m1!1e1"},
    {9511, "Jasper", orvanta::kWebMapHostDutch,
     "/maps/place/Jasper,+Alberta+T0E,+Canada/@52.6820529,-118.0453277,3a,75y,199.11h,80.61t/data=!3m8!1e1!3m6!1s-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk!2e4!3e11!6s%2F%2F",
     orvanta::kUserContentHostB,
     "%2F-PLkbGYmNgbE%2FUfhNR1ttXxI%2FAAAAAAABd7c%2Fs9EuPdljEuk%2Fw203-h101-n-k-no%2F!7i9628!8i4814!4m2!3m1!1s0x53832b0868553e29:0x1f2002bd0b192882!6m1!1e1"},
    {9512, "Yosemity", orvanta::kWebMapHost,
     "/maps/place/Yosemite+National+Park/@37.7489169,-119.5490669,3a,75y,10.2h,107.37t/data=!3m8!1e1!3m6!1s-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g!2e4!3e11!6s%2F%2F",
     orvanta::kUserContentHostB,
     "%2F-iMxdUXusGwY%2FVblo_xZylwI%2FAAAAAAAAOWo%2FAt_ROYkpA5g%2Fw203-h101-n-k-no%2F!7i9728!8i4864!4m2!3m1!1s0x8096f09df58aecc5:0x2d249c2ced8003fe!6m1!1e1?hl=en"},
    {9513, "Sossusvlei", orvanta::kWebMapHostDutch,
     "/maps/place/Sossusvlei+Lodge/@-24.4854919,15.79981,3a,75y,96.94h,81.87t/data=!3m8!1e1!3m6!1s-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI!2e4!3e11!6s%2F%2F",
     orvanta::kUserContentHostC,
     "%2F-GlP84_n_tr0%2FVkFmryk5QVI%2FAAAAAAACiBo%2FwBAuXloEZaI%2Fw244-h100-n-k-no%2F!7i10752!8i4396!4m2!3m1!1s0x1c728a898d7e6c0b:0x36bc4eb7530c6601!6m1!1e1"},
    {9514, "Amsterdam Arena", orvanta::kWebMapHost,
     "/maps/@52.3143414,4.9418766,3a,75y,318.89h,106.43t/data=!3m6!1e1!3m4!1sIucFs2ZjSTM70FtZbkx5ig!2e0!7i13312!8i6656"},
    {9515, "Ferrari Vineyard", orvanta::kWebMapHost,
     "/maps/@38.7114478,-122.9785626,3a,75y,303.52h,82.18t/data=!3m7!1e1!3m5!1sviFr5VqhwQAAAAQqh8k5gw!2e0!3e2!7i13312!8i6656"},
    {9516, "The White House", orvanta::kWebMapHost,
     "/maps/@38.8975877,-77.0364906,3a,75y,338.93h,85.27t/data=!3m6!1e1!3m4!1s5asA3Wpe9T46TYSIcJB7TQ!2e0!7i13312!8i6656"},
    {9517, "Art Museum", orvanta::kWebMapHost,
     "/maps/@38.8977557,-77.0236563,3a,75y,6.21h,87.24t/data=!3m6!1e1!3m4!1sYJzfS8912EA9j-IV9nt7zA!2e0!7i13312!8i6656"},
    {9518, "Versailles", orvanta::kWebMapHost,
     "/maps/@48.8045405,2.1201304,3a,75y,28.59h,92.64t/data=!3m6!1e1!3m4!1s17LYVJMPu3wMRFiCW8pdGA!2e0!7i13312!8i6656"},
    {9519, "Dayamen Street", orvanta::kWebMapHost,
     "/maps/@34.5575595,117.7424704,3a,75y,179.68h,67.05t/data=!3m7!1e1!3m5!1so51L6PGINmoAAAAGOzOdpw!2e0!3e2!7i13312!8i6656"},
    {9520, "Airbus A380", orvanta::kWebMapHost,
     "/maps/@25.242676,55.3718716,3a,75y,79.18h,75.59t/data=!3m7!1e1!3m5!1sD8Exd_XJqRoAAAQIt3wdRA!2e0!3e2!7i13312!8i6656"},
    {9521, "Scott's Hut", orvanta::kWebMapHost,
     "/maps/@-77.6360568,166.4179189,3a,75y,269.82h,80.1t/data=!3m7!1e1!3m5!1sAOKvnQlZrFv4HDLbQd8sHQ!2e0!3e2!7i13312!8i6656"},
    {9522, "Hadron Collider CERN", orvanta::kWebMapHost,
     "/maps/@46.2542851,6.018193,3a,73.7y,179.01h,86.22t/data=!3m7!1e1!3m5!1sRkRJTNK1pB8AAAQJODm7NQ!2e0!3e2!7i13312!8i6656"},
    {9523, "Batman Cave 2", orvanta::kWebMapHost,
     "/maps/@42.7616192,-83.2842814,3a,75y,50.73h,79.3t/data=!3m7!1e1!3m5!1snaqv6bz8A1QAAAQvOrBWsw!2e0!3e2!7i8000!8i4000!6m1!1e1"},
    {9524, "Savage Cave Mythbusters", orvanta::kWebMapHost,
     "/maps/@37.753891,-122.42066,3a,75y,271.75h,86.21t/data=!3m7!1e1!3m5!1sRf0b4F_6VyMAAAAGOvFc2w!2e0!3e2!7i13312!8i6656"},
    {9525, "HMS Ocelot", orvanta::kWebMapHost,
     "/maps/@51.3954954,0.5267054,3a,73.7y,266.49h,81.14t/data=!3m7!1e1!3m5!1sD03HgqkhWFIAAAQJOMnFiA!2e0!3e2!7i13312!8i6656"},
};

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
    Warn("Error constructing panorama.\nPlease consult manual.");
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
    Warn("Error constructing panorama.\nPlease consult manual.");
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
