// The general pasteboard's plain text as the control API shows it: read
// without asking anyone, whatever the pasteboard's access behaviour.
#pragma once

#include <optional>
#include <string>

namespace headless {

std::optional<std::string> pasteboardText();

} // namespace headless
