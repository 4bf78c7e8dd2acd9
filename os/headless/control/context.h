// The desktop context's members of vtos_state_json: the pasteboard, the
// opened URLs and the screens' desktop pictures.
#pragma once

#include <nlohmann/json.hpp>

namespace headless::control {

nlohmann::json contextState();

} // namespace headless::control
