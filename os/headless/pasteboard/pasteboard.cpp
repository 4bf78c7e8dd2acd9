// The general pasteboard, kept in memory. Writes obey the fault
// "pasteboard.refuse".
#include "os/pasteboard.h"

#include "app/utf8.h"
#include "config/faults.h"

namespace os {

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
  static auto *general = new std::shared_ptr<Pasteboard>(std::make_shared<Pasteboard>()); // never destroyed
  return *general;
}

int64_t Pasteboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

int64_t Pasteboard::clearContents() {
  std::lock_guard lock(mutex_);
  items_.clear();
  return ++changeCount_;
}

bool Pasteboard::setString(const std::string &text, const std::string &type) {
  if (type != typeString) return false;
  std::string wellFormed = headless::checkedUTF8(text);
  return write({type, std::vector<uint8_t>(wellFormed.begin(), wellFormed.end())});
}

bool Pasteboard::setData(std::vector<uint8_t> bytes, const std::string &type) {
  if (type.empty()) return false;
  return write({type, std::move(bytes)});
}

bool Pasteboard::write(Item item) {
  if (headless::Faults::shared().get("pasteboard.refuse").on) return false;
  std::lock_guard lock(mutex_);
  // A type written again replaces what it held.
  std::erase_if(items_, [&](const Item &held) { return held.type == item.type; });
  items_.push_back(std::move(item));
  ++changeCount_;
  return true;
}

std::optional<std::string> Pasteboard::stringForType(const std::string &type) const {
  if (type != typeString) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto &item : items_)
    if (item.type == type) return std::string(item.bytes.begin(), item.bytes.end());
  return std::nullopt;
}

std::vector<std::string> Pasteboard::types() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto &item : items_) out.push_back(item.type);
  return out;
}

} // namespace os
