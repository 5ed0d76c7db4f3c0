#include "cli_session.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "cli_paths.h"
#include "cli_process.h"
#include "cli_service.h"
#include "ge_host_table.h"
#include "host_imaging.h"
#include "orvanta_ids.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kPreviewMaxWidth = 1024;
// In the host folder: held by the one orvanta_host that uses the folder.
constexpr const char* kHostFolderLock = "orvanta_host.lock";

// The host folder the run uses: --host-folder as given, or the default, which is made when missing (the
// check before starting made sure there is a cache folder for it).
std::string ChooseHostFolder(const Options& options, Printer& out) {
  if (!options.hostFolder.empty()) return Absolute(options.hostFolder);
  const std::string folder = CacheFolder() + "/user";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    out.Error("cannot make the host folder " + folder + ": " + ec.message());
    return "";
  }
  return folder;
}

}  // namespace

void SayRemoved(const std::vector<std::string>& removed, Printer& out) {
  for (const std::string& path : removed) out.Error("removed " + path + ", left behind by a run that has gone");
}

Session::Session(const Options& options, Printer& out)
    : options_(options), out_(out), policy_(options.overwrite), driver_(host_) {
  folderRegistration_.emplace(host_.TemporaryFolder());
  // Without the mark the folder is never cleaned up after a kill; the host removes it on the way out.
  std::string error;
  if (!owner_.Mark(host_.TemporaryFolder() + "/" + kOwnerMark, error))
    throw std::runtime_error("cannot make the host's temporary folder: " + error);
}

int Session::Open() {
  SayRemoved(RemoveTemporaryLeftovers(fs::path(host_.TemporaryFolder()).parent_path().string()), out_);
  const std::string folder = ChooseHostFolder(options_, out_);
  if (folder.empty()) return kExitSetup;
  hostFolder_ = folder;
  std::string error;
  const auto waiting = [&] {
    out_.Error("waiting for the host folder " + folder + ", which another orvanta_host is using; to run beside " +
               "it, give this one a host folder of its own with --host-folder DIR");
  };
  if (!lock_.Take(folder + "/" + kHostFolderLock, waiting, error)) {
    out_.Error("cannot hold the host folder: " + error);
    return kExitSetup;
  }
  host_.SetHostFolder(GE_HOST_FOLDER_USER, folder);

  host_.SetConsoleEcho([this](const std::string& line) { out_.Line("console: " + line); });
  host_.SetBoxHandler([this](const std::string& text, int32_t style) { return AnswerBox(text, style); });
  host_.SetShowImageHandler([this](const std::string& path) { ShowImage(path); });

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

int32_t Session::Qualifier() const { return options_.diagnostics ? GE_QUALIFIER_SHIFT_CTRL : 0; }

int32_t Session::Act(hh::DialogView& dialog, int32_t id) {
  const int32_t answer = dialog.Press(id, Qualifier());
  ShowOpenedUrls();
  return answer;
}

hh::DialogView* Session::OpenMainDialog() {
  hh::DialogView* dialog = driver_.OpenMainDialog();
  if (dialog == nullptr) out_.Error("the plug-in's main dialog did not open");
  return dialog;
}

hh::DialogView* Session::OpenExampleBrowser() {
  hh::DialogView* browser = driver_.OpenExampleBrowser(Qualifier());
  ShowOpenedUrls();
  if (browser == nullptr) out_.Error("the example browser did not open");
  return browser;
}

void Session::ShowOpenedUrls() {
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

// Called on the thread that shows the box: the GUI thread, or the capture worker. The completion report
// is not repeated: the capture's result line names the file.
int32_t Session::AnswerBox(const std::string& text, int32_t style) {
  if (text.rfind(plugin_driver::kReportPrefix, 0) != 0) out_.Line("box: " + text);
  int32_t answer = GE_ANSWER_OK;
  if (style == GE_BOX_YES_NO) {
    answer = AskYesNo();
    out_.Line(std::string("answer: ") + (answer == GE_ANSWER_YES ? "Yes" : "No"));
  }
  return answer;
}

int32_t Session::AskYesNo() {
  noTerminal_ = false;
  // The empty file of a name test whose run did not finish: nothing of value is at stake.
  emptyTarget_ = !target_.empty() && EmptyFile(target_);
  if (emptyTarget_ && !policy_.ReplacesNothing()) {
    out_.Error(target_ + " is empty, left by a run that did not finish; nothing is lost, so the answer is Yes");
    return GE_ANSWER_YES;
  }
  const Replace replace = policy_.MayReplace("Yes or No?", out_);
  noTerminal_ = replace == Replace::NoTerminal;
  return replace == Replace::Yes ? GE_ANSWER_YES : GE_ANSWER_NO;
}

// The host's part when the plug-in hands it a finished image: a preview beside it, unless that would
// replace a file --no-overwrite keeps.
void Session::ShowImage(const std::string& path) {
  if (meter_ != nullptr) meter_->Complete();
  const std::string preview = PreviewPathFor(path);
  std::string error;
  const bool kept = policy_.ReplacesNothing() && Taken(preview);
  if (kept) error = preview + " exists and was kept (--no-overwrite)";
  if (!kept && hostimg::WritePreviewPng(path, preview, kPreviewMaxWidth, error)) {
    preview_ = preview;
    previewError_.clear();
  } else {
    out_.Error("no preview of " + path + ": " + error);
    preview_.clear();
    previewError_ = error;
  }
}

}  // namespace cli
