// What orvanta_host shows. What a command gives (the HDR file's path, a document, a list, a layout) goes to
// stdout and nothing else does, so it can be redirected; what happens on the way (boxes, console lines,
// progress, questions, errors) goes to stderr. A capture's progress is a bar when stderr is a terminal,
// plain lines otherwise.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace cli {

// Thread-safe: the plug-in's worker prints its boxes and console lines from its own thread while the GUI
// thread draws the bar, and the interrupt thread may end it all.
class Printer {
 public:
  // `stdoutClosed`: the program started with no stdout (its descriptor now leads nowhere).
  explicit Printer(bool stdoutClosed = false);
  bool Terminal() const { return terminal_; }  // stderr is a terminal
  int Columns() const;                          // stderr's terminal width; 0 when unknown
  void Data(const std::string& text);           // a line to stdout
  void Line(const std::string& text);           // a line to stderr
  void Error(const std::string& text);          // a line to stderr with "orvanta_host: " in front
  // Terminal only: the bottom line of stderr, redrawn in place; lines printed meanwhile appear above it.
  void Bar(const std::string& text);
  void EndBar();  // the bar stays as drawn; what follows goes below it
  // Asks on stderr and reads one line of stdin; false when stdin has ended.
  bool Ask(const std::string& question, std::string& answer);
  // For a process ended by a signal: everything printed from now on is dropped, but for one Final line,
  // which comes on a line of its own (the bar cleared, a pending question ended).
  void Close();
  void Final(const std::string& text);
  // At the end, as coreutils do: what never reached stdout is a failure. A write error is said on stderr and
  // makes a status of 0 into 1; a closed pipe makes it 141 (128 + SIGPIPE) without a word. Call once.
  int FinishStdout(int status);

 private:
  void ClearBarLocked();
  void DrawBarLocked();

  std::mutex mutex_;
  const bool terminal_;
  bool barShown_ = false;
  bool asking_ = false;
  bool closed_ = false;
  bool finalShown_ = false;
  int stdoutError_ = 0;  // errno of the first failed write to stdout; nothing goes there after it
  std::string bar_;
};

// A capture's progress at one moment.
struct Progress {
  double percent = 0;       // the slider: the tiles take it to 95 column by column, the report to 100
  double firstStep = 0;     // the slider's first value above 0: one column of tiles; 0 before it
  int64_t tiles = 0;        // tiles downloaded so far
  double seconds = 0;       // since the press
  double tilesDoneAt = -1;  // `seconds` when the slider reached 95; -1 before
};

// "42%  152 tiles  38.0 tiles/s  0:04 left". The time left counts the save of the whole panorama too,
// estimated from its size; once that estimate has run out it says "saving".
std::string DescribeProgress(const Progress& progress);
// A bar and the description, shortened to fit `columns` (0: no limit) without ever reaching the last
// column, so a terminal never wraps it.
std::string ProgressBarLine(const Progress& progress, int columns);

// The progress slider of one capture. GUI thread only.
class ProgressMeter {
 public:
  // tilesServed: a running count of the tiles the service delivered; empty when there is none to read
  // (the real service), and tiles are then estimated from the slider's steps.
  ProgressMeter(Printer& out, std::function<int64_t()> tilesServed);
  void Start();
  // The slider's value, as often as convenient; the meter only ever moves forward and redraws at its pace.
  void Update(double percent);
  void Complete();  // the plug-in reported the file: 100%
  void Finish();    // no more updates

 private:
  int64_t Tiles() const;
  void Show(bool force);

  Printer& out_;
  std::function<int64_t()> tilesServed_;
  int64_t tilesAtStart_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
  Progress progress_;
  int lastTenth_ = 0;  // plain output: the last 10% mark printed
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace cli
