// A fresh folder of the test's own, so that runs of the same test in other
// builds or processes on this machine never share a file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vt::test {

// Made with mkdtemp; removed with everything in it at the end of the scope.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-test-XXXXXX").string();
    const char *made = mkdtemp(pattern.data());
    path_ = made ? made : "/nonexistent";
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  std::string write(const std::string &name, const std::string &contents) const {
    std::ofstream(file(name), std::ios::binary) << contents;
    return file(name);
  }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

} // namespace vt::test
