// A temporary HOME with flat pictures and the support folder, for the
// wallpaper tests, and what the desktop shows of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vt::test {

class TempHome {
public:
  TempHome();
  ~TempHome();

  std::filesystem::path home, pictures;
  std::string support() const;     // the library's support folder
  std::string solid() const;       // the solid picture's path there
  std::string restoreFile() const; // the restore file's path there

  // A flat 16 x 16 PNG in `pictures`.
  std::string picture(const std::string &name, uint8_t r, uint8_t g, uint8_t b) const;
};

// The picture path each screen shows ("" for none), by display id.
std::map<uint32_t, std::string> shownPictures();
// The restore file parsed; null when there is none.
nlohmann::json restoreRecords(const TempHome &home);
void writeText(const std::string &path, const std::string &text);
std::string readText(const std::string &path);

} // namespace vt::test
