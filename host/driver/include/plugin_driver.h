// Drives the Orvanta HDR plug-in in a headless host the way a person does: the main dialog chosen from the
// host's menu, its fields typed in, "CREATE HDR FILE" pressed and the report or the failure box waited
// for; an example picked in the example browser and handed over to the main dialog. The command-line
// host, the capture benchmark and the tests share it. Uses the host's public interface only; every call
// belongs on the host's GUI thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "headless_host.h"

namespace plugin_driver {

// The plug-in's completion report starts with this; the saved file's path follows.
constexpr const char* kReportPrefix = "HDR Panorama created.\nStored at ";
// The box a capture that fails ends with (the create action also shows it when it finds no panorama).
constexpr const char* kFailureBox = "Error constructing panorama.\nPlease consult manual.";

// What the dialog showed while "CREATE HDR FILE" was being pressed.
struct Press {
  int32_t answer = 0;                 // nonzero: a capture started
  std::vector<hh::BoxRecord> boxes;   // the dialog's refusal or its overwrite question, in order
};

// How a started capture ended.
struct CaptureEnd {
  enum class How {
    Reported,   // the completion report came: `file` is the path it names
    Failed,     // the failure box showed
    Unknown,    // the capture ended and the plug-in showed neither of the two
    TimedOut,   // the capture had not ended within the limit
  };
  How how = How::TimedOut;
  std::string file;
  std::vector<hh::BoxRecord> boxes;  // every box shown since the press but the press's own
};

// The end in words, with every box the capture showed: what a person needs when the end was not the expected one.
std::string Describe(const CaptureEnd& end);

class Driver {
 public:
  explicit Driver(hh::HeadlessHost& host) : host_(host) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  hh::HeadlessHost& Host() { return host_; }

  // The main command, as chosen from the host's menu: the open main dialog, or null when none opened.
  hh::DialogView* OpenMainDialog();
  // The open main dialog, else null.
  hh::DialogView* MainDialog() const;

  // Types into the main dialog's fields (no action), as a person does.
  void Fill(const std::string& address, const std::string& name, const std::string& folder);

  // Presses "CREATE HDR FILE" on the main dialog.
  Press PressCreate(int32_t qualifier = 0);
  // After a press that started a capture: pumps the host's queue until the capture has ended (no thread of
  // the module runs, whether or not the status bar is still busy), at most `limit`, then lets the dialog
  // take the update that the worker's end sent and tells by the boxes shown since the press how it ended.
  // `eachRound` runs on every round of the pump and once after that update (a progress display reads the
  // dialog there).
  CaptureEnd WaitForEnd(std::chrono::milliseconds limit, const std::function<void()>& eachRound = {});

  // "Example Browser" on the main dialog: the open browser, or null when none opened.
  hh::DialogView* OpenExampleBrowser(int32_t qualifier = 0);
  // In the open browser: the example's category from its menu, then its thumbnail. False when the browser
  // is not open or does not show that example.
  bool ClickExample(int32_t example, int32_t qualifier = 0);
  // After ClickExample: pumps the host's queue until the main dialog has taken the example over (its address
  // or name changed), at most `limit`.
  bool WaitForHandOver(std::chrono::milliseconds limit);
  // The three above, from the main dialog's button to the filled fields.
  bool PickExample(int32_t example, std::chrono::milliseconds limit, int32_t qualifier = 0);

 private:
  // The boxes shown since the mark; all of them when a caller cleared the host's list meanwhile.
  std::vector<hh::BoxRecord> BoxesSinceMark() const;
  // Those without the dialog's own boxes of the last press.
  std::vector<hh::BoxRecord> BoxesAfterPress() const;

  hh::HeadlessHost& host_;
  size_t boxMark_ = 0;        // the host's box count when the last press began
  size_t pressBoxes_ = 0;     // how many boxes the dialog itself showed during that press
  std::string addressBefore_, nameBefore_;  // the main dialog's fields at the last example click
};

}  // namespace plugin_driver
