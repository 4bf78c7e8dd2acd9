// How many shareable-content requests the capture framework has had, and how
// many it answered (counted once the handler has returned).
#pragma once

#include <cstdint>

namespace headless {

void countContentRequest();
void countContentAnswer();
int64_t contentRequests();
int64_t contentAnswers();

} // namespace headless
