// One headless host with the plug-in loaded, and what a person at the host sees of it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_interrupt.h"
#include "cli_lock.h"
#include "cli_options.h"
#include "cli_output.h"
#include "cli_overwrite.h"
#include "headless_host.h"
#include "plugin_driver.h"

namespace cli {

// Says each leftover a clean-up removed.
void SayRemoved(const std::vector<std::string>& removed, Printer& out);

// Constructed and used on one thread, the host's GUI thread. Making the host's temporary folder completes
// with its owner mark or throws, leaving nothing.
class Session {
 public:
  Session(const Options& options, Printer& out);

  // Host folder and its lock, handlers, load and start; kExitOk or the exit status of the failure.
  int Open();

  hh::HeadlessHost& Host() { return host_; }
  // The host folder Open chose, where the plug-in keeps its working folder and tile file.
  const std::string& HostFolder() const { return hostFolder_; }
  plugin_driver::Driver& Drive() { return driver_; }
  int32_t Qualifier() const;
  void SetMeter(ProgressMeter* meter) { meter_ = meter; }
  // The preview made of the last file the plug-in showed; "" when none was made, and then why.
  const std::string& Preview() const { return preview_; }
  const std::string& PreviewError() const { return previewError_; }
  // The HDR file the capture is to write, for the overwrite question.
  void SetTarget(const std::string& hdrFile) { target_ = hdrFile; }
  // The last Yes/No question was about an empty file, a leftover.
  bool AskedAboutEmptyFile() const { return emptyTarget_; }
  // The last Yes/No question was answered No because nobody could be asked.
  bool AnsweredNoForLackOfTerminal() const { return noTerminal_; }

  // A button or menu item, as the person clicks it; the web addresses it opened are passed on.
  int32_t Act(hh::DialogView& dialog, int32_t id);
  // The main command, as chosen from the host's menu.
  hh::DialogView* OpenMainDialog();
  // "Example Browser" on the main dialog.
  hh::DialogView* OpenExampleBrowser();
  // Every web address the plug-in opened since the last look.
  void ShowOpenedUrls();

 private:
  int32_t AnswerBox(const std::string& text, int32_t style);
  int32_t AskYesNo();
  void ShowImage(const std::string& path);

  const Options& options_;
  Printer& out_;
  OverwritePolicy policy_;
  ProgressMeter* meter_ = nullptr;
  size_t urlsShown_ = 0;
  std::string preview_;
  std::string previewError_ = "the plug-in showed no image";
  std::string target_;
  std::string hostFolder_;
  bool noTerminal_ = false;
  bool emptyTarget_ = false;

  // Made in this order and let go of in the reverse: the host first, which waits for a capture still
  // running and then removes its temporary folder; only after that the folder's registration with the
  // interrupt thread, the folder's owner mark and the host folder's lock. So while the folder exists its
  // mark is held, and no other run's clean-up takes it for a leftover.
  FileLock lock_;   // the host folder's
  FileLock owner_;  // the mark of the host's temporary folder
  std::optional<RegisteredTemporaryFolder> folderRegistration_;
  hh::HeadlessHost host_;
  plugin_driver::Driver driver_;
};

}  // namespace cli
