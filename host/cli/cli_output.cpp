#include "cli_output.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace cli {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The plug-in's tiles take the slider to 95, one step a column; its report takes it to 100.
constexpr double kTilesShare = 95.0;

void Write(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string Clock(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

// --- Printer ---

Printer::Printer() : terminal_(isatty(STDOUT_FILENO) == 1) {}

void Printer::ClearBarLocked() {
  if (barShown_) Write(stdout, "\r\x1b[K");
}

void Printer::DrawBarLocked() {
  if (barShown_) Write(stdout, bar_);
}

void Printer::Line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBarLocked();
  Write(stdout, text + "\n");
  DrawBarLocked();
}

void Printer::Error(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBarLocked();
  Write(stderr, "orvanta_host: " + text + "\n");
  DrawBarLocked();
}

void Printer::Bar(const std::string& text) {
  if (!terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBarLocked();
  bar_ = text;
  barShown_ = true;
  DrawBarLocked();
}

void Printer::EndBar() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!barShown_) return;
  Write(stdout, "\n");
  barShown_ = false;
  bar_.clear();
}

bool Printer::Ask(const std::string& question, std::string& answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    Write(stdout, question);
  }
  const bool read = static_cast<bool>(std::getline(std::cin, answer));
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read) Write(stdout, "\n");
  DrawBarLocked();
  return read;
}

// --- ProgressMeter ---

ProgressMeter::ProgressMeter(Printer& out, std::function<int64_t()> tilesServed)
    : out_(out), tilesServed_(std::move(tilesServed)) {}

void ProgressMeter::Start() {
  start_ = std::chrono::steady_clock::now();
  tilesAtStart_ = tilesServed_ ? tilesServed_() : 0;
  started_ = true;
  Show(true);
}

void ProgressMeter::Update(double percent) {
  if (!started_ || finished_) return;
  if (percent > percent_) {
    if (firstStep_ == 0 && percent < kTilesShare) firstStep_ = percent;
    percent_ = std::min(percent, 100.0);
  }
  Show(false);
}

void ProgressMeter::Complete() {
  if (!started_ || finished_) return;
  percent_ = 100.0;
  Show(true);
}

void ProgressMeter::Finish() {
  if (!started_ || finished_) return;
  Show(true);
  finished_ = true;
  out_.EndBar();
}

int64_t ProgressMeter::Tiles() const {
  if (tilesServed_) return tilesServed_() - tilesAtStart_;
  if (firstStep_ <= 0) return 0;
  // Without a request log: columns from the slider's steps, rows from the panorama's 2:1 shape.
  const double columns = std::round(std::min(percent_, kTilesShare) / firstStep_);
  const double rows = std::max(1.0, std::round(kTilesShare / firstStep_ / 2.0));
  return static_cast<int64_t>(columns * rows);
}

std::string ProgressMeter::Describe(double seconds) const {
  char text[96];
  const int64_t tiles = Tiles();
  const double rate = seconds > 0 ? static_cast<double>(tiles) / seconds : 0.0;
  const std::string left = percent_ >= 100.0 ? "done"
                           : percent_ > 0   ? Clock(seconds * (100.0 - percent_) / percent_) + " left"
                                            : "--:-- left";
  std::snprintf(text, sizeof text, "%3d%%  %lld tiles  %.1f tiles/s  %s", static_cast<int>(percent_),
                static_cast<long long>(tiles), rate, left.c_str());
  return text;
}

void ProgressMeter::Show(bool force) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  if (out_.Terminal()) {
    if (!force && now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    const int filled = static_cast<int>(percent_ / 100.0 * kBarWidth);
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), ' ');
    bar += "] " + Describe(seconds);
    out_.Bar(bar);
    return;
  }
  const int tenth = static_cast<int>(percent_ / 10.0);
  if (tenth <= lastTenth_) return;
  lastTenth_ = tenth;
  out_.Line("progress: " + Describe(seconds));
}

}  // namespace cli
