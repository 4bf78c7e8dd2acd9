// How many times the worker of a serial queue with this label ended after
// its idle time, so that a test can tell when a queue holds no thread.
#pragma once

#include <cstdint>
#include <string>

namespace headless {

int64_t endedWorkers(const std::string &label);

} // namespace headless
