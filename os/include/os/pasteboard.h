// The general pasteboard: what was last copied, by type, with a change count.
//
// Threads:    any thread.
// Failures:   writes answer false when the pasteboard refused them; a read of
//             a type it does not hold answers nothing; readString tells a
//             read the system denied from an empty pasteboard.
// Ownership:  shared_ptr: the general pasteboard lives until the process
//             ends; texts and bytes are copied in and out.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace os {

class Pasteboard {
public:
  static inline const std::string typeString = "public.utf8-plain-text"; // plain text
  static inline const std::string typePNG = "public.png";                // an image

  // The one pasteboard every application shares.
  static std::shared_ptr<Pasteboard> generalPasteboard();

  // Changes whenever the pasteboard changes owner (every clearContents, by
  // any application); a write alone does not move it. Compare it with a
  // value read earlier, never count on its steps.
  int64_t changeCount() const;
  // Empties the pasteboard; returns the new change count.
  int64_t clearContents();
  // Adds `text` as the plain-text type (the only type a string is written
  // as); false when the pasteboard refused the write or `type` is another.
  // Ill-formed UTF-8 in `text` is stored with U+FFFD in its place.
  bool setString(const std::string &text, const std::string &type);
  // Adds `bytes` as data of `type`; false when the pasteboard refused it.
  bool setData(std::vector<uint8_t> bytes, const std::string &type);
  // The text of the plain-text type, or nothing when the pasteboard has none
  // or the read was denied (as readString).
  std::optional<std::string> stringForType(const std::string &type) const;
  // The types the pasteboard holds, in the order they were written.
  std::vector<std::string> types() const;

  // How the system treats a programmatic read of the pasteboard's contents.
  enum class AccessBehavior : int32_t { Default = 0, Ask = 1, AlwaysAllow = 2, AlwaysDeny = 3 };
  AccessBehavior accessBehavior() const;

  // A read that tells text, no text and a refused read apart.
  struct StringRead {
    enum class Status : int32_t { Text = 0, Empty = 1, Denied = 2 };
    Status status = Status::Empty;
    std::string text; // with Text
  };
  // Reads the plain-text type; may ask the person at the machine first, as
  // accessBehavior says.
  StringRead readString(const std::string &type) const;
  // Which of `types` the pasteboard holds, without reading their contents:
  // never asks the person.
  std::vector<std::string> detectTypes(const std::vector<std::string> &types) const;

  Pasteboard();
  ~Pasteboard();
  Pasteboard(const Pasteboard &) = delete;
  Pasteboard &operator=(const Pasteboard &) = delete;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace os

#pragma GCC visibility pop
