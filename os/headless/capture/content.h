// How many shareable-content requests the capture framework has had.
#pragma once

#include <cstdint>

namespace headless {

void countContentRequest();
int64_t contentRequests();

} // namespace headless
