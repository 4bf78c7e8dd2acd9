// The main bundle: its resources are the folder the desktop's configuration
// names ("bundle"), else the folder "Resources" beside the executable. The
// folder is looked up on every call, so a change of the configuration takes
// effect at once.
#include "os/bundle.h"

#include <filesystem>
#include <system_error>

#include "config/configuration.h"

namespace os {

std::shared_ptr<Bundle> Bundle::mainBundle() {
  static auto *bundle = new std::shared_ptr<Bundle>(std::make_shared<Bundle>());
  return *bundle;
}

std::string Bundle::resourcePath() const {
  std::string configured = headless::Configuration::shared().config().bundle;
  if (!configured.empty()) return configured;
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "Resources";
  return (exe.parent_path() / "Resources").string();
}

std::optional<std::string> Bundle::pathForResource(const std::string &name, const std::string &type) const {
  if (name.empty()) return std::nullopt;
  std::filesystem::path path = std::filesystem::path(resourcePath()) / (type.empty() ? name : name + "." + type);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path.string();
}

} // namespace os
