#include "cli_commands.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli_interrupt.h"
#include "cli_lock.h"
#include "cli_overwrite.h"
#include "cli_paths.h"
#include "cli_service.h"
#include "cli_session.h"
#include "ge_host_table.h"
#include "headless_host.h"
#include "host_imaging.h"
#include "imagery_service.h"
#include "orvanta_ids.h"
#include "plugin_driver.h"
#include "temporary_base.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

using namespace plugin_driver;  // Driver, its results and the plug-in's texts

// Everything the plug-in does in a capture happens within this; a capture through the real service may
// take long, but not this long.
constexpr auto kCaptureLimit = std::chrono::minutes(10);

// Where the plug-in puts the HDR file of `name`: in the folder, with a suffix the name has replaced by hdr.
std::string HdrFileFor(const std::string& folder, std::string name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return (fs::path(folder) / (name + ".hdr")).string();
}

// One rule for every folder named on the command line: it must be there, be a folder and be writable.
// The host's temporary folder follows the same rule.
bool CheckFolder(const std::string& what, const std::string& folder, Printer& out) {
  const std::string problem = hh::FolderProblem("the " + what, folder);
  if (!problem.empty()) out.Error(problem);
  return problem.empty();
}

// What the line shows before anything starts; kExitOk when all is well.
int CheckBeforeStarting(const Options& options, Printer& out) {
  std::error_code ec;
  if (!fs::is_directory(options.plugin, ec)) {
    out.Error("plug-in folder not found: " + options.plugin);
    return kExitSetup;
  }
  if (!options.hostFolder.empty() && !CheckFolder("host folder", options.hostFolder, out)) return kExitSetup;
  if (!options.folder.empty() && !CheckFolder("output folder", options.folder, out)) return kExitSetup;
  // The host makes its temporary folder there.
  std::string temporary, error;
  if (!hh::TemporaryBase(temporary, error)) {
    out.Error(error);
    return kExitSetup;
  }
  // The cache folder holds the default host folder and the local service's certificate.
  const bool localService = options.command == Command::Capture && options.localService;
  if (CacheFolder().empty() && (options.hostFolder.empty() || localService)) {
    out.Error(localService ? "neither XDG_CACHE_HOME nor HOME is set, and the local imagery service keeps its "
                             "certificate in the cache folder under one of them; set XDG_CACHE_HOME or HOME"
                           : "neither XDG_CACHE_HOME nor HOME is set, and the default host folder is in the "
                             "cache folder under one of them; set XDG_CACHE_HOME or HOME, or give --host-folder DIR");
    return kExitSetup;
  }
  if (options.saveFile.empty()) return kExitOk;

  // sky-rig --save: the document's folder follows the rule for folders, and an existing file is replaced
  // only when the person says so, as the plug-in asks for its HDR file.
  const fs::path file = Absolute(options.saveFile);
  if (fs::is_directory(file, ec)) {
    out.Error("--save names a folder, not a file: " + options.saveFile);
    return kExitSetup;
  }
  if (!CheckFolder("folder of the --save file", file.parent_path().string(), out)) return kExitSetup;
  if (!fs::exists(file, ec)) return kExitOk;
  const Replace replace = OverwritePolicy(options.overwrite).MayReplace(file.string() + " exists. Replace it?", out);
  if (replace == Replace::NoTerminal) {
    out.Line("The file " + file.string() + " exists and was kept; nothing was saved. Give --overwrite to replace it.");
    return kExitFailed;
  }
  if (replace == Replace::No) {
    out.Line("The file " + file.string() + " exists and was kept; nothing was saved.");
    return kExitFailed;
  }
  return kExitOk;
}

// --- capture ---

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

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

// The plug-in tests a new name by creating the file, and keeps it; a capture that fails after that leaves
// it empty. Says so for each such file that was not there before.
void NoteEmptyFiles(const std::string& folder, const std::set<std::string>& before, Printer& out) {
  for (const std::string& name : FilesIn(folder)) {
    const fs::path file = fs::path(folder) / name;
    std::error_code ec;
    if (before.count(name) != 0 || file.extension() != ".hdr" || !fs::is_regular_file(file, ec) ||
        fs::file_size(file, ec) != 0)
      continue;
    out.Line("The plug-in left an empty file " + file.string() + " from the name test.");
  }
}

// Why a capture through the local service failed, when it is the service's lack: an id it does not have.
bool ExplainUnknownPanorama(const LocalService& service, Printer& out) {
  const std::vector<std::string> unknown = service.UnknownPanoramas();
  if (unknown.empty()) return false;
  std::string tests;
  for (const std::string& id : LocalService::TestPanoramas()) tests += (tests.empty() ? "" : ", ") + id;
  out.Error("the local imagery service has no panorama " + unknown.front() +
            ". It has the example panoramas ('orvanta_host examples' lists them; capture one with --example ID) "
            "and the test panoramas " + tests + "; --service internet asks the real service.");
  return true;
}

// A save of the host's that failed in the output folder, by its cause.
void ExplainSaveFailure(const std::string& folder, Printer& out) {
  const hostimg::SaveFailure failure = hostimg::LastSaveFailure();
  if (failure.error == 0 || fs::path(failure.path).parent_path() != fs::path(folder)) return;
  if (failure.error == ENOSPC) {
    out.Error("the disk is full (ENOSPC): no room for the HDR file in " + folder);
  } else {
    out.Error("the HDR file could not be written in " + folder + ": " + std::strerror(failure.error));
  }
}

// A capture that failed with no room left where the worker keeps its tile file: the plug-in only says that
// the capture failed, and the kit empties the tile file it could not write, so the room is measured against
// the most a tile takes (512 x 512 pixels, 3 bytes each, more than any JPEG of one).
void ExplainFullHostFolder(const std::string& hostFolder, Printer& out) {
  constexpr unsigned long long kTileRoom = 512ull * 512 * 3;
  struct statvfs room{};
  if (hostFolder.empty() || ::statvfs(hostFolder.c_str(), &room) != 0) return;
  if (static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < kTileRoom || room.f_favail == 0)
    out.Error("the disk is full (ENOSPC): no room for the tile file in the host folder " + hostFolder);
}

// Presses "CREATE HDR FILE" and follows the capture to its end; says how it ended.
int FollowCapture(Session& session, hh::DialogView& main, LocalService* service, Printer& out) {
  Driver& driver = session.Drive();
  const std::string folder = main.Text(OUTPUT_LOCATION);
  const Press press = driver.PressCreate(session.Qualifier());
  session.ShowOpenedUrls();

  // Boxes during the press are the dialog's: a refusal, or the overwrite question.
  for (const hh::BoxRecord& box : press.boxes) {
    if (box.style == GE_BOX_YES_NO && box.answer != GE_ANSWER_YES) {
      if (session.AskedAboutEmptyFile()) {
        out.Line("The existing file is empty, left by a run that did not finish; it was kept and nothing was "
                 "captured.");
        return kExitFailed;
      }
      out.Line(session.AnsweredNoForLackOfTerminal()
                   ? "The existing file was kept; nothing was captured. Give --overwrite to replace it."
                   : "The existing file was kept; nothing was captured.");
      return kExitFailed;
    }
    if (box.style != GE_BOX_YES_NO) {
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
  const CaptureEnd end = driver.WaitForEnd(kCaptureLimit, [&] { meter.Update(main.Float(PROGRESS)); });
  meter.Finish();
  session.SetMeter(nullptr);

  switch (end.how) {
    case CaptureEnd::How::Reported:
      // Always two lines: the second names the preview or says why there is none.
      out.Data("HDR file: " + end.file);
      out.Data(session.Preview().empty() ? "no preview: " + session.PreviewError() : "preview: " + session.Preview());
      return kExitOk;
    case CaptureEnd::How::Failed:
      ExplainSaveFailure(folder, out);
      ExplainFullHostFolder(session.HostFolder(), out);
      if (service == nullptr) {
        out.Line("The capture failed (the real imagery service needs internet access).");
      } else if (!ExplainUnknownPanorama(*service, out)) {
        out.Line(session.Qualifier() != 0
                     ? "The capture failed."
                     : "The capture failed; --diagnostics shows the plug-in's own account of it.");
      }
      return kExitFailed;
    case CaptureEnd::How::Unknown:
      // Its boxes are on the screen already ("box: ..."); this host does not know what they mean.
      out.Error("the capture ended without the plug-in's report or failure box");
      return kExitFailed;
    case CaptureEnd::How::TimedOut:
      break;
  }
  out.Error("the capture gave no result within 10 minutes; giving up");
  if (service != nullptr) service->Stop();  // so the worker's downloads end now, not at their time-outs
  return kExitFailed;
}

// The capture and, when it did not give its file, the empty file its name test may have left.
int PressCreate(Session& session, hh::DialogView& main, LocalService* service, Printer& out) {
  const std::string folder = main.Text(OUTPUT_LOCATION);
  const std::set<std::string> before = FilesIn(folder);
  const int status = FollowCapture(session, main, service, out);
  if (status != kExitOk) NoteEmptyFiles(folder, before, out);
  return status;
}

int Capture(const Options& options, Printer& out) {
  SetInterruptedText("the capture was interrupted");
  // Outlives the session: held until the worker has been waited for. The interrupt thread forgets the lock
  // file before it is let go of, so that it never removes the next holder's.
  FileLock outputLock;
  std::optional<RegisteredLockFile> lockRegistration;
  // Declared before the session, so it stops only after the host has waited for the worker.
  std::unique_ptr<LocalService> service;
  Session session(options, out);
  if (const int status = session.Open(); status != kExitOk) return status;
  if (options.localService) {
    service = std::make_unique<LocalService>();
    std::string error;
    if (!service->Start(CacheFolder(), error)) {
      out.Error(error);
      return kExitSetup;
    }
    out.Line(service->Description());
    for (const std::string& note : service->Notes()) out.Error(note);
  }

  hh::DialogView* main = session.OpenMainDialog();
  if (main == nullptr) return kExitFailed;
  if (options.example != 0 && !PickExample(session, options.example, out)) return kExitFailed;
  if (!options.url.empty()) main->SetText(EDIT_URL, options.url);
  if (options.nameGiven) main->SetText(EDIT_HDR_NAME, options.name);
  if (!options.folder.empty()) main->SetText(OUTPUT_LOCATION, Absolute(options.folder));
  // The folder the dialog proposes (its working folder) follows the same rule as one given.
  if (!CheckFolder("output folder", main->Text(OUTPUT_LOCATION), out)) return kExitSetup;

  out.Line("address: " + main->Text(EDIT_URL));
  out.Line("name: " + main->Text(EDIT_HDR_NAME));
  out.Line("folder: " + main->Text(OUTPUT_LOCATION));

  const std::string folder = main->Text(OUTPUT_LOCATION);
  SayRemoved(RemoveOutputLeftovers(folder), out);
  const std::string name = main->Text(EDIT_HDR_NAME);
  const std::string target = name.empty() ? "" : HdrFileFor(folder, name);
  if (!target.empty()) {
    // Two runs writing one file would leave the HDR file of one and the preview of the other.
    const std::string lockFile = (fs::path(folder) / OutputLockName(fs::path(target).filename().string())).string();
    std::string error;
    const auto waiting = [&] { out.Error("waiting for " + target + ", which another orvanta_host is writing"); };
    if (!outputLock.TakeRemovable(lockFile, waiting, error)) {
      out.Error("cannot hold the output file: " + error);
      return kExitSetup;
    }
    lockRegistration.emplace(lockFile);
    session.SetTarget(target);
  }
  int status = kExitFailed;
  {
    // Until the capture's end is said: from then on what is on disk is as the lines say.
    std::optional<RegisteredCaptureFiles> captureRegistration;
    if (!target.empty()) captureRegistration.emplace(target, PreviewPathFor(target));
    status = PressCreate(session, *main, service.get(), out);
  }
  if (const int64_t rejected = imagery::RejectedTileFiles(); service != nullptr && rejected > 0)
    out.Error(std::to_string(rejected) + " damaged tile file(s) in " + CacheFolder() +
              "/tiles failed their check and were rendered afresh");
  if (service != nullptr)
    for (const auto& [path, what] : imagery::ForeignTileEntries())
      out.Error(path + " is " + what + ", not a tile file; it was left alone and its tile rendered afresh");
  return status;
}

// --- examples, sky rig, layout ---

int Examples(const Options& options, Printer& out) {
  Session session(options, out);
  if (const int status = session.Open(); status != kExitOk) return status;
  if (session.OpenMainDialog() == nullptr) return kExitFailed;
  hh::DialogView* browser = session.OpenExampleBrowser();
  if (browser == nullptr) return kExitFailed;

  // In the order of the browser's menu; each category's thumbnails, ids and tooltips as it shows them.
  std::vector<std::pair<int32_t, std::string>> categories;
  for (const hh::MenuNode& menu : browser->Menus())
    for (const auto& [id, text] : menu.items)
      if (id >= FIRST_CATEGORY_ID && id <= LAST_CATEGORY_ID) categories.emplace_back(id, text);
  if (categories.empty()) {
    out.Error("the example browser has no categories");
    return kExitFailed;
  }
  for (const auto& [category, title] : categories) {
    session.Act(*browser, category);
    out.Data(std::to_string(category) + " " + title);
    std::vector<const hh::LayoutNode*> pending{&browser->Layout()};
    std::vector<const hh::LayoutNode*> thumbnails;
    while (!pending.empty()) {
      const hh::LayoutNode* node = pending.back();
      pending.pop_back();
      if (node->kind == "custom" && node->id >= FIRST_EXAMPLE_ID && node->id <= LAST_EXAMPLE_ID) thumbnails.push_back(node);
      for (auto kid = node->children.rbegin(); kid != node->children.rend(); ++kid) pending.push_back(&*kid);
    }
    for (const hh::LayoutNode* node : thumbnails) {
      std::string tooltip;
      for (const auto& [key, value] : node->settings)
        if (key == GE_KEY_TOOLTIP) tooltip = value;
      out.Data("  " + std::to_string(node->id) + " " + tooltip);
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
  if (session.Act(*main, BUTTON_SKY_RIG) == 0) {
    out.Error("the plug-in could not add the sky rig (see its diagnostics with --diagnostics)");
    return kExitFailed;
  }
  if (options.saveFile.empty()) {
    out.Data(session.Host().DocumentJson());
    return kExitOk;
  }
  std::string error;
  if (!session.Host().SaveDocument(Absolute(options.saveFile), error)) {
    out.Error("cannot save the document: " + error);
    return kExitFailed;
  }
  out.Data("document: " + Absolute(options.saveFile));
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
  out.Data(text);
  return kExitOk;
}

}  // namespace

int RunCommand(const Options& options, Printer& out) {
  if (const int status = CheckBeforeStarting(options, out); status != kExitOk) return status;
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
