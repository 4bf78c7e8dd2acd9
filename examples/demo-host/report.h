// What the demo tells and keeps: one progress line per step on stdout, every
// line in session.log, and per step its pictures, its lines and what the
// desktop delivered and logged meanwhile, written as index.html.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

// Thrown by a check that does not hold; ends the current step as failed.
struct StepFailed {
  std::string why;
};

[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void check(bool ok, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A line for session.log and the current step (not stdout).
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// What the step's progress line says after its title (also noted).
void summary(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct Picture {
  std::string caption;
  std::string file; // relative to the output folder; empty when there is none
  std::string missing; // why there is no picture
};

// An export the step called, with its arguments and result, and how often.
struct Call {
  std::string text;
  int count = 1;
};

struct StepRecord {
  std::string title;
  bool ran = false;
  bool ok = false;
  double seconds = 0;
  std::string failure;
  std::vector<std::string> lines;
  std::string summary;
  std::vector<Picture> pictures;
  std::vector<Call> calls;      // in the order of their first call
  std::vector<Call> earlyCalls; // made for this step before it began (on the main thread, before the loop)
  nlohmann::json log = nlohmann::json::array();       // desktop log lines during the step
  nlohmann::json delivered = nlohmann::json::array(); // events the desktop delivered during the step
  nlohmann::json changes = nlohmann::json::object();  // other desktop state that changed
};

class Report {
public:
  static Report &shared();

  void open(const std::string &folder);
  const std::string &folder() const { return folder_; }

  // Starts a step: marks where the desktop's lists stand.
  void begin(const std::string &title);
  // Ends it: takes what the desktop delivered and logged since begin.
  void end(bool ok, const std::string &failure);
  void addPicture(Picture picture);
  void line(const std::string &text);
  void setSummary(const std::string &text);
  // Notes an export's call; identical calls are counted. A call made outside
  // a step goes to the step named by callsFor (shown as made before it).
  void call(const std::string &text);
  void callsFor(const std::string &title);
  // Steps that were planned but did not run, for the page.
  void notRun(const std::string &title);

  // The file name prefix of the current step's pictures, e.g. "steps/07-".
  std::string picturePrefix() const;
  bool failed() const { return !firstFailure_.empty(); }
  const std::string &firstFailure() const { return firstFailure_; }

  void writeIndex(double seconds) const;
  void close();

private:
  void takeDesktopDelta(StepRecord &step);
  void write(const std::string &text);

  mutable std::mutex mutex_;
  std::string folder_;
  FILE *log_ = nullptr;
  std::vector<StepRecord> steps_;
  bool inStep_ = false;
  std::string firstFailure_;
  std::chrono::steady_clock::time_point stepStart_;
  int64_t logMark_ = 0, deliveredMark_ = 0;
  nlohmann::json stateMark_ = nlohmann::json::object();
  std::string earlyTitle_;
  std::vector<std::pair<std::string, std::vector<Call>>> early_;
};

} // namespace demo
