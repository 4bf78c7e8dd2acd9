/*
 * Gathers what each demo step did and turns it into a progress line on stdout, a running
 * session.log and one HTML page. begin appends a StepRecord and remembers how the desktop stands;
 * calls, lines, pictures and the summary then go to that last record; end compares the desktop
 * with what begin remembered and prints the result; writeIndex renders the records. More than one
 * thread reports here, so a mutex guards the shared records. fail and check leave a step by
 * throwing StepFailed, which the step's runner has to catch before it calls end.
 */
#include "report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "desktop.h"

namespace demo {

namespace {

// The caller starts and ends `args`. Text beyond 2047 bytes is cut, because vsnprintf counts the
// closing zero in the buffer's size.
std::string format(const char *fmt, va_list args) {
  char buffer[2048];
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  return buffer;
}

// A list the desktop keeps bounded, with its running total when it has one.
int64_t total(const nlohmann::json &state, const char *list, const char *totalName) {
  // The running total wins because the size of a bounded list stops growing once old entries drop
  // out, and a difference of two sizes would then miss new ones.
  if (state.contains(totalName) && state[totalName].is_number_integer()) return state[totalName].get<int64_t>();
  return state.contains(list) && state[list].is_array() ? static_cast<int64_t>(state[list].size()) : 0;
}

// The entries added to `list` since the total was `mark`.
nlohmann::json since(const nlohmann::json &state, const char *list, int64_t added) {
  nlohmann::json out = nlohmann::json::array();
  // A negative count cast to size_t would become huge and select the whole list, so zero and below
  // end here with an empty array.
  if (!state.contains(list) || !state[list].is_array() || added <= 0) return out;
  const auto &all = state[list];
  // `added` is a difference of two totals and can exceed what the list still holds. With 10
  // entries kept and 2 added, entries 8 and 9 are taken; with 3 kept and 5 added, just those 3.
  size_t n = std::min<size_t>(all.size(), static_cast<size_t>(added));
  for (size_t i = all.size() - n; i < all.size(); ++i) out.push_back(all[i]);
  return out;
}

// Each character is looked at once, so the entities written here are not escaped again. A single
// quote passes unchanged: attribute values filled from this need double quotes around them, as in
// writeIndex.
std::string escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

// takeDesktopDelta passes over these members when it looks for changed state, since what the lists
// gained is reported on its own.
const char *kStateLists[] = {"log", "delivered", "logTotal", "deliveredTotal"};

// Merges by the whole text, arguments and result included, and also across other calls in between:
// A, B, A becomes A twice, then B once.
void count(std::vector<Call> &calls, const std::string &text) {
  for (auto &c : calls)
    if (c.text == text) {
      ++c.count;
      return;
    }
  calls.push_back({text, 1});
}

std::string callLine(const Call &c) { return c.text + (c.count > 1 ? "  ×" + std::to_string(c.count) : ""); }

// The failure for a heading: the reason without the lists or JSON that back
// it up (those stay in the details below it).
std::string shortReason(const std::string &why) {
  // npos is the largest size_t, so std::min leaves the earliest opener found, and one that does
  // not occur changes nothing.
  size_t list = std::string::npos;
  for (const char *open : {" [", " {", ": [", ": {"}) list = std::min(list, why.find(open));
  // end relies on a short reason coming back unchanged: it compares the two strings to decide
  // whether the full reason needs a line of its own.
  if (list == std::string::npos && why.size() <= 100) return why;
  std::string head = why.substr(0, std::min<size_t>(list, 100));
  // When length and not a list forced the cut, the text may end inside a word, so it goes back to
  // the last space. A space at 40 or earlier is ignored, which would shorten the heading too much.
  if (list == std::string::npos || list > 100) {
    size_t space = head.rfind(' ');
    if (space != std::string::npos && space > 40) head.resize(space);
  }
  while (!head.empty() && (head.back() == ':' || head.back() == ',')) head.pop_back();
  // This adds four bytes, a space and the three UTF-8 bytes of the ellipsis; the test below
  // subtracts them again to get the length of the kept text.
  head += " …";
  // A closing remark in parentheses is put back if it starts after the kept text and is shorter
  // than 60 bytes. "scroll: the desktop delivered [mouseMoved], … (an injected event was dropped)"
  // is cut at " [" and becomes "scroll: the desktop delivered … (an injected event was dropped)".
  size_t aside = why.rfind(" (");
  if (!why.empty() && why.back() == ')' && aside != std::string::npos && aside >= head.size() - 4 &&
      why.size() - aside < 60)
    head += why.substr(aside);
  return head;
}

// The four characters of an event tag, when they are printable.
std::string tagText(int64_t tag) {
  // Built from the highest byte down: 0x41424344 gives 'ABCD'. One byte outside 0x20 to 0x7e
  // empties the whole result; the callers print the hexadecimal form beside it.
  std::string chars;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((tag >> shift) & 0xff);
    if (c < 0x20 || c > 0x7e) return "";
    chars += c;
  }
  // A value with bits above the lower 32 is no four-character tag, and neither is a negative one,
  // since the shift keeps the sign.
  return (tag >> 32) == 0 ? "'" + chars + "'" : "";
}

std::string hex(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Names follow the order of the table: bits 17 and 20 together give "shift + command". Bits
// outside the table are ignored, so a value with nothing else set reads "no modifier".
std::string modifiers(uint64_t flags) {
  static const std::pair<uint64_t, const char *> kBits[] = {
      {1ull << 16, "caps lock"}, {1ull << 17, "shift"}, {1ull << 18, "control"}, {1ull << 19, "option"},
      {1ull << 20, "command"}};
  std::string out;
  for (auto [bit, name] : kBits)
    if (flags & bit) out += (out.empty() ? "" : " + ") + std::string(name);
  return out.empty() ? "no modifier" : out;
}

// The name of a numeric code in the desktop's state, or empty.
std::string codeName(const std::string &key, const nlohmann::json &value) {
  // The name depends on the member's key alone, wherever in the state it occurs. Values that are
  // no integers and codes that a table lacks give an empty string, and both callers then show the
  // raw value without a name.
  if (!value.is_number_integer()) return "";
  int64_t v = value.get<int64_t>();
  auto pick = [&](std::initializer_list<std::pair<int64_t, const char *>> names) -> std::string {
    for (auto [code, name] : names)
      if (code == v) return name;
    return "";
  };
  if (key == "activationPolicy") return pick({{0, "regular"}, {1, "accessory"}, {2, "prohibited"}, {-1, "no application yet"}});
  if (key == "sourceStateID")
    return pick({{0, "combined session state"}, {1, "HID system state: the local user"}, {-1, "private or none"}});
  if (key == "button") return pick({{1, "left"}, {2, "right"}, {3, "middle"}});
  if (key == "userData") return v == 0 ? "local input" : "the library's tag " + tagText(v) + " " + hex(v);
  if (key == "flags") return modifiers(static_cast<uint64_t>(v));
  if (key == "keyCode") return pick({{4, "H key"}, {34, "I key"}, {36, "return"}, {48, "tab"}, {53, "escape"}});
  if (key == "sharingType") return pick({{0, "none: left out of capture"}, {1, "read only"}, {2, "read write"}});
  return "";
}

// JSON as the page shows it: indented, short arrays on one line, and each
// numeric code followed by its name as a comment.
void printJson(std::string &out, const nlohmann::json &j, int depth) {
  // The caller has already written the indentation and the key, so an opening bracket continues
  // its line. `pad` indents the members, `closePad` brings the closing bracket back to the
  // caller's level.
  std::string pad(2 * (depth + 1), ' '), closePad(2 * depth, ' ');
  if (j.is_object() && !j.empty()) {
    out += "{\n";
    size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
      out += pad + "\"" + it.key() + "\": ";
      printJson(out, it.value(), depth + 1);
      // The comma goes before the name: behind the slashes it would belong to the comment.
      if (i + 1 < j.size()) out += ",";
      std::string name = codeName(it.key(), it.value());
      if (!name.empty()) out += "  // " + name;
      out += "\n";
    }
    out += closePad + "}";
  } else if (j.is_array() && !j.empty() && (j[0].is_object() || j[0].is_array())) {
    // The first element decides for the whole array: one that starts with an object or an array
    // gets a line per element, while lists of numbers or strings go through dump below and stay on
    // one line.
    out += "[\n";
    for (size_t i = 0; i < j.size(); ++i) {
      out += pad;
      printJson(out, j[i], depth + 1);
      out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += closePad + "]";
  } else {
    out += j.dump();
  }
}

std::string cell(const nlohmann::json &event, const char *key) {
  if (!event.contains(key)) return "";
  const auto &v = event[key];
  std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  std::string name = codeName(key, v);
  return name.empty() ? text : text + " (" + name + ")";
}

// The events the desktop delivered, one row each, but for moves and drags
// that left the pointer where it was (the injector's motion before a press or
// a release), which would make a plain click read as a drag; session.log
// keeps them.
std::string deliveredTable(const nlohmann::json &events) {
  std::string t = "<table class=\"events\"><tr><th>event</th><th>from</th><th>at (points)</th><th>button</th>"
                  "<th>key</th><th>modifiers</th><th>window, target</th><th>more</th></tr>\n";
  int stayed = 0;
  for (const auto &e : events) {
    // An event without a delta compares null with [0, 0] and stays in the table; a reported
    // movement of exactly zero is left out and counted for the note below it.
    if (e.value("delta", nlohmann::json()) == nlohmann::json{0, 0}) {
      ++stayed;
      continue;
    }
    std::string from;
    if (e.contains("userData") && e["userData"].is_number_integer()) {
      int64_t tag = e["userData"].get<int64_t>();
      from = tag == 0 ? "local user" : "technician: tag " + tagText(tag) + " " + hex(tag);
    }
    if (e.contains("sourceStateID")) from += ", source " + cell(e, "sourceStateID");
    std::string at;
    if (e.contains("location") && e["location"].is_array() && e["location"].size() == 2) {
      char text[64];
      std::snprintf(text, sizeof text, "%g, %g", e["location"][0].get<double>(), e["location"][1].get<double>());
      at = text;
    }
    std::string window = e.contains("window") ? e["window"].dump() : "";
    if (e.contains("target")) window += ", " + e["target"].get<std::string>();
    std::string more;
    for (auto it = e.begin(); it != e.end(); ++it) {
      // Members with a column of their own. Other members of an event fall through to the last
      // column, so something new in the desktop's events shows up without a change here.
      static const char *kShown[] = {"type", "userData", "sourceStateID", "location", "button", "keyCode", "flags",
                                     "window", "target"};
      bool shownAlready = false;
      for (const char *k : kShown) shownAlready = shownAlready || it.key() == k;
      if (!shownAlready) more += (more.empty() ? "" : ", ") + it.key() + " " + it.value().dump();
    }
    t += "<tr><td>" + escape(e.value("type", std::string("?"))) + "</td><td>" + escape(from) + "</td><td>" +
         escape(at) + "</td><td>" + escape(cell(e, "button")) + "</td><td>" + escape(cell(e, "keyCode")) +
         "</td><td>" + escape(e.contains("flags") ? cell(e, "flags") : "") + "</td><td>" + escape(window) +
         "</td><td>" + escape(more) + "</td></tr>\n";
  }
  t += "</table>\n";
  if (stayed)
    t += "<p>Not listed: " + std::to_string(stayed) + (stayed == 1 ? " move or drag" : " moves and drags") +
         " that left the pointer where it was (session.log lists every event).</p>\n";
  return t;
}

} // namespace

// Created on first use, which C++ does once even if two threads arrive together, and not deleted,
// so it outlasts static destructors.
Report &Report::shared() {
  static Report *report = new Report;
  return *report;
}

void Report::open(const std::string &folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
  // Mode "w" drops the log of an earlier run in the same folder. If the file cannot be opened,
  // log_ is null and write discards the text, while the records for the page still fill up.
  log_ = std::fopen((folder + "/session.log").c_str(), "w");
}

void Report::close() {
  std::lock_guard lock(mutex_);
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

// Takes no lock: the callers hold mutex_, and locking a std::mutex again on the same thread is
// undefined. The flush after each line keeps the log current if the process dies.
void Report::write(const std::string &text) {
  if (log_) {
    std::fprintf(log_, "%s\n", text.c_str());
    std::fflush(log_);
  }
}

void Report::begin(const std::string &title) {
  auto state = desktopState();
  std::lock_guard lock(mutex_);
  steps_.push_back({});
  steps_.back().title = title;
  steps_.back().ran = true;
  // Calls made for this step before it began wait in early_. They are matched by the exact title
  // and taken out, so a second step of the same title would not show them again.
  for (auto it = early_.begin(); it != early_.end(); ++it)
    if (it->first == title) {
      steps_.back().earlyCalls = std::move(it->second);
      early_.erase(it);
      break;
    }
  inStep_ = true;
  // These totals are what end subtracts: 12 delivered here and 15 at the end mean the last three
  // entries belong to this step.
  logMark_ = total(state, "log", "logTotal");
  deliveredMark_ = total(state, "delivered", "deliveredTotal");
  stateMark_ = state;
  stepStart_ = std::chrono::steady_clock::now();
  write("");
  write("== " + std::to_string(steps_.size()) + " " + title);
}

void Report::takeDesktopDelta(StepRecord &step) {
  // The caller holds mutex_, as write requires, and begin has set the marks.
  auto state = desktopState();
  step.log = since(state, "log", total(state, "log", "logTotal") - logMark_);
  step.delivered = since(state, "delivered", total(state, "delivered", "deliveredTotal") - deliveredMark_);
  for (auto it = state.begin(); it != state.end(); ++it) {
    bool list = false;
    for (const char *name : kStateLists) list = list || it.key() == name;
    if (list) continue;
    // Stores the new value of a member that appeared or differs. The loop runs over the present
    // state, so a member that has disappeared since begin leaves no entry.
    if (!stateMark_.contains(it.key()) || stateMark_[it.key()] != it.value()) step.changes[it.key()] = it.value();
  }
  for (const auto &entry : step.log) write("  desktop log: " + entry.dump());
  for (const auto &entry : step.delivered) write("  delivered: " + entry.dump());
}

void Report::end(bool ok, const std::string &failure) {
  std::lock_guard lock(mutex_);
  // Without an open step there is no record to finish, so a second end changes nothing.
  if (!inStep_) return;
  inStep_ = false;
  auto &step = steps_.back();
  step.ok = ok;
  step.failure = failure;
  // Measured before the desktop is read, so the time for collecting the changes does not count.
  step.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart_).count();
  takeDesktopDelta(step);
  char number[8];
  std::snprintf(number, sizeof number, "%02zu", steps_.size());
  std::string line = std::string(number) + " " + step.title + ": ";
  line += ok ? (step.summary.empty() ? "ok" : step.summary) : "FAILED: " + shortReason(failure);
  if (!ok && shortReason(failure) != failure) line += "\n   " + failure;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  for (const auto &c : step.earlyCalls) write("  called before the loop ran: " + callLine(c));
  for (const auto &c : step.calls) write("  called: " + callLine(c));
  char took[32];
  std::snprintf(took, sizeof took, " (%.2f s)", step.seconds);
  write((ok ? "  ok" : "  FAILED: " + failure) + took);
  // Later failures leave the name alone: runSession prints the first one and takes its exit code
  // from it.
  if (!ok && firstFailure_.empty()) firstFailure_ = step.title;
}

void Report::notRun(const std::string &title) {
  std::lock_guard lock(mutex_);
  // The record keeps `ran` at false but takes a number like the others, so the page lists the
  // planned step in its place.
  steps_.push_back({});
  steps_.back().title = title;
}

void Report::addPicture(Picture picture) {
  std::lock_guard lock(mutex_);
  // Goes to the newest record whether or not its step is still open; a picture from before the
  // first begin is dropped.
  if (!steps_.empty()) steps_.back().pictures.push_back(std::move(picture));
}

void Report::line(const std::string &text) {
  std::lock_guard lock(mutex_);
  write("  " + text);
  if (inStep_) steps_.back().lines.push_back(text);
}

void Report::call(const std::string &text) {
  std::lock_guard lock(mutex_);
  if (inStep_) {
    count(steps_.back().calls, text);
    return;
  }
  if (earlyTitle_.empty()) return;
  for (auto &[title, calls] : early_)
    if (title == earlyTitle_) {
      count(calls, text);
      return;
    }
  early_.push_back({earlyTitle_, {{text, 1}}});
}

void Report::callsFor(const std::string &title) {
  std::lock_guard lock(mutex_);
  // begin looks for exactly this title, so it has to equal the one the step will run under. An
  // empty string ends the assignment, and calls outside a step are then not kept.
  earlyTitle_ = title;
}

void Report::setSummary(const std::string &text) {
  std::lock_guard lock(mutex_);
  if (inStep_) steps_.back().summary = text;
}

std::string Report::picturePrefix() const {
  std::lock_guard lock(mutex_);
  char prefix[32];
  // begin has already appended the record, so the size is the current step's own number, the one
  // the page and the progress line use too.
  std::snprintf(prefix, sizeof prefix, "steps/%02zu-", steps_.size());
  return prefix;
}

void Report::writeIndex(double seconds) const {
  std::lock_guard lock(mutex_);
  std::ofstream html(folder_ + "/index.html");
  html << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Remote-maintenance session</title>\n"
          "<style>body{font:14px sans-serif;margin:24px;background:#f4f5f8;color:#1b1e28}"
          "section,nav{background:#fff;border-radius:8px;padding:12px 16px;margin:16px 0}"
          "h2{font-size:16px;margin:4px 0 8px}h3{font-size:13px;margin:10px 0 4px}"
          ".ok{color:#16803c}.failed{color:#c0262d}.skipped{color:#888}"
          ".pictures{display:flex;gap:12px}figure{margin:0;flex:1}figure img{width:100%;border:1px solid #ccd}"
          "figure p{margin:0;padding:24px 8px;border:1px dashed #ccd;color:#555;font-size:12px}"
          "figcaption{font-size:12px;color:#555}pre{font-size:11px;background:#f0f1f5;padding:6px;overflow-x:auto;"
          "max-height:220px}pre.calls{white-space:pre-wrap}"
          // The contents in two columns; each item keeps its number inside
          // its own column (a list's markers would stand in the gap, where
          // the first column's long lines run) and wraps anywhere it must.
          ".toc ol{columns:2;column-gap:32px;margin:4px 0;padding:0;list-style:none}"
          ".toc li{margin:2px 0;padding-left:2.2em;text-indent:-2.2em;break-inside:avoid;overflow-wrap:anywhere}"
          ".toc .n{display:inline-block;width:2.2em;text-indent:0;text-align:right;padding-right:0.4em;"
          "box-sizing:border-box}"
          "dl{margin:4px 0}dt{font-weight:bold;margin-top:6px}dd{margin-left:16px}"
          ".failure pre{background:#fbeaea;white-space:pre-wrap;word-break:break-all}table.events{border-collapse:collapse;font-size:11px}"
          ".events td,.events th{border:1px solid #dde;padding:2px 6px;text-align:left}"
          "</style></head><body>\n";
  size_t ok = 0, failedSteps = 0, notRun = 0;
  // `ran` is asked first because a step that did not run also has `ok` at false and would count as
  // failed. The conditional yields the counter itself, which is then incremented.
  for (const auto &step : steps_) (!step.ran ? notRun : step.ok ? ok : failedSteps)++;
  html << "<h1>Remote-maintenance session</h1>\n<p>"
       << (firstFailure_.empty() ? "Every step did what it should" : "Failed at step: " + escape(firstFailure_))
       << ". " << steps_.size() << " steps";
  if (failedSteps + notRun > 0)
    html << " (" << ok << " ok, " << failedSteps << " failed, " << notRun << " not run)";
  html << ", " << static_cast<int>(seconds * 10) / 10.0 << " s.</p>\n";

  html << "<nav class=\"toc\"><h2>Steps</h2><ol>\n";
  for (size_t i = 0; i < steps_.size(); ++i) {
    const auto &step = steps_[i];
    const char *cls = !step.ran ? "skipped" : step.ok ? "ok" : "failed";
    html << "<li><span class=\"n\">" << i + 1 << ".</span><a href=\"#step-" << i + 1 << "\">" << escape(step.title) << "</a> <span class=\"" << cls << "\">"
         << (!step.ran ? "not run" : step.ok ? "ok" : "FAILED: " + escape(shortReason(step.failure)))
         << "</span></li>\n";
  }
  html << "</ol></nav>\n";

  html << "<section class=\"legend\" id=\"legend\"><h2>How to read this page</h2><dl>\n"
          "<dt>Two roles</dt><dd>The <b>local user</b> is the person at the machine: the local views show what their "
          "screens show. The <b>technician</b> works from afar: they see only the frames the host captures with "
          "<code>vt_capture_frame</code>, and their pointer and keys arrive through <code>vt_input_mouse</code> and "
          "<code>vt_input_key</code>.</dd>\n"
          "<dt>The three pictures of a step</dt><dd>First column: display 1 as the local user sees it (the main "
          "display, 1440 × 900 points at 2x). Second column: display 2 as the local user sees it (1280 × 800 points "
          "at 1x, to the right of display 1). Third column: the technician's latest captured frame of the display "
          "being captured, or why there is none. Click a picture for its full size.</dd>\n"
          "<dt>What the pictures show</dt><dd>The red, green and orange rectangles are windows of other "
          "applications, which the person at the machine and the technician click. The teal and purple backgrounds "
          "are the two desktop pictures, the flat dark one is the library's own. The dark window with the ID and "
          "password is the library's panel; the consent dialog, the banner and the blanking notice are the "
          "library's too.</dd>\n"
          "<dt>Exports called</dt><dd>Each export of <code>libVtNative.so</code> the step called, with its "
          "arguments (… for buffers, out-parameters and callbacks; each code followed by its name in the header: "
          "<code>VT_KEY_I</code>, <code>VT_FLAG_SHIFT</code>, <code>VT_STATUS_RED</code>, down or up, …) and, "
          "after →, its result with the result's name; ×N when the same call gave the same result N times (frames are polled).</dd>\n"
          "<dt>Delivered by the desktop</dt><dd>The events the desktop delivered to windows during the step, in "
          "order: the technician's carry the library's tag, the local user's carry none.</dd>\n"
          "<dt>Desktop state that changed</dt><dd>The members of the desktop's state (<code>vtos_state_json</code>) "
          "whose value differs from the step's start; numeric codes are followed by their names after //.</dd>\n"
          "</dl></section>\n";

  for (size_t i = 0; i < steps_.size(); ++i) {
    const auto &step = steps_[i];
    const char *cls = !step.ran ? "skipped" : step.ok ? "ok" : "failed";
    html << "<section id=\"step-" << i + 1 << "\"><h2>" << i + 1 << ". " << escape(step.title) << " <span class=\""
         << cls << "\">" << (!step.ran ? "not run" : step.ok ? "ok" : "FAILED: " + escape(shortReason(step.failure)))
         << "</span></h2>\n";
    if (step.ok && !step.summary.empty()) html << "<p>" << escape(step.summary) << "</p>\n";
    if (step.ran && !step.ok)
      html << "<div class=\"failure\"><h3>Why it failed</h3><pre>" << escape(step.failure) << "</pre></div>\n";
    auto block = [&](const char *caption, const std::string &text) {
      if (!text.empty()) html << "<h3>" << caption << "</h3><pre>" << escape(text) << "</pre>\n";
    };
    std::string calls;
    for (const auto &c : step.earlyCalls) calls += callLine(c) + "   (on the main thread, before the loop ran)\n";
    for (const auto &c : step.calls) calls += callLine(c) + "\n";
    if (!calls.empty()) html << "<h3>Exports called</h3><pre class=\"calls\">" << escape(calls) << "</pre>\n";
    if (step.ran && calls.empty()) html << "<h3>Exports called</h3><p>none: the step only watches the desktop</p>\n";
    if (!step.pictures.empty()) {
      html << "<div class=\"pictures\">";
      for (const auto &p : step.pictures) {
        html << "<figure>";
        // An empty file name is what marks a missing picture; `missing` can hold a text even when
        // there is a file, and is ignored then.
        if (!p.file.empty())
          html << "<a href=\"" << escape(p.file) << "\"><img src=\"" << escape(p.file) << "\" alt=\""
               << escape(p.caption) << "\"></a>";
        else
          html << "<p>" << escape(p.missing) << "</p>";
        html << "<figcaption>" << escape(p.caption) << "</figcaption></figure>";
      }
      html << "</div>\n";
    }
    std::string lines;
    for (const auto &l : step.lines) lines += l + "\n";
    block("Session log", lines);
    std::string log;
    for (const auto &l : step.log) log += (l.is_string() ? l.get<std::string>() : l.dump()) + "\n";
    block("Desktop log", log);
    if (!step.delivered.empty())
      html << "<h3>Delivered by the desktop</h3>\n" << deliveredTable(step.delivered);
    if (!step.changes.empty()) {
      std::string state;
      printJson(state, step.changes, 0);
      block("Desktop state that changed", state);
    }
    html << "</section>\n";
  }
  html << "</body></html>\n";
}

void fail(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string why = format(fmt, args);
  va_end(args);
  throw StepFailed{why};
}

void check(bool ok, const char *fmt, ...) {
  // The text is formatted on failure only, but the caller evaluates its arguments either way, so
  // an argument that reads the desktop does so on success too.
  if (ok) return;
  va_list args;
  va_start(args, fmt);
  std::string why = format(fmt, args);
  va_end(args);
  throw StepFailed{why};
}

void note(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  Report::shared().line(text);
}

void summary(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  Report::shared().line(text);
  Report::shared().setSummary(text);
}

} // namespace demo
