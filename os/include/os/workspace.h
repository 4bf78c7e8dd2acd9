// The workspace: opening URLs and each screen's desktop picture.
#pragma once

#include <memory>
#include <optional>
#include <string>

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

  // Opens `url` with the application that handles its scheme; the desktop
  // records it (vtos_state_json "openedURLs"). True when it was handed on.
  bool openURL(const URL &url);

  Workspace() = default;
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;
};

} // namespace os
