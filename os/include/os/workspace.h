// The workspace: opening URLs and each screen's desktop picture.
//
// Threads:    openURL and URL on any thread; desktop pictures on the main
//             thread.
// Failures:   openURL and setDesktopImageURL answer false, the latter with
//             the reason in *error when error is not null; a URL that cannot
//             be made is an empty answer (std::nullopt).
// Ownership:  shared_ptr: the shared workspace lives until the process ends;
//             URLs are values; *error is written during the call only.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/screen.h"

#pragma GCC visibility push(default)

namespace os {

// An absolute URL: a scheme, ':' and the rest.
class URL {
public:
  // The URL the text spells, or nothing when it is not one: the scheme
  // starts with a letter followed by letters, digits, '+', '-' or '.', and
  // the text holds no space, control character or non-ASCII byte.
  static std::optional<URL> withString(const std::string &text);
  // A "file://" URL of an absolute path, percent-escaping what needs it.
  static URL fileURLWithPath(const std::string &path);

  const std::string &absoluteString() const { return text_; }
  std::string scheme() const;
  bool isFileURL() const;
  // The file-system path of a file URL, escapes decoded; empty for others.
  std::string path() const;
  // The path's last component ("" for none).
  std::string lastPathComponent() const;

  bool operator==(const URL &) const = default;

private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class Workspace {
public:
  static std::shared_ptr<Workspace> sharedWorkspace();

  // Opens `url` with the application that handles its scheme. True when it
  // was handed on.
  bool openURL(const URL &url);

  // Options of a desktop picture (how it is scaled, clipped, the colour
  // around it), by name; empty for the system's defaults.
  using DesktopImageOptions = std::map<std::string, std::string>;
  // The file URL of the screen's desktop picture; nothing when it has none.
  std::optional<URL> desktopImageURL(const Screen &screen) const;
  // The options the screen's desktop picture is drawn with.
  DesktopImageOptions desktopImageOptions(const Screen &screen) const;
  // Shows the picture in the file `url` names on `screen`. False, with the
  // reason in *error, when the URL is not a file URL, the file is missing or
  // not a readable picture, or the screen is no longer attached; the screen
  // keeps its picture then.
  bool setDesktopImageURL(const URL &url, const Screen &screen, const DesktopImageOptions &options,
                          std::string *error = nullptr);

  Workspace() = default;
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;
};

} // namespace os

#pragma GCC visibility pop
