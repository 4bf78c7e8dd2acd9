// The general pasteboard, kept in memory. Writes obey the fault
// "pasteboard.refuse"; programmatic reads of its text follow the
// configuration's "pasteboardAccess" and the fault "pasteboard.alertDenied".
// The change count follows ownership: a clear moves it by one, a write does
// not.
#include "os/pasteboard.h"

#include <algorithm>
#include <mutex>

#include "pasteboard/pasteboardtext.h"

#include "app/utf8.h"
#include "config/configuration.h"
#include "session/permissions.h"
#include "config/faults.h"

namespace os {

// The items and the change count share one mutex, so a reader sees them in step. There is at most
// one item for a type.
struct Pasteboard::Impl {
  struct Item {
    std::string type;
    std::vector<uint8_t> bytes;
  };
  mutable std::mutex mutex;
  int64_t changeCount = 0;
  std::vector<Item> items;

  // A refused write returns before it touches the items, so what was held stays.
  bool write(Item item) {
    if (headless::Faults::shared().get("pasteboard.refuse").on) return false;
    std::lock_guard lock(mutex);
    // A type written again replaces what it held.
    std::erase_if(items, [&](const Item &held) { return held.type == item.type; });
    // The new item goes to the end, so writing "a", "b" and then "a" again leaves the order b, a.
    items.push_back(std::move(item));
    return true;
  }

  // Answers for the plain string type alone, even if another type holds text. The result is a copy
  // made under the lock, so later writes do not change it.
  std::optional<std::string> text(const std::string &type) const {
    if (type != Pasteboard::typeString) return std::nullopt;
    std::lock_guard lock(mutex);
    for (const auto &item : items)
      if (item.type == type) return std::string(item.bytes.begin(), item.bytes.end());
    return std::nullopt;
  }
};

Pasteboard::Pasteboard() : impl_(std::make_unique<Impl>()) {}
Pasteboard::~Pasteboard() = default;

namespace {
// Gives pasteboardText() a way to the items that does not pass through readString() and its access
// check.
const Pasteboard::Impl *generalImpl = nullptr; // set once with the general pasteboard
}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
  static auto *general = [] {
    auto *made = new std::shared_ptr<Pasteboard>(std::make_shared<Pasteboard>()); // never destroyed
    generalImpl = (*made)->impl_.get();
    return made;
  }();
  return *general;
}

int64_t Pasteboard::changeCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->changeCount;
}

// Emptying and counting happen under one lock, so no other thread can see the items gone with the
// old count.
int64_t Pasteboard::clearContents() {
  std::lock_guard lock(impl_->mutex);
  impl_->items.clear();
  return ++impl_->changeCount;
}

// The text passes through checkedUTF8() before it is stored; setData() stores its bytes as given.
bool Pasteboard::setString(const std::string &text, const std::string &type) {
  if (type != typeString) return false;
  std::string wellFormed = headless::checkedUTF8(text);
  return impl_->write({type, std::vector<uint8_t>(wellFormed.begin(), wellFormed.end())});
}

bool Pasteboard::setData(std::vector<uint8_t> bytes, const std::string &type) {
  if (type.empty()) return false;
  return impl_->write({type, std::move(bytes)});
}

// Denied and empty both come back as nullopt; readString() tells them apart.
std::optional<std::string> Pasteboard::stringForType(const std::string &type) const {
  auto read = readString(type);
  if (read.status != StringRead::Status::Text) return std::nullopt;
  return std::move(read.text);
}

Pasteboard::AccessBehavior Pasteboard::accessBehavior() const {
  switch (headless::Configuration::shared().config().pasteboardAccess) {
  case headless::PasteboardAccess::Ask: return AccessBehavior::Ask;
  case headless::PasteboardAccess::Deny: return AccessBehavior::AlwaysDeny;
  case headless::PasteboardAccess::Allow: break;
  }
  return AccessBehavior::AlwaysAllow;
}

// Asking, each programmatic read shows the person an alert (a prompt
// "pasteboard"), which the fault "pasteboard.alertDenied" answers no.
Pasteboard::StringRead Pasteboard::readString(const std::string &type) const {
  switch (accessBehavior()) {
  case AccessBehavior::AlwaysDeny: return {StringRead::Status::Denied, {}};
  case AccessBehavior::Ask:
  case AccessBehavior::Default:
    // Recorded before the fault is looked at and before the text is looked up, so a denied read
    // and a read that finds nothing leave a prompt too.
    headless::Prompts::shared().record("pasteboard");
    if (headless::Faults::shared().get("pasteboard.alertDenied").on) return {StringRead::Status::Denied, {}};
    break;
  case AccessBehavior::AlwaysAllow: break;
  }
  auto text = impl_->text(type);
  if (!text) return {StringRead::Status::Empty, {}};
  return {StringRead::Status::Text, std::move(*text)};
}

// The result follows the order of `wanted`, not that of the items. No content is returned, and
// neither the access behaviour nor a prompt is involved.
std::vector<std::string> Pasteboard::detectTypes(const std::vector<std::string> &wanted) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  for (const auto &type : wanted)
    if (std::any_of(impl_->items.begin(), impl_->items.end(), [&](const Impl::Item &i) { return i.type == type; }))
      out.push_back(type);
  return out;
}

std::vector<std::string> Pasteboard::types() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  for (const auto &item : impl_->items) out.push_back(item.type);
  return out;
}

} // namespace os

// The first call is needed for its effect: it sets `generalImpl`, which is null until the general
// pasteboard has been made.
std::optional<std::string> headless::pasteboardText() {
  os::Pasteboard::generalPasteboard();
  return os::generalImpl->text(os::Pasteboard::typeString);
}
