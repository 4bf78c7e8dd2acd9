#include "report.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "desktop.h"

namespace demo {

namespace {

std::string format(const char *fmt, va_list args) {
  char buffer[2048];
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  return buffer;
}

// A list the desktop keeps bounded, with its running total when it has one.
int64_t total(const nlohmann::json &state, const char *list, const char *totalName) {
  if (state.contains(totalName) && state[totalName].is_number_integer()) return state[totalName].get<int64_t>();
  return state.contains(list) && state[list].is_array() ? static_cast<int64_t>(state[list].size()) : 0;
}

// The entries added to `list` since the total was `mark`.
nlohmann::json since(const nlohmann::json &state, const char *list, int64_t added) {
  nlohmann::json out = nlohmann::json::array();
  if (!state.contains(list) || !state[list].is_array() || added <= 0) return out;
  const auto &all = state[list];
  size_t n = std::min<size_t>(all.size(), static_cast<size_t>(added));
  for (size_t i = all.size() - n; i < all.size(); ++i) out.push_back(all[i]);
  return out;
}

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

const char *kStateLists[] = {"log", "delivered", "logTotal", "deliveredTotal"};

} // namespace

Report &Report::shared() {
  static Report *report = new Report;
  return *report;
}

void Report::open(const std::string &folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
  log_ = std::fopen((folder + "/session.log").c_str(), "w");
}

void Report::close() {
  std::lock_guard lock(mutex_);
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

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
  inStep_ = true;
  logMark_ = total(state, "log", "logTotal");
  deliveredMark_ = total(state, "delivered", "deliveredTotal");
  stateMark_ = state;
  stepStart_ = std::chrono::steady_clock::now();
  write("");
  write("== " + std::to_string(steps_.size()) + " " + title);
}

void Report::takeDesktopDelta(StepRecord &step) {
  auto state = desktopState();
  step.log = since(state, "log", total(state, "log", "logTotal") - logMark_);
  step.delivered = since(state, "delivered", total(state, "delivered", "deliveredTotal") - deliveredMark_);
  for (auto it = state.begin(); it != state.end(); ++it) {
    bool list = false;
    for (const char *name : kStateLists) list = list || it.key() == name;
    if (list) continue;
    if (!stateMark_.contains(it.key()) || stateMark_[it.key()] != it.value()) step.changes[it.key()] = it.value();
  }
  for (const auto &entry : step.log) write("  desktop log: " + entry.dump());
  for (const auto &entry : step.delivered) write("  delivered: " + entry.dump());
}

void Report::end(bool ok, const std::string &failure) {
  std::lock_guard lock(mutex_);
  if (!inStep_) return;
  inStep_ = false;
  auto &step = steps_.back();
  step.ok = ok;
  step.failure = failure;
  step.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart_).count();
  takeDesktopDelta(step);
  char number[8];
  std::snprintf(number, sizeof number, "%02zu", steps_.size());
  std::string line = std::string(number) + " " + step.title + ": ";
  line += ok ? (step.summary.empty() ? "ok" : step.summary) : "FAILED: " + failure;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  char took[32];
  std::snprintf(took, sizeof took, " (%.2f s)", step.seconds);
  write((ok ? "  ok" : "  FAILED: " + failure) + took);
  if (!ok && firstFailure_.empty()) firstFailure_ = step.title;
}

void Report::notRun(const std::string &title) {
  std::lock_guard lock(mutex_);
  steps_.push_back({});
  steps_.back().title = title;
}

void Report::addPicture(Picture picture) {
  std::lock_guard lock(mutex_);
  if (!steps_.empty()) steps_.back().pictures.push_back(std::move(picture));
}

void Report::line(const std::string &text) {
  std::lock_guard lock(mutex_);
  write("  " + text);
  if (inStep_) steps_.back().lines.push_back(text);
}

void Report::setSummary(const std::string &text) {
  std::lock_guard lock(mutex_);
  if (inStep_) steps_.back().summary = text;
}

std::string Report::picturePrefix() const {
  std::lock_guard lock(mutex_);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "steps/%02zu-", steps_.size());
  return prefix;
}

void Report::writeIndex(double seconds) const {
  std::lock_guard lock(mutex_);
  std::ofstream html(folder_ + "/index.html");
  html << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Remote-maintenance session</title>\n"
          "<style>body{font:14px sans-serif;margin:24px;background:#f4f5f8;color:#1b1e28}"
          "section{background:#fff;border-radius:8px;padding:12px 16px;margin:16px 0}"
          "h2{font-size:16px;margin:4px 0 8px}.ok{color:#16803c}.failed{color:#c0262d}.skipped{color:#888}"
          ".pictures{display:flex;gap:12px}figure{margin:0;flex:1}figure img{width:100%;border:1px solid #ccd}"
          "figcaption{font-size:12px;color:#555}pre{font-size:11px;background:#f0f1f5;padding:6px;overflow-x:auto;"
          "max-height:220px}</style></head><body>\n";
  html << "<h1>Remote-maintenance session</h1>\n<p>"
       << (firstFailure_.empty() ? "Every step did what it should" : "Failed at step: " + escape(firstFailure_))
       << ". " << steps_.size() << " steps, " << static_cast<int>(seconds * 10) / 10.0
       << " s. Left: what the person at the machine sees; right: the technician's captured frame.</p>\n";
  for (size_t i = 0; i < steps_.size(); ++i) {
    const auto &step = steps_[i];
    const char *cls = !step.ran ? "skipped" : step.ok ? "ok" : "failed";
    html << "<section><h2>" << i + 1 << ". " << escape(step.title) << " <span class=\"" << cls << "\">"
         << (!step.ran ? "not run" : step.ok ? "ok" : "FAILED: " + escape(step.failure)) << "</span></h2>\n";
    if (step.ok && !step.summary.empty()) html << "<p>" << escape(step.summary) << "</p>\n";
    if (!step.pictures.empty()) {
      html << "<div class=\"pictures\">";
      for (const auto &p : step.pictures) {
        html << "<figure>";
        if (!p.file.empty())
          html << "<a href=\"" << escape(p.file) << "\"><img src=\"" << escape(p.file) << "\" alt=\"\"></a>";
        else
          html << "<p>(" << escape(p.missing) << ")</p>";
        html << "<figcaption>" << escape(p.caption) << "</figcaption></figure>";
      }
      html << "</div>\n";
    }
    auto block = [&](const char *caption, const std::string &text) {
      if (!text.empty()) html << "<h3>" << caption << "</h3><pre>" << escape(text) << "</pre>\n";
    };
    std::string lines;
    for (const auto &l : step.lines) lines += l + "\n";
    block("Session log", lines);
    std::string log;
    for (const auto &l : step.log) log += (l.is_string() ? l.get<std::string>() : l.dump()) + "\n";
    block("Desktop log", log);
    std::string delivered;
    for (const auto &d : step.delivered) delivered += d.dump() + "\n";
    block("Delivered by the desktop", delivered);
    if (!step.changes.empty()) block("Desktop state that changed", step.changes.dump(1));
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
