/*
 * Serializes everything printed through one mutex and draws a capture's progress. Before each
 * stdout or stderr line the Printer erases the bar and redraws it afterwards, so lines scroll
 * above a bar that keeps the bottom row. Close and Final silence output once a signal ends the
 * run, and FinishStdout turns lost stdout data into an exit status. ProgressMeter turns slider
 * values into a Progress, estimates tiles and time left from the slider's first step, and either
 * redraws the bar at most every 100 ms on a terminal or prints one line per new tenth otherwise.
 */
#include "cli_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "cli_exit.h"

namespace cli {
namespace {

constexpr int kBarWidth = 30;
// Below this width the bar is dropped and only the description is shown.
constexpr int kShortestBar = 10;
// What the description beside the bar takes at most, about ("100%  1234 tiles  123.4 tiles/s  1:00:00 left"):
// the bar keeps its width while the description changes.
constexpr int kDescriptionRoom = 45;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The plug-in's tiles take the slider to 95, one step a column; its report takes it to 100.
constexpr double kTilesShare = 95.0;
// One tile's pixels; multiplied by the estimated tile count, this gives the panorama's size for
// the save estimate.
constexpr double kTilePixels = 512.0 * 512.0;
// What the host's RGBE save takes per pixel of the panorama, about: a 13312 x 6656 panorama saves in a
// second on an ordinary machine.
constexpr double kSaveSecondsPerPixel = 10e-9;

// 0, or the errno of the failure.
int Write(FILE* stream, const std::string& text) {
  // errno is cleared first so that a short write which sets no errno reports EIO instead of a
  // stale value; clearerr lets later writes to the stream be tried again.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    return error;
  }
  return 0;
}

// A time left is rounded up: "0:00 left" would claim the work is done.
std::string Clock(double seconds) {
  // Example: 59.2 s rounds up to 60 and prints "1:00", while 3725 s prints "1:02:05"; a negative
  // estimate counts as 0.
  const long total = static_cast<long>(std::ceil(std::max(0.0, seconds)));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

// The panorama's columns from the slider's first step; its rows from the 2:1 shape.
double Columns(const Progress& p) { return std::round(kTilesShare / p.firstStep); }
// Example: a first step of 2.5 gives 95 / 2.5 = 38 columns and 19 rows, and never fewer than one
// row.
double Rows(const Progress& p) { return std::max(1.0, std::round(Columns(p) / 2.0)); }

std::string TimeLeft(const Progress& p) {
  if (p.percent >= 100.0) return "done";
  if (p.percent <= 0 || p.firstStep <= 0) return "--:-- left";
  const double save = Columns(p) * Rows(p) * kTilePixels * kSaveSecondsPerPixel;
  if (p.tilesDoneAt < 0) {
    const double tiles = p.seconds * std::max(0.0, kTilesShare - p.percent) / p.percent;
    return Clock(tiles + save) + " left";
  }
  const double saveLeft = save - (p.seconds - p.tilesDoneAt);
  return saveLeft > 0 ? Clock(saveLeft) + " left" : "saving";
}

}  // namespace

// --- Printer ---

Printer::Printer(bool stdoutClosed)
    : terminal_(isatty(STDERR_FILENO) == 1), stdoutError_(stdoutClosed ? EBADF : 0) {}

// 0 when stderr is no terminal or the size query fails; ProgressBarLine then applies no width
// limit.
int Printer::Columns() const {
  winsize size{};
  if (!terminal_ || ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// A carriage return and erase-to-end-of-line wipe the bar's row so the next text starts at column
// 0. Both helpers expect mutex_ to be held.
void Printer::ClearBarLocked() {
  if (barShown_) Write(stderr, "\r\x1b[K");
}

void Printer::DrawBarLocked() {
  if (barShown_) Write(stderr, bar_);
}

// After the first failed stdout write, later data is dropped so nothing follows a partial line.
// The bar is wiped first so data sent to the same terminal does not land behind it.
void Printer::Data(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || stdoutError_ != 0) return;
  ClearBarLocked();
  stdoutError_ = Write(stdout, text + "\n");
  DrawBarLocked();
}

void Printer::Line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  ClearBarLocked();
  Write(stderr, text + "\n");
  DrawBarLocked();
}

void Printer::Error(const std::string& text) { Line("orvanta_host: " + text); }

// Nothing is drawn when stderr is no terminal; ProgressMeter prints plain lines in that case.
void Printer::Bar(const std::string& text) {
  if (!terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  ClearBarLocked();
  bar_ = text;
  barShown_ = true;
  DrawBarLocked();
}

// Keeps the last bar on screen and ends its row, so later lines go below it instead of erasing it.
void Printer::EndBar() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!barShown_ || closed_) return;
  Write(stderr, "\n");
  barShown_ = false;
  bar_.clear();
}

// The lock is released around getline so other threads keep printing while the person types.
// asking_ tells Final to begin a new line under an unanswered question.
bool Printer::Ask(const std::string& question, std::string& answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    ClearBarLocked();
    Write(stderr, question);
    asking_ = true;
  }
  const bool read = static_cast<bool>(std::getline(std::cin, answer));
  std::lock_guard<std::mutex> lock(mutex_);
  asking_ = false;
  if (closed_) return false;
  // At end of input no newline was typed, so one is written to end the question's line.
  if (!read) Write(stderr, "\n");
  DrawBarLocked();
  return read;
}

void Printer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
}

// Shown at most once, even after Close, and it closes the printer so nothing prints after it.
void Printer::Final(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finalShown_) return;
  finalShown_ = true;
  closed_ = true;
  ClearBarLocked();
  barShown_ = false;
  Write(stderr, (asking_ ? "\n" : "") + text + "\n");
}

// fclose flushes stdout, so buffered data that cannot be delivered shows up here as a failure. An
// earlier nonzero status always wins over a stdout error.
int Printer::FinishStdout(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stdoutError_ == 0 && std::fclose(stdout) != 0) stdoutError_ = errno != 0 ? errno : EIO;
  if (stdoutError_ == 0) return status;
  if (stdoutError_ == EPIPE) return status != 0 ? status : ExitOnSignal(SIGPIPE);
  if (!closed_) Write(stderr, std::string("orvanta_host: write error on stdout: ") + std::strerror(stdoutError_) + "\n");
  return status != 0 ? status : 1;
}

// --- progress ---

std::string DescribeProgress(const Progress& p) {
  // Example: 42.7% with 152 tiles after 4 s gives " 42%  152 tiles  38.0 tiles/s ..."; the percent
  // is truncated, not rounded.
  char text[128];
  const double rate = p.seconds > 0 ? static_cast<double>(p.tiles) / p.seconds : 0.0;
  std::snprintf(text, sizeof text, "%3d%%  %lld tiles  %.1f tiles/s  %s", static_cast<int>(p.percent),
                static_cast<long long>(p.tiles), rate, TimeLeft(p).c_str());
  return text;
}

std::string ProgressBarLine(const Progress& p, int columns) {
  const std::string description = DescribeProgress(p);
  // The last column stays free: a terminal that is written there wraps at the next character.
  const size_t room = columns > 0 ? static_cast<size_t>(columns - 1) : std::string::npos;
  // The 3 covers the two brackets and the space. Example: 80 columns gives min(30, 80 - 1 - 3 - 45
  // = 31) = 30, while 55 columns gives 6, below kShortestBar, so only the description is shown.
  const int width = columns > 0 ? std::min(kBarWidth, columns - 1 - 3 - kDescriptionRoom) : kBarWidth;
  if (width < kShortestBar) return description.substr(0, room);
  // Capped at 100 so filled never exceeds width; truncation fills the whole bar only at 100%,
  // since 99.9% of 30 gives 29.
  const int filled = static_cast<int>(std::min(p.percent, 100.0) / 100.0 * width);
  std::string line = "[";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(width - filled), ' ');
  return (line + "] " + description).substr(0, room);
}

// --- ProgressMeter ---

ProgressMeter::ProgressMeter(Printer& out, std::function<int64_t()> tilesServed)
    : out_(out), tilesServed_(std::move(tilesServed)) {}

// Tiles served before the press are subtracted in Tiles, so the count covers this capture only;
// the first state is drawn at once.
void ProgressMeter::Start() {
  start_ = std::chrono::steady_clock::now();
  tilesAtStart_ = tilesServed_ ? tilesServed_() : 0;
  started_ = true;
  Show(true);
}

// Values that go back are ignored. The first value above 0 and below 95 becomes firstStep, one
// column's share; if the first value is already 95 or more, firstStep stays 0 and the estimates
// stay off.
void ProgressMeter::Update(double percent) {
  if (!started_ || finished_) return;
  if (percent > progress_.percent) {
    if (progress_.firstStep == 0 && percent < kTilesShare) progress_.firstStep = percent;
    progress_.percent = std::min(percent, 100.0);
  }
  Show(false);
}

void ProgressMeter::Complete() {
  if (!started_ || finished_) return;
  progress_.percent = 100.0;
  Show(true);
}

// Draws the final state before ending the bar, so the bar left on screen shows the last values.
void ProgressMeter::Finish() {
  if (!started_ || finished_) return;
  Show(true);
  finished_ = true;
  out_.EndBar();
}

// Example without a counter: a first step of 2.5 at 50% gives 20 columns × 19 rows = 380 tiles.
int64_t ProgressMeter::Tiles() const {
  if (tilesServed_) return tilesServed_() - tilesAtStart_;
  if (progress_.firstStep <= 0) return 0;
  // Without a request log: columns from the slider's steps, rows from the panorama's 2:1 shape.
  const double columns = std::round(std::min(progress_.percent, kTilesShare) / progress_.firstStep);
  return static_cast<int64_t>(columns * Rows(progress_));
}

void ProgressMeter::Show(bool force) {
  const auto now = std::chrono::steady_clock::now();
  progress_.seconds = std::chrono::duration<double>(now - start_).count();
  progress_.tiles = Tiles();
  // Set once, when the slider first reaches 95; TimeLeft counts the save from this moment.
  if (progress_.tilesDoneAt < 0 && progress_.percent >= kTilesShare) progress_.tilesDoneAt = progress_.seconds;
  if (out_.Terminal()) {
    // Unforced updates within 100 ms of the last draw are skipped, though times and tiles are
    // still refreshed above.
    if (!force && now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    out_.Bar(ProgressBarLine(progress_, out_.Columns()));
    return;
  }
  // force has no effect in plain output: Start prints nothing at 0%, and a jump from 12% to 47%
  // prints one line.
  const int tenth = static_cast<int>(progress_.percent / 10.0);
  if (tenth <= lastTenth_) return;
  lastTenth_ = tenth;
  out_.Line("progress: " + DescribeProgress(progress_));
}

}  // namespace cli
