// Files over POSIX calls. Writes obey the faults that end the process at a
// step of a write ("files.killBeforeWrite", "files.killMidWrite",
// "files.killAfterWrite"), as a power loss there would.
#include "os/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/crashpoint.h"
#include "files/durable.h"

namespace headless {

namespace {

bool writeAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the bytes to an open file, in two halves so that a fault can stop
// the process between them.
bool writeHalves(int fd, const std::vector<uint8_t> &bytes, bool faults) {
  size_t half = bytes.size() / 2;
  if (!writeAll(fd, bytes.data(), half)) return false;
  if (faults) {
    ::fsync(fd); // the first half on disk, as a crash would find it
    crashPoint("files.killMidWrite");
  }
  return writeAll(fd, bytes.data() + half, bytes.size() - half);
}

bool syncFolder(const std::filesystem::path &folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool writeWhole(const std::string &path, const std::vector<uint8_t> &bytes, os::files::Write how, bool faults) {
  if (faults) crashPoint("files.killBeforeWrite");
  bool ok = false;
  if (how == os::files::Write::InPlace) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ok = writeHalves(fd, bytes, faults);
    ok = ::close(fd) == 0 && ok;
  } else {
    std::filesystem::path target(path);
    // A temporary file left by a crash is simply written over next time.
    std::filesystem::path temp = target;
    temp.replace_filename(".").concat(target.filename().string()).concat(".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ok = writeHalves(fd, bytes, faults) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
      ::unlink(temp.c_str());
      return false;
    }
    syncFolder(target.parent_path());
  }
  if (ok && faults) crashPoint("files.killAfterWrite");
  return ok;
}

} // namespace

bool writeDurably(const std::string &path, const std::vector<uint8_t> &bytes) {
  return writeWhole(path, bytes, os::files::Write::Atomically, false);
}

} // namespace headless

namespace os::files {

std::string homeDirectory() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

bool createDirectory(const std::string &path, bool intermediates) {
  std::error_code error;
  if (intermediates)
    std::filesystem::create_directories(path, error);
  else
    std::filesystem::create_directory(path, error);
  return std::filesystem::is_directory(path, error);
}

bool fileExists(const std::string &path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool removeItem(const std::string &path) {
  std::error_code error;
  return std::filesystem::remove(path, error);
}

std::optional<std::vector<uint8_t>> readFile(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

std::optional<std::vector<uint8_t>> readRegularFile(const std::string &path, size_t largest, ReadRefusal *why) {
  auto refuse = [why](ReadRefusal reason) {
    if (why) *why = reason;
    return std::nullopt;
  };
  // Without O_NONBLOCK, opening a FIFO waits for a writer, maybe for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(errno == ENOENT || errno == ENOTDIR ? ReadRefusal::Missing : ReadRefusal::Unreadable);
  struct stat info {};
  std::optional<ReadRefusal> refusal;
  std::vector<uint8_t> bytes;
  if (::fstat(fd, &info) != 0) {
    refusal = ReadRefusal::Unreadable;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = ReadRefusal::NotRegular;
  } else if (static_cast<uint64_t>(info.st_size) > largest) {
    refusal = ReadRefusal::TooLarge; // a sparse file of gigabytes is never read
  } else {
    // To one byte past the limit at most, in case the file grew since fstat.
    uint8_t buffer[65536];
    while (!refusal) {
      ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, largest + 1 - bytes.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refusal = ReadRefusal::Unreadable;
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
      if (bytes.size() > largest) refusal = ReadRefusal::TooLarge;
    }
  }
  ::close(fd);
  if (refusal) return refuse(*refusal);
  return bytes;
}

bool moveItem(const std::string &from, const std::string &to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes, Write how) {
  return headless::writeWhole(path, bytes, how, true);
}

} // namespace os::files
