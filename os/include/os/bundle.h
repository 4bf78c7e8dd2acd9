// The main bundle: where the application's resources live.
//
// Threads:    any thread.
// Failures:   a missing resource is an empty answer (std::nullopt).
// Ownership:  shared_ptr: the main bundle lives until the process ends; paths
//             are copies.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <memory>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace os {

class Bundle {
public:
  // The running application's bundle.
  static std::shared_ptr<Bundle> mainBundle();

  // The folder of the bundle's resources.
  std::string resourcePath() const;
  // The file "<resources>/<name>.<type>" (just "<name>" for an empty type),
  // or nothing when there is no such file.
  std::optional<std::string> pathForResource(const std::string &name, const std::string &type) const;
};

} // namespace os

#pragma GCC visibility pop
