// What orvanta_host shows: lines from any thread, and the capture's progress as a bar on a terminal or as
// plain lines otherwise.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace cli {

// Lines go to stdout, errors to stderr. Thread-safe: the plug-in's worker prints its boxes and console
// lines from its own thread while the GUI thread draws the bar.
class Printer {
 public:
  Printer();
  bool Terminal() const { return terminal_; }
  void Line(const std::string& text);
  void Error(const std::string& text);  // "orvanta_host: " in front
  // Terminal only: the bottom line, redrawn in place; lines printed meanwhile appear above it.
  void Bar(const std::string& text);
  void EndBar();  // the bar stays as drawn; what follows goes below it
  // Asks on the terminal and reads one line of stdin; false when stdin has ended.
  bool Ask(const std::string& question, std::string& answer);

 private:
  void ClearBarLocked();
  void DrawBarLocked();

  std::mutex mutex_;
  const bool terminal_;
  bool barShown_ = false;
  std::string bar_;
};

// The progress slider of one capture. GUI thread only.
class ProgressMeter {
 public:
  // tilesServed: a running count of the tiles the service delivered; empty when there is none to read
  // (the real service), and tiles are then estimated from the slider's steps.
  ProgressMeter(Printer& out, std::function<int64_t()> tilesServed);
  void Start();
  // The slider's value, as often as convenient; the meter only ever moves forward and redraws at its pace.
  void Update(double percent);
  void Complete();              // the plug-in reported the file: 100%
  void Finish();                // no more updates

 private:
  int64_t Tiles() const;
  std::string Describe(double seconds) const;
  void Show(bool force);

  Printer& out_;
  std::function<int64_t()> tilesServed_;
  int64_t tilesAtStart_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
  double percent_ = 0;
  double firstStep_ = 0;  // the slider's first value above 0: one column of tiles
  int lastTenth_ = 0;     // plain output: the last 10% mark printed
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace cli
