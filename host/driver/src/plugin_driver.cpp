#include "plugin_driver.h"

#include "orvanta_ids.h"

namespace plugin_driver {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string Describe(const CaptureEnd& end) {
  std::string text;
  switch (end.how) {
    case CaptureEnd::How::Reported: text = "reported " + end.file; break;
    case CaptureEnd::How::Failed: text = "failed with the failure box"; break;
    case CaptureEnd::How::Unknown: text = "ended without the report or the failure box"; break;
    case CaptureEnd::How::TimedOut: text = "did not end in time"; break;
  }
  if (end.boxes.empty()) return text + "; no box";
  text += "; boxes:";
  for (const hh::BoxRecord& box : end.boxes) {
    text += "\n  [" + std::to_string(box.style) + "] \"";
    for (const char c : box.text) text += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    text += "\"";
  }
  return text;
}

hh::DialogView* Driver::OpenMainDialog() {
  host_.RunCommand(MAIN_COMMAND_ID);
  return MainDialog();
}

hh::DialogView* Driver::MainDialog() const { return host_.FindDialog(MAIN_COMMAND_ID); }

void Driver::Fill(const std::string& address, const std::string& name, const std::string& folder) {
  hh::DialogView* main = MainDialog();
  if (main == nullptr) return;
  main->SetText(EDIT_URL, address);
  main->SetText(EDIT_HDR_NAME, name);
  main->SetText(OUTPUT_LOCATION, folder);
}

Press Driver::PressCreate(int32_t qualifier) {
  Press press;
  hh::DialogView* main = MainDialog();
  if (main == nullptr) return press;
  boxMark_ = host_.Boxes().size();
  press.answer = main->Press(BUTTON_CREATE, qualifier);
  // The dialog's own boxes are those of this thread; a worker that fails at once shows its box during the
  // press already, and that one belongs to the capture's end.
  for (const hh::BoxRecord& box : BoxesSinceMark())
    if (!box.fromModuleThread) press.boxes.push_back(box);
  pressBoxes_ = press.boxes.size();
  return press;
}

std::vector<hh::BoxRecord> Driver::BoxesSinceMark() const {
  std::vector<hh::BoxRecord> boxes = host_.Boxes();
  if (boxes.size() < boxMark_) return boxes;
  boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(boxMark_));
  return boxes;
}

std::vector<hh::BoxRecord> Driver::BoxesAfterPress() const {
  std::vector<hh::BoxRecord> boxes;
  size_t dialogs = 0;
  for (const hh::BoxRecord& box : BoxesSinceMark())
    if (box.fromModuleThread || ++dialogs > pressBoxes_) boxes.push_back(box);
  return boxes;
}

CaptureEnd Driver::WaitForEnd(std::chrono::milliseconds limit, const std::function<void()>& eachRound) {
  CaptureEnd end;
  const bool ended = host_.PumpUntil(
      [&] {
        if (eachRound) eachRound();
        // Not the status bar: a worker that ended without clearing it would hold the wait to its limit.
        return host_.RunningThreads() == 0;
      },
      limit);
  if (!ended) {
    end.boxes = BoxesAfterPress();
    return end;
  }
  // Clearing the status bar was the worker's last call and queued an update; the dialog reports on it.
  // A worker that ended without that call may leave the report unmade; its boxes tell the end all the same.
  host_.Pump();
  if (eachRound) eachRound();
  end.boxes = BoxesAfterPress();
  end.how = CaptureEnd::How::Unknown;
  for (const hh::BoxRecord& box : end.boxes) {
    if (StartsWith(box.text, kReportPrefix)) {
      end.how = CaptureEnd::How::Reported;
      end.file = box.text.substr(std::string(kReportPrefix).size());
      return end;
    }
    if (box.text == kFailureBox) end.how = CaptureEnd::How::Failed;
  }
  return end;
}

hh::DialogView* Driver::OpenExampleBrowser(int32_t qualifier) {
  hh::DialogView* main = MainDialog();
  if (main == nullptr) return nullptr;
  main->Press(BUTTON_EXAMPLES, qualifier);
  return host_.FindDialog(EXAMPLES_COMMAND_ID);
}

bool Driver::ClickExample(int32_t example, int32_t qualifier) {
  hh::DialogView* browser = host_.FindDialog(EXAMPLES_COMMAND_ID);
  const int32_t category = orvanta::ExampleCategory(example);
  if (browser == nullptr || category == 0) return false;
  browser->Press(category, qualifier);
  if (!browser->HasGadget(example)) return false;
  if (hh::DialogView* main = MainDialog()) {
    addressBefore_ = main->Text(EDIT_URL);
    nameBefore_ = main->Text(EDIT_HDR_NAME);
  }
  browser->Press(example, qualifier);
  return true;
}

bool Driver::WaitForHandOver(std::chrono::milliseconds limit) {
  // The browser posts the example; the main dialog fills its fields when the host delivers that.
  return host_.PumpUntil(
      [&] {
        const hh::DialogView* main = MainDialog();
        return main != nullptr && (main->Text(EDIT_URL) != addressBefore_ || main->Text(EDIT_HDR_NAME) != nameBefore_);
      },
      limit);
}

bool Driver::PickExample(int32_t example, std::chrono::milliseconds limit, int32_t qualifier) {
  return OpenExampleBrowser(qualifier) != nullptr && ClickExample(example, qualifier) && WaitForHandOver(limit);
}

}  // namespace plugin_driver
