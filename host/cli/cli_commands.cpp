#include "cli_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_process.h"
#include "cli_service.h"
#include "ge_host_table.h"
#include "headless_host.h"
#include "host_imaging.h"
#include "orvanta_ids.h"
#include "plugin_driver.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

using namespace plugin_driver;  // Driver, its results and the plug-in's texts

constexpr int32_t kMainCommand = MAIN_COMMAND_ID;
constexpr int32_t kExamplesCommand = EXAMPLES_COMMAND_ID;
constexpr int32_t kEditUrl = EDIT_URL;
constexpr int32_t kButtonCreate = BUTTON_CREATE;
constexpr int32_t kButtonSkyRig = BUTTON_SKY_RIG;
constexpr int32_t kButtonExamples = BUTTON_EXAMPLES;
constexpr int32_t kProgress = PROGRESS;
constexpr int32_t kEditName = EDIT_HDR_NAME;
constexpr int32_t kOutputLocation = OUTPUT_LOCATION;
constexpr int32_t kFirstCategory = FIRST_CATEGORY_ID;
constexpr int32_t kLastCategory = LAST_CATEGORY_ID;
constexpr int32_t kFirstExample = FIRST_EXAMPLE_ID;
constexpr int32_t kLastExample = LAST_EXAMPLE_ID;
constexpr int32_t kExamplesPerCategory = EXAMPLES_PER_CATEGORY;
constexpr int32_t kTooltipKey = GE_KEY_TOOLTIP;

constexpr int32_t kHostFolderUser = GE_HOST_FOLDER_USER;
constexpr int32_t kQualifierShiftCtrl = GE_QUALIFIER_SHIFT_CTRL;
constexpr int32_t kBoxYesNo = GE_BOX_YES_NO;
constexpr int32_t kAnswerOk = GE_ANSWER_OK;
constexpr int32_t kAnswerYes = GE_ANSWER_YES;
constexpr int32_t kAnswerNo = GE_ANSWER_NO;

constexpr int32_t kPreviewMaxWidth = 1024;

std::string PreviewPathFor(const std::string& hdrPath) {
  fs::path preview(hdrPath);
  if (preview.extension() == ".hdr") preview.replace_extension();
  return preview.string() + ".preview.png";
}

// One headless host with the plug-in loaded, and what a person at the host sees of it. Constructed and
// used on one thread, the host's GUI thread. Members are destroyed in reverse order: the host (which waits
// for a capture still running) goes before the box log its worker may still write to.
class Session {
 public:
  Session(const Options& options, Printer& out) : options_(options), out_(out), driver_(host_) {}

  // Host folder, handlers, load and start; kExitOk or the exit status of the failure.
  int Open() {
    std::string folder = options_.hostFolder;
    if (folder.empty()) {
      const std::string cache = CacheFolder();
      if (cache.empty()) {
        out_.Error("neither XDG_CACHE_HOME nor HOME is set; give --host-folder DIR");
        return kExitSetup;
      }
      folder = cache + "/user";
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
      out_.Error("cannot use the host folder " + folder + (ec ? ": " + ec.message() : ""));
      return kExitSetup;
    }
    host_.SetHostFolder(kHostFolderUser, fs::absolute(folder).lexically_normal().string());

    host_.SetConsoleEcho([this](const std::string& line) { out_.Line("console: " + line); });
    host_.SetBoxHandler([this](const std::string& text, int32_t style) { return AnswerBox(text, style); });
    host_.SetShowImageHandler([this](const std::string& path) { ShowImage(path); });

    std::string error;
    if (!host_.Load(options_.plugin, ORVANTA_MODULE_FILE, error)) {
      out_.Error(error);
      return kExitSetup;
    }
    const int32_t started = host_.Start();
    if (started != 1) {
      out_.Error("the plug-in did not start (it answered " + std::to_string(started) + ")");
      return kExitFailed;
    }
    return kExitOk;
  }

  hh::HeadlessHost& Host() { return host_; }
  Driver& Drive() { return driver_; }
  int32_t Qualifier() const { return options_.diagnostics ? kQualifierShiftCtrl : 0; }
  void SetMeter(ProgressMeter* meter) { meter_ = meter; }

  // A button or menu item, as the person clicks it; the web addresses it opened are passed on.
  int32_t Act(hh::DialogView& dialog, int32_t id) {
    const int32_t answer = dialog.Press(id, Qualifier());
    ShowOpenedUrls();
    return answer;
  }

  // The main command, as chosen from the host's menu.
  hh::DialogView* OpenMainDialog() {
    hh::DialogView* dialog = driver_.OpenMainDialog();
    if (dialog == nullptr) out_.Error("the plug-in's main dialog did not open");
    return dialog;
  }

  // "Example Browser" on the main dialog.
  hh::DialogView* OpenExampleBrowser() {
    hh::DialogView* browser = driver_.OpenExampleBrowser(Qualifier());
    ShowOpenedUrls();
    if (browser == nullptr) out_.Error("the example browser did not open");
    return browser;
  }

  // Every web address the plug-in opened since the last look.
  void ShowOpenedUrls() {
    const std::vector<std::string> urls = host_.OpenedUrls();
    const char* display = std::getenv("DISPLAY");
    const std::string opener = display != nullptr && *display != '\0' ? FindOnPath("xdg-open") : "";
    for (size_t i = urlsShown_; i < urls.size(); ++i) {
      out_.Line("opened: " + urls[i]);
      if (opener.empty()) continue;
      std::string error;
      if (RunAndWait({opener, urls[i]}, error) < 0) out_.Error(error);
    }
    urlsShown_ = urls.size();
  }

 private:
  // Called on the thread that shows the box: the GUI thread, or the capture worker.
  int32_t AnswerBox(const std::string& text, int32_t style) {
    out_.Line("box: " + text);
    int32_t answer = kAnswerOk;
    if (style == kBoxYesNo) {
      answer = AskYesNo();
      out_.Line(std::string("answer: ") + (answer == kAnswerYes ? "Yes" : "No"));
    }
    return answer;
  }

  int32_t AskYesNo() {
    switch (options_.overwrite) {
      case Overwrite::Yes: return kAnswerYes;
      case Overwrite::No: return kAnswerNo;
      case Overwrite::Ask: break;
    }
    if (isatty(STDIN_FILENO) != 1) return kAnswerNo;
    std::string reply;
    if (!out_.Ask("Yes or No? [y/N] ", reply)) return kAnswerNo;
    return !reply.empty() && (reply[0] == 'y' || reply[0] == 'Y') ? kAnswerYes : kAnswerNo;
  }

  // The host's part when the plug-in hands it a finished image: show where it is and make a preview.
  void ShowImage(const std::string& path) {
    if (meter_ != nullptr) meter_->Complete();
    out_.Line("image: " + path);
    const std::string preview = PreviewPathFor(path);
    std::string error;
    if (hostimg::WritePreviewPng(path, preview, kPreviewMaxWidth, error)) {
      out_.Line("preview: " + preview);
    } else {
      out_.Error("no preview of " + path + ": " + error);
    }
  }

  const Options& options_;
  Printer& out_;
  ProgressMeter* meter_ = nullptr;
  size_t urlsShown_ = 0;
  hh::HeadlessHost host_;
  Driver driver_;
};

// --- capture ---

// Everything the plug-in does in a capture happens within this; a capture through the real service may
// take long, but not this long.
constexpr auto kCaptureLimit = std::chrono::minutes(10);

// The example browser's hand-over: the main dialog fills its fields when it gets the browser's message.
bool PickExample(Session& session, int32_t example, Printer& out) {
  if (session.OpenExampleBrowser() == nullptr) return false;
  if (!session.Drive().ClickExample(example, session.Qualifier())) {
    out.Error("the example browser shows no example " + std::to_string(example));
    return false;
  }
  session.ShowOpenedUrls();
  if (!session.Drive().WaitForHandOver(kCaptureLimit)) {
    out.Error("the example browser's choice did not reach the main dialog");
    return false;
  }
  return true;
}

bool CheckOutputFolder(const std::string& folder, Printer& out) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    out.Error("the output folder does not exist: " + folder);
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    out.Error("the output folder cannot be written: " + folder);
    return false;
  }
  return true;
}

// Presses "CREATE HDR FILE" and follows the capture to its end.
int PressCreate(Session& session, hh::DialogView& main, LocalService* service, Printer& out) {
  Driver& driver = session.Drive();
  const Press press = driver.PressCreate(session.Qualifier());
  session.ShowOpenedUrls();

  // Boxes during the press are the dialog's: a refusal, or the overwrite question.
  for (const hh::BoxRecord& box : press.boxes) {
    if (box.style == kBoxYesNo && box.answer != kAnswerYes) {
      out.Line("The existing file was kept; nothing was captured.");
      return kExitFailed;
    }
    if (box.style != kBoxYesNo) {
      out.Line("The plug-in refused the capture.");
      return kExitFailed;
    }
  }
  // The dialog answers the press with whether it started the worker; a refusal without a box is possible
  // (a failed allocation shows on the console only).
  if (press.answer == 0) {
    out.Line("The plug-in started no capture.");
    return kExitFailed;
  }

  ProgressMeter meter(out, service != nullptr ? std::function<int64_t()>([service] { return service->TilesServed(); })
                                              : std::function<int64_t()>());
  session.SetMeter(&meter);
  meter.Start();
  const CaptureEnd end = driver.WaitForEnd(kCaptureLimit, [&] { meter.Update(main.Float(kProgress)); });
  meter.Finish();
  session.SetMeter(nullptr);

  switch (end.how) {
    case CaptureEnd::How::Reported:
      out.Line("HDR file: " + end.file);
      return kExitOk;
    case CaptureEnd::How::Failed:
      out.Line(service != nullptr ? "The capture failed."
                                  : "The capture failed (the real imagery service needs internet access).");
      return kExitFailed;
    case CaptureEnd::How::TimedOut:
      break;
  }
  out.Error("the capture gave no result within 10 minutes; giving up");
  if (service != nullptr) service->Stop();  // so the worker's downloads end now, not at their time-outs
  return kExitFailed;
}

int Capture(const Options& options, Printer& out) {
  // Declared before the session, so it stops only after the host has waited for the worker.
  std::unique_ptr<LocalService> service;
  if (options.localService) {
    const std::string cache = CacheFolder();
    if (cache.empty()) {
      out.Error("neither XDG_CACHE_HOME nor HOME is set: no place for the local service's certificate");
      return kExitSetup;
    }
    service = std::make_unique<LocalService>();
    std::string error;
    if (!service->Start(ORVANTA_SOURCE_DIR, cache, error)) {
      out.Error(error);
      return kExitSetup;
    }
    out.Line(service->Description());
  }

  Session session(options, out);
  if (const int status = session.Open(); status != kExitOk) return status;
  hh::DialogView* main = session.OpenMainDialog();
  if (main == nullptr) return kExitFailed;

  if (options.example != 0 && !PickExample(session, options.example, out)) return kExitFailed;
  if (!options.url.empty()) main->SetText(kEditUrl, options.url);
  if (options.nameGiven) main->SetText(kEditName, options.name);
  if (!options.folder.empty()) main->SetText(kOutputLocation, fs::absolute(options.folder).lexically_normal().string());
  if (!CheckOutputFolder(main->Text(kOutputLocation), out)) return kExitSetup;

  out.Line("address: " + main->Text(kEditUrl));
  out.Line("name: " + main->Text(kEditName));
  out.Line("folder: " + main->Text(kOutputLocation));
  return PressCreate(session, *main, service.get(), out);
}

// --- examples, sky rig, layout ---

int Examples(const Options& options, Printer& out) {
  Session session(options, out);
  if (const int status = session.Open(); status != kExitOk) return status;
  hh::DialogView* main = session.OpenMainDialog();
  if (main == nullptr) return kExitFailed;
  hh::DialogView* browser = session.OpenExampleBrowser();
  if (browser == nullptr) return kExitFailed;

  // In the order of the browser's menu; each category's thumbnails, ids and tooltips as it shows them.
  std::vector<std::pair<int32_t, std::string>> categories;
  for (const hh::MenuNode& menu : browser->Menus())
    for (const auto& [id, text] : menu.items)
      if (id >= kFirstCategory && id <= kLastCategory) categories.emplace_back(id, text);
  if (categories.empty()) {
    out.Error("the example browser has no categories");
    return kExitFailed;
  }
  for (const auto& [category, title] : categories) {
    session.Act(*browser, category);
    out.Line(std::to_string(category) + " " + title);
    std::vector<const hh::LayoutNode*> pending{&browser->Layout()};
    std::vector<const hh::LayoutNode*> thumbnails;
    while (!pending.empty()) {
      const hh::LayoutNode* node = pending.back();
      pending.pop_back();
      if (node->kind == "custom" && node->id >= kFirstExample && node->id <= kLastExample) thumbnails.push_back(node);
      for (auto kid = node->children.rbegin(); kid != node->children.rend(); ++kid) pending.push_back(&*kid);
    }
    for (const hh::LayoutNode* node : thumbnails) {
      std::string tooltip;
      for (const auto& [key, value] : node->settings)
        if (key == kTooltipKey) tooltip = value;
      out.Line("  " + std::to_string(node->id) + " " + tooltip);
    }
  }
  browser->Close();
  return kExitOk;
}

int SkyRig(const Options& options, Printer& out) {
  Session session(options, out);
  if (const int status = session.Open(); status != kExitOk) return status;
  session.Host().ResetDocument();
  hh::DialogView* main = session.OpenMainDialog();
  if (main == nullptr) return kExitFailed;
  if (session.Act(*main, kButtonSkyRig) == 0) {
    out.Error("the plug-in could not add the sky rig (see its diagnostics with --diagnostics)");
    return kExitFailed;
  }
  if (options.saveFile.empty()) {
    out.Line(session.Host().DocumentJson());
    return kExitOk;
  }
  std::string error;
  if (!session.Host().SaveDocument(options.saveFile, error)) {
    out.Error("cannot save the document: " + error);
    return kExitFailed;
  }
  out.Line("document: " + fs::absolute(options.saveFile).lexically_normal().string());
  return kExitOk;
}

int Layout(const Options& options, Printer& out) {
  Session session(options, out);
  if (const int status = session.Open(); status != kExitOk) return status;
  hh::DialogView* dialog = session.OpenMainDialog();
  if (dialog != nullptr && options.layout == "examples") dialog = session.OpenExampleBrowser();
  if (dialog == nullptr) return kExitFailed;
  std::string text = dialog->LayoutText();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  out.Line(text);
  return kExitOk;
}

}  // namespace

int RunCommand(const Options& options, Printer& out) {
  switch (options.command) {
    case Command::Capture: return Capture(options, out);
    case Command::Examples: return Examples(options, out);
    case Command::SkyRig: return SkyRig(options, out);
    case Command::Layout: return Layout(options, out);
    case Command::None: break;
  }
  return kExitSetup;
}

}  // namespace cli
