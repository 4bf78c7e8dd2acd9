/*
 * Holds the desktop's current configuration, one value shared by the whole process, and changes it
 * from JSON text. A text is parsed, merged onto a copy of the current value and checked before it
 * is taken over, so a refused text changes nothing; the reason travels as a thrown Refusal inside
 * and as a string to callers. At first use the value starts from the defaults or the file named by
 * VT_HEADLESS_CONFIG, then passes through the adjustments registered at load time. Later changes
 * are made under mutex_, and observers are told after its release, with copies of the value before
 * and after.
 */
#include "config/configuration.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace headless {

using nlohmann::json;

// A screen configured without a UUID has one made of its displayID, the
// same in every run.
std::string ScreenConfig::uuidText() const {
  if (!uuid.empty()) return uuid;
  char text[40];
  // The id fills the last group as 12 upper-case digits: displayID 26 gives
  // 00000000-0000-4000-8000-00000000001A. Upper case matches what uuidMember() returns, so
  // checkScreens() can compare configured and made UUIDs as plain text.
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012X", static_cast<unsigned>(displayID));
  return text;
}

// Rounds to the nearest whole pixel, halves away from zero: 1366.5 points at scale 1 make 1367
// pixels. For a screen that passed checkScreens() the result lies in 1…16384.
int64_t ScreenConfig::pixelWidth() const { return std::llround(bounds.width() * scale); }
int64_t ScreenConfig::pixelHeight() const { return std::llround(bounds.height() * scale); }

namespace {

constexpr double kMinScale = 0.5, kMaxScale = 4;
constexpr int64_t kMaxPixels = 16384; // on a side

// Why a configuration cannot be used: the member and the reason.
struct Refusal {
  // Not derived from std::exception, so readConfiguration() needs a handler of its own for it.
  std::string member, reason;
  std::string text() const { return member + ": " + reason; }
};

// Never returns, so displayID() can end in a call to it without a return value, and code after a
// check may rely on what was checked.
[[noreturn]] void refuse(std::string member, std::string reason) {
  throw Refusal{std::move(member), std::move(reason)};
}

// Gives up to six significant digits without trailing zeros: 0.3 stays 0.3, where std::to_string
// would write 0.300000, and 1234567 becomes 1.23457e+06.
std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

os::displays::DisplayID displayID(const json &id, const std::string &member) {
  const char *range = "must be an integer in 1…4294967295";
  // The parser stores an integer without a minus sign as unsigned, so 0 and 4294967296 are refused
  // in this branch with their value. -1 reaches the signed test below, and 1.0, a floating-point
  // number to the parser, gets the general text.
  if (id.is_number_unsigned()) {
    auto v = id.get<uint64_t>();
    if (v < 1 || v > std::numeric_limits<uint32_t>::max()) refuse(member, std::to_string(v) + " is outside 1…4294967295");
    return static_cast<os::displays::DisplayID>(v);
  }
  if (id.is_number_integer()) refuse(member, std::to_string(id.get<int64_t>()) + " is outside 1…4294967295");
  refuse(member, range);
}

// A UUID text as 8-4-4-4-12 hexadecimal digits, in upper case; refused otherwise.
std::string uuidMember(const json &v, const std::string &member) {
  const char *shape = "must be a UUID text (8-4-4-4-12 hexadecimal digits)";
  if (!v.is_string()) refuse(member, shape);
  std::string text = v.get<std::string>();
  // With the length fixed at 36, the four dash positions below leave exactly 8, 4, 4, 4 and 12
  // digits between them.
  if (text.size() != 36) refuse(member, shape);
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The text may hold bytes above 0x7f, which are negative where char is signed; without the
    // cast they would be outside what isxdigit accepts.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) refuse(member, shape);
    text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  }
  return text;
}

// Refuses a member of `object` that is none of `known`: a misspelt member
// would otherwise leave its default in place without a word.
// A name that is not plain letters and digits is named in JSON quotes, so
// that the refusal stays one line whatever the name holds.
void onlyKnown(const json &object, std::initializer_list<const char *> known, const std::string &prefix) {
  for (const auto &[name, value] : object.items()) {
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    // all_of holds for an empty range, so the empty name needs its own test; it is then shown as a
    // pair of quotes.
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
    // The third argument escapes whatever is not ASCII, and the replace handler keeps dump() from
    // throwing on invalid UTF-8.
    std::string shown = plain ? name : json(name).dump(-1, ' ', true, json::error_handler_t::replace);
    refuse(prefix.empty() ? shown : prefix + "." + shown, "is not a member the desktop knows");
  }
}

ScreenConfig readScreen(const json &s, const std::string &member) {
  if (!s.is_object()) refuse(member, "must be an object");
  onlyKnown(s, {"displayID", "uuid", "bounds", "scale", "desktopPicture", "modeReadable", "numbered"}, member);
  // Starts from the defaults, not from the current screen with the same id: a member left out of
  // the text goes back to its default. Picture options are no member of the text, so a new screen
  // list resets those that setDesktopPicture() stored.
  ScreenConfig screen;
  if (auto id = s.find("displayID"); id != s.end()) screen.displayID = displayID(*id, member + ".displayID");
  if (auto u = s.find("uuid"); u != s.end()) screen.uuid = uuidMember(*u, member + ".uuid");
  if (auto b = s.find("bounds"); b != s.end()) {
    if (!b->is_array() || b->size() != 4) refuse(member + ".bounds", "must be 4 numbers: x, y, width, height");
    for (const auto &v : *b)
      if (!v.is_number()) refuse(member + ".bounds", "must be 4 numbers: x, y, width, height");
    // Only the types are settled here; whether the numbers make a usable screen is left to
    // checkScreens(), which sees the whole list.
    screen.bounds = {(*b)[0].get<double>(), (*b)[1].get<double>(), (*b)[2].get<double>(), (*b)[3].get<double>()};
  }
  if (auto sc = s.find("scale"); sc != s.end()) {
    if (!sc->is_number()) refuse(member + ".scale", "must be a number");
    screen.scale = sc->get<double>();
  }
  if (auto p = s.find("desktopPicture"); p != s.end()) {
    if (!p->is_string()) refuse(member + ".desktopPicture", "must be a text");
    screen.desktopPicture = p->get<std::string>();
  }
  if (auto m = s.find("modeReadable"); m != s.end()) {
    if (!m->is_boolean()) refuse(member + ".modeReadable", "must be true or false");
    screen.modeReadable = m->get<bool>();
  }
  if (auto n = s.find("numbered"); n != s.end()) {
    if (!n->is_boolean()) refuse(member + ".numbered", "must be true or false");
    screen.numbered = n->get<bool>();
  }
  return screen;
}

// Refuses a screen list that no display arrangement could have.
void checkScreens(const std::vector<ScreenConfig> &screens) {
  // An empty list passes. Each screen is compared with the earlier ones only, which covers each
  // pair once and puts the blame on the later screen.
  for (size_t i = 0; i < screens.size(); ++i) {
    const auto &s = screens[i];
    std::string member = "screens[" + std::to_string(i) + "]";
    const auto &b = s.bounds;
    if (!std::isfinite(b.minX()) || !std::isfinite(b.minY())) refuse(member + ".bounds", "the origin is not finite");
    for (double side : {b.width(), b.height()})
      if (!std::isfinite(side) || side <= 0)
        refuse(member + ".bounds", "width and height must be finite and above 0, not " + number(side));
    if (!std::isfinite(s.scale) || s.scale < kMinScale || s.scale > kMaxScale)
      refuse(member + ".scale", number(s.scale) + " is outside 0.5…4");
    // Checked before anything rounds them: a product past the range of
    // int64_t has no rounded value.
    double pw = b.width() * s.scale, ph = b.height() * s.scale;
    // The bounds agree with the rounding in pixelWidth(): 16384.4 would round to 16384 and passes,
    // 16384.5 would round to 16385 and is refused. Written as a negated "less than", the test also
    // refuses a product that overflowed to infinity.
    if (!(pw < kMaxPixels + 0.5) || !(ph < kMaxPixels + 0.5))
      refuse(member + ".bounds", number(pw) + " x " + number(ph) + " pixels; at most 16384 on a side");
    // Below half a pixel the size would round to 0: 0.8 points at scale 0.5 are 0.4 pixels and are
    // refused.
    if (pw < 0.5 || ph < 0.5)
      refuse(member + ".bounds", number(pw) + " x " + number(ph) + " pixels; at least 1 on a side");
    for (size_t j = 0; j < i; ++j) {
      std::string other = "screens[" + std::to_string(j) + "]";
      if (screens[j].displayID == s.displayID)
        refuse(member + ".displayID", std::to_string(s.displayID) + " is already the id of " + other);
      // Compares the effective UUIDs, since a configured one can equal the one made from another
      // screen's displayID.
      if (screens[j].uuidText() == s.uuidText()) refuse(member + ".uuid", s.uuidText() + " is already the UUID of " + other);
      if (overlaps(screens[j].bounds, b)) refuse(member + ".bounds", "overlaps " + other);
    }
  }
}

// The configuration `j` makes of `current`: the members it has replace the
// current ones. Refuses one of the wrong shape and one that is not sound as a
// whole.
Config readConfig(const json &j, const Config &current) {
  if (!j.is_object()) refuse("the configuration", "must be a JSON object");
  onlyKnown(j,
            {"screens", "permissions", "consoleUser", "bundle", "captureHonoursSharingNone", "pasteboardAccess",
             "activation"},
            "");
  // Works on a copy, so that a refusal thrown halfway through leaves the caller's configuration as
  // it was.
  Config next = current;
  if (auto it = j.find("screens"); it != j.end()) {
    if (!it->is_array()) refuse("screens", "must be a list");
    // The list is replaced as a whole, never merged screen by screen; an empty list leaves the
    // desktop without screens.
    next.screens.clear();
    for (size_t i = 0; i < it->size(); ++i)
      next.screens.push_back(readScreen((*it)[i], "screens[" + std::to_string(i) + "]"));
  }
  if (auto p = j.find("permissions"); p != j.end()) {
    if (!p->is_object()) refuse("permissions", "must be an object");
    // Unlike the screens, permissions merge one by one: a text with only "accessibility" keeps the
    // other two as they are.
    onlyKnown(*p, {"screenRecording", "accessibility", "postEvents"}, "permissions");
    if (auto r = p->find("screenRecording"); r != p->end()) {
      if (!r->is_boolean()) refuse("permissions.screenRecording", "must be true or false");
      next.screenRecording = r->get<bool>();
    }
    if (auto a = p->find("accessibility"); a != p->end()) {
      if (!a->is_boolean()) refuse("permissions.accessibility", "must be true or false");
      next.accessibility = a->get<bool>();
    }
    if (auto e = p->find("postEvents"); e != p->end()) {
      if (!e->is_boolean()) refuse("permissions.postEvents", "must be true or false");
      next.postEvents = e->get<bool>();
    }
  }
  if (auto u = j.find("consoleUser"); u != j.end()) {
    if (u->is_null()) {
      // null removes the console user, while leaving the member out keeps the current one.
      next.consoleUser.reset();
    } else {
      if (!u->is_object()) refuse("consoleUser", "must be an object or null");
      onlyKnown(*u, {"name", "uid"}, "consoleUser");
      // A given object replaces the user entirely: with only "name" in it, the uid is the default,
      // not the previous user's.
      ConsoleUser user;
      if (auto n = u->find("name"); n != u->end()) {
        if (!n->is_string()) refuse("consoleUser.name", "must be a text");
        user.name = n->get<std::string>();
      }
      if (auto id = u->find("uid"); id != u->end()) {
        // The type is tested first, so get() only sees a non-negative integer and the comparison
        // is made in 64 bits, before narrowing could wrap the value. 0 is allowed here, unlike for
        // a displayID.
        if (!id->is_number_unsigned() || id->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
          refuse("consoleUser.uid", "must be a 32-bit unsigned integer (0…4294967295)");
        user.uid = id->get<uint32_t>();
      }
      next.consoleUser = user;
    }
  }
  if (auto b = j.find("bundle"); b != j.end()) {
    if (!b->is_string()) refuse("bundle", "must be a text");
    next.bundle = b->get<std::string>();
  }
  if (auto c = j.find("captureHonoursSharingNone"); c != j.end()) {
    if (!c->is_boolean()) refuse("captureHonoursSharingNone", "must be true or false");
    next.captureHonoursSharingNone = c->get<bool>();
  }
  if (auto a = j.find("pasteboardAccess"); a != j.end()) {
    const char *values = "must be \"allow\", \"ask\" or \"deny\"";
    if (!a->is_string()) refuse("pasteboardAccess", values);
    // The match is exact, including case: "Allow" is refused.
    auto v = a->get<std::string>();
    if (v == "allow")
      next.pasteboardAccess = PasteboardAccess::Allow;
    else if (v == "ask")
      next.pasteboardAccess = PasteboardAccess::Ask;
    else if (v == "deny")
      next.pasteboardAccess = PasteboardAccess::Deny;
    else
      refuse("pasteboardAccess", values);
  }
  if (auto a = j.find("activation"); a != j.end()) {
    const char *values = "must be \"granted\" or \"refused\"";
    if (!a->is_string()) refuse("activation", values);
    auto v = a->get<std::string>();
    if (v == "granted")
      next.activation = Activation::Granted;
    else if (v == "refused")
      next.activation = Activation::Refused;
    else
      refuse("activation", values);
  }
  // Runs last and on the merged result, so it also covers screens carried over from the current
  // configuration.
  checkScreens(next.screens);
  return next;
}

Config readConfig(const std::string &text, const Config &current) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception &e) {
    // The parser quotes what it last read, which may be any bytes: only
    // printable ASCII is kept as it is, so the refusal stays one line of text.
    std::string why;
    // Reading each byte as unsigned char keeps bytes from 0x80 up out of the printable range and
    // lets %02X print two digits: a newline becomes \x0A.
    for (unsigned char c : std::string_view(e.what())) {
      if (c >= 0x20 && c < 0x7f) {
        why += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        why += escaped;
      }
    }
    refuse("the configuration", "is not JSON (" + why + ")");
  }
  return readConfig(j, current);
}

} // namespace

// The boundary where exceptions turn into a result: nullopt comes with the reason in `refusal`,
// which is left untouched on success.
std::optional<Config> readConfiguration(const std::string &text, const Config &current, std::string &refusal) {
  try {
    return readConfig(text, current);
  } catch (const Refusal &r) {
    refusal = r.text();
  } catch (const std::exception &e) { // out of memory, say: refused like the rest
    refusal = std::string("the configuration: cannot be read (") + e.what() + ")";
  }
  return std::nullopt;
}

std::optional<std::string> readConfigurationFile(const std::string &path, std::string &refusal) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer, maybe for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    refusal = "the configuration: cannot be opened";
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat info {};
  // Asks about the open descriptor, not the path, so the file examined is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refusal = "the configuration: is not a regular file";
  } else if (info.st_size > kLargestConfigFile) {
    refusal = "the configuration: is larger than 1 MB";
  } else {
    // Read to one byte past the limit, in case the file grew since fstat.
    std::string bytes(static_cast<size_t>(kLargestConfigFile) + 1, '\0');
    size_t used = 0;
    bool failed = false;
    while (used < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      // A signal that interrupts the read is no failure; the loop tries again from the same
      // offset.
      if (n < 0 && errno == EINTR) continue;
      failed = n < 0;
      // 0 is the end of the file. A short read does not end the loop, which goes on until the end,
      // an error or a full buffer.
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    // A full buffer means the file has at least one byte too many. A file of exactly the limit
    // passes, and an empty one gives an empty text, which the JSON parser then refuses.
    if (failed)
      refusal = "the configuration: cannot be read";
    else if (used > static_cast<size_t>(kLargestConfigFile))
      refusal = "the configuration: is larger than 1 MB";
    else
      text = bytes.substr(0, used);
  }
  ::close(fd);
  return text;
}

// Never throws: a desktop whose start failed would be started again, file
// and all, at every later call.
Configuration::Configuration() {
  const char *path = std::getenv("VT_HEADLESS_CONFIG");
  // Unset and empty both mean the default desktop, without a message.
  if (!path || !*path) return;
  std::string refusal;
  std::optional<Config> read;
  try {
    // The file is merged onto the defaults, so it need only name what differs. Whichever step
    // fails leaves its reason in `refusal` for the line printed below.
    if (auto text = readConfigurationFile(path, refusal)) read = readConfiguration(*text, Config{}, refusal);
  } catch (const std::exception &e) { // out of memory for the text, say
    refusal = std::string("the configuration: cannot be read (") + e.what() + ")";
  }
  if (read)
    config_ = std::move(*read);
  else
    std::fprintf(stderr, "vtos: cannot use the configuration %s: %s; using the default desktop\n", path,
                 refusal.c_str());
}

namespace {

std::vector<std::function<void(Config &)>> &startAdjustments() {
  // Made on first call, so that code registering from another file's static initialisers finds it
  // ready whatever the order of initialisation.
  static auto *adjustments = new std::vector<std::function<void(Config &)>>; // never destroyed
  return *adjustments;
}

// Has a mutex apart from the one that guards the configuration, so adding an observer never waits
// for a configuration being parsed.
struct Observers {
  std::mutex mutex;
  std::vector<Configuration::Observer> list;
};

Observers &observers() {
  static auto *made = new Observers; // never destroyed
  return *made;
}

void tellObservers(const Config &before, const Config &after) {
  std::vector<Configuration::Observer> list;
  {
    std::lock_guard lock(observers().mutex);
    // Observers are called from a copy, with no lock held here, so one may add another observer or
    // read the configuration without a deadlock. One added meanwhile first hears of the next
    // change.
    list = observers().list;
  }
  for (auto &observer : list) observer(before, after);
}

} // namespace

void Configuration::adjustAtStart(std::function<void(Config &)> adjust) {
  // Must run before the first call of shared(), which goes through the list once; an adjustment
  // added later has no effect.
  startAdjustments().push_back(std::move(adjust)); // at load time: one thread
}

Configuration &Configuration::shared() {
  static auto *configuration = [] {
    auto *made = new Configuration; // never destroyed: other threads may outlive exit
    // Adjustments run after the constructor, in the order they were added, so they win over the
    // file. An adjustment must not call shared(), whose static is still being initialised at this
    // point.
    for (auto &adjust : startAdjustments()) adjust(made->config_);
    return made;
  }();
  return *configuration;
}

void Configuration::addObserver(Observer observer) {
  std::lock_guard lock(observers().mutex);
  observers().list.push_back(std::move(observer));
}

bool Configuration::configure(const char *text, std::string *why) {
  Config before, after;
  // Stands when `text` is null, since nothing is read then to replace it.
  std::string refusal = "the configuration: is missing (null)";
  std::optional<Config> read;
  {
    std::lock_guard lock(mutex_);
    // Parsed under the lock because the text is merged onto config_: otherwise a change made by
    // another thread in between would be lost when the result is stored.
    if (text) read = readConfiguration(text, config_, refusal);
    if (read) {
      before = config_;
      after = *read;
      config_ = after;
    }
  }
  if (!read) {
    std::fprintf(stderr, "vtos: configuration refused: %s\n", refusal.c_str());
    if (why) *why = refusal;
    return false;
  }
  // Observers are told of each accepted text, even one such as {} that changes nothing, so they
  // compare before and after themselves.
  tellObservers(before, after);
  return true;
}

Config Configuration::config() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller's value stays consistent while other threads change the
  // configuration.
  return config_;
}

std::optional<ScreenConfig> Configuration::screen(os::displays::DisplayID id) const {
  std::lock_guard lock(mutex_);
  for (const auto &s : config_.screens)
    if (s.displayID == id) return s;
  // Also the answer for an id whose screen a later configuration dropped, so callers must allow
  // for it at each call.
  return std::nullopt;
}

bool Configuration::setDesktopPicture(os::displays::DisplayID id, const std::string &path,
                                      const std::map<std::string, std::string> &options) {
  Config before, after;
  {
    std::lock_guard lock(mutex_);
    before = config_;
    auto it = std::find_if(config_.screens.begin(), config_.screens.end(),
                           [id](const ScreenConfig &s) { return s.displayID == id; });
    // An unknown id leaves the configuration alone and tells no observer.
    if (it == config_.screens.end()) return false;
    // Path and options are replaced together and stored as given. They last until a configuration
    // text brings a "screens" list, which builds the screens anew.
    it->desktopPicture = path;
    it->desktopPictureOptions = options;
    after = config_;
  }
  tellObservers(before, after);
  return true;
}

} // namespace headless
