// Replaces every screen's desktop picture by a flat dark picture and puts
// the user's own pictures back, also in a later process: the pictures that
// were replaced are kept in a restore file in the support folder. Runs on the
// main thread only; nothing is reported to the host, and a failure that
// leaves the user's pictures at stake (a hide that cannot save its records
// or make its picture, a restore file that cannot be used) writes one line
// to the system log.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace vt {

class WallpaperHider {
public:
  static WallpaperHider &shared();

  // "<home>/Library/Application Support/VeltraneHost", made on every use (a
  // failure to make it is ignored).
  std::string appSupport();
  // The solid picture "vt-wallpaper-solid.png" of the support folder, made
  // (written atomically) when missing or unreadable as a picture; a readable
  // one is taken as it is. Nothing when it can be neither found nor made.
  std::optional<std::string> ensureSolidImage();
  // true hides, false restores.
  void set(bool hide);
  // Puts back the recorded pictures of the screens attached now; the others
  // stay recorded.
  void restoreFromDisk();
  // Posts restoreFromDisk to the main queue.
  void repairLeftover();

  // What a screen showed before it was hidden: its picture and the options
  // it was drawn with.
  struct Record {
    std::string picture;
    std::map<std::string, std::string> options;
    bool operator==(const Record &) const = default;
  };
  // By display UUID, which outlives restarts and reconnection (display
  // numbers may not). Records of a file written by an earlier version are
  // keyed by display number, without options: each is taken as the record of
  // the display attached with that number now, else kept under "#<number>".
  using Records = std::map<std::string, Record>;
  // The records a restore file's text gives; nothing for a text that is not
  // a restore file's.
  static std::optional<Records> parseRecords(const std::string &text);
  // The restore file's text for `records` (compact JSON); nothing when a
  // record cannot be written as JSON.
  static std::optional<std::string> recordsText(const Records &records);

private:
  WallpaperHider() = default;
  void hide();
  std::string restoreFile();
  // The restore file's records; none without a file. A file that cannot be
  // used (not a regular file, over 1 MB, not a restore file's JSON) is
  // reported, moved aside to "<name>.unusable" and reads as none. Nothing
  // when it is there but cannot be read now (say no file descriptor is
  // left): it stays, and the caller must not write over it.
  std::optional<Records> readRecords();
  // Moves an unusable restore file aside, with one log line; no records.
  Records setAside(const std::string &path, const std::string &why);
  // Replaces the restore file atomically; false when it was not written.
  bool writeRecords(const Records &records);
};

} // namespace vt
