#include "notices/ConsentController.h"

#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "frame/Post.h"
#include "frame/Text.h"
#include "os/application.h"
#include "os/controls.h"

namespace vt {

namespace {

const char *const kHeadlineTail = " möchte sich auf diesen Mac aufschalten";

// The name's user-perceived characters, each as UTF-8 (code points when ICU
// has no break iterator).
std::vector<std::string> characters(const std::string &text) {
  auto unicode = icu::UnicodeString::fromUTF8(text);
  auto it = characterBreaks();
  std::vector<std::string> out;
  auto add = [&](int32_t start, int32_t end) {
    std::string piece;
    unicode.tempSubStringBetween(start, end).toUTF8String(piece);
    out.push_back(std::move(piece));
  };
  if (!it) {
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) add(i, unicode.moveIndex32(i, 1));
    return out;
  }
  it->setText(unicode);
  for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    add(start, end);
  return out;
}

// Sets the headline to the name and the question, the name shortened with
// "…" (by whole characters, as few as need go) so that the question always
// shows whole on the label's one line.
void setHeadline(os::TextField &label, const std::string &name) {
  const double room = label.textRect().width();
  auto fits = [&](const std::string &text) {
    label.setStringValue(text);
    return label.attributedStringValue().boundingSize({0, 0}).width <= room;
  };
  if (fits(name + kHeadlineTail)) return;
  auto chars = characters(name);
  auto shortened = [&](size_t kept) {
    std::string text;
    for (size_t i = 0; i < kept; ++i) text += chars[i];
    return text + "…" + kHeadlineTail;
  };
  // The most characters that fit: `low` fits (or is 0), `high` does not.
  size_t low = 0, high = chars.size();
  while (high - low > 1) {
    size_t mid = low + (high - low) / 2;
    (fits(shortened(mid)) ? low : high) = mid;
  }
  label.setStringValue(shortened(low));
}

} // namespace

int32_t ConsentController::ask(const std::string &name, int32_t seconds) {
  if (os::dispatch::isMainThread()) return refused;
  auto controller = std::make_shared<ConsentController>();
  auto deadline = os::dispatch::after(static_cast<double>(seconds) + 2.0);
  postToMain([controller, name, seconds] { controller->build(name, seconds); });
  // A deadline that has already passed is a refusal, even when the dialog's
  // own (then negative) timer got in first.
  if (os::dispatch::Clock::now() >= deadline || !controller->sema.wait(deadline)) {
    // Posted after the build, so it closes the dialog even if the main
    // thread has not built it yet; the call does not wait for it.
    postToMain([controller] { controller->finish(refused); });
    return refused;
  }
  return controller->outcome == pending ? refused : controller->outcome;
}

void ConsentController::build(const std::string &name, int32_t seconds) {
  auto dialog = os::Window::create({0, 0, 520, 220}, os::WindowStyle::Titled, os::BackingStore::Buffered, false);
  dialog->setTitle("Veltrane — Fernwartung");
  dialog->setReleasedWhenClosed(false);
  dialog->center();
  dialog->setLevel(os::WindowLevel::ModalPanel);
  auto content = dialog->contentView();

  auto headline = os::TextField::labelWithString(name + kHeadlineTail);
  headline->setFont(os::gfx::Font::boldSystem(15));
  headline->setFrame({24, 150, 472, 24});
  setHeadline(*headline, name);
  content->addSubview(headline);

  auto body = os::TextField::wrappingLabelWithString(
      "Erlauben Sie die Fernwartung? Ohne Ihre Antwort wird der Zugriff nach Ablauf der Frist automatisch abgelehnt.");
  body->setFrame({24, 84, 472, 56});
  content->addSubview(body);

  // The buttons hold the controller weakly, as a target is held.
  std::weak_ptr<ConsentController> self = weak_from_this();
  auto allowButton = os::Button::buttonWithTitle("Zulassen", [self](os::Control &) {
    if (auto c = self.lock()) c->allow();
  });
  allowButton->setFrame({280, 24, 100, 32});
  allowButton->setBezelStyle(os::BezelStyle::Rounded);
  content->addSubview(allowButton);

  auto denyButton = os::Button::buttonWithTitle("Ablehnen", [self](os::Control &) {
    if (auto c = self.lock()) c->deny();
  });
  denyButton->setFrame({388, 24, 100, 32});
  denyButton->setBezelStyle(os::BezelStyle::Rounded);
  denyButton->setKeyEquivalent("\x1b");
  content->addSubview(denyButton);

  window = dialog;
  // The timer's block keeps the controller alive until it fires or is
  // invalidated.
  timer = os::Timer::scheduled(static_cast<double>(seconds), false,
                               [controller = shared_from_this()](os::Timer &) { controller->finish(unanswered); });

  // Activation is a request the system may decline: the dialog is then
  // ordered in front all the same, so that the person sees it and can
  // answer with a click (which activates the application).
  auto app = os::Application::existing();
  bool active = app && app->activate();
  dialog->makeKeyAndOrderFront();
  if (!active) dialog->orderFrontRegardless();
}

void ConsentController::finish(int32_t result) {
  if (outcome != pending) return;
  outcome = result;
  if (timer) {
    timer->invalidate();
    timer.reset();
  }
  if (window) {
    window->close();
    window.reset();
  }
  sema.signal();
}

} // namespace vt
