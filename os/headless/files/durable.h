// The desktop's own files (what it keeps across processes) are written
// atomically and are not subject to the faults of library writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace headless {

bool writeDurably(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace headless
