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
