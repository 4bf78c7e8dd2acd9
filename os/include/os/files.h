// Files: the home directory, folders, and files read and written whole.
//
// Threads:    any thread.
// Failures:   false or an empty answer (std::nullopt); the reason is not
//             reported.
// Ownership:  bytes and paths are copies.
// Exceptions: none; nothing is thrown across these calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace os::files {

// The user's home directory: HOME, else the user database's entry.
std::string homeDirectory();

// Creates the folder (and with `intermediates` every missing folder above
// it); true when it exists afterwards.
bool createDirectory(const std::string &path, bool intermediates);
// True when something (a file or a folder) exists at `path`.
bool fileExists(const std::string &path);
// Removes the file (or empty folder); false when it could not be removed.
bool removeItem(const std::string &path);

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> readFile(const std::string &path);

// Why readRegularFile gave nothing.
enum class ReadRefusal {
  Missing,    // nothing at the path
  NotRegular, // a folder, FIFO, device or socket (also behind a symbolic link)
  TooLarge,   // more bytes than allowed
  Unreadable  // it could not be opened or read now (no access, no file
              // descriptor left, an input/output error)
};
// The whole of the regular file at `path` if it holds at most `largest`
// bytes, else nothing and, when `why` is given, the reason. The file is
// opened without waiting, so that a FIFO or a device in its place is refused
// at once, and never read past `largest` + 1 bytes.
std::optional<std::vector<uint8_t>> readRegularFile(const std::string &path, size_t largest,
                                                    ReadRefusal *why = nullptr);

// Renames the file or folder `from` to `to` in the same file system,
// replacing a file or an empty folder there; false when it could not.
bool moveItem(const std::string &from, const std::string &to);

enum class Write {
  InPlace,   // truncates the file and writes into it
  Atomically // writes a temporary file beside it, flushed to disk, then
             // renames it over the file and flushes the folder, so the
             // file holds either the old or the new bytes, also after a crash
};
// Writes `bytes` as the whole file; false when they did not all reach it.
bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes, Write how = Write::InPlace);

} // namespace os::files

#pragma GCC visibility pop
