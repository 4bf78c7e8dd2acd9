#include "keys.h"

#include "VtNative.h"

namespace rfb {
namespace {

struct Entry {
  uint32_t keysym;
  int32_t code;
  uint64_t modifier;
};

// Keysyms outside the printable ASCII range (X11 keysymdef.h).
constexpr Entry kSpecial[] = {
    {0xff08, VT_KEY_DELETE, 0},        // BackSpace
    {0xff09, VT_KEY_TAB, 0},           // Tab
    {0xfe20, VT_KEY_TAB, 0},           // ISO_Left_Tab (Shift+Tab)
    {0xff0d, VT_KEY_RETURN, 0},        // Return
    {0xff1b, VT_KEY_ESCAPE, 0},        // Escape
    {0xffff, VT_KEY_FORWARD_DELETE, 0},
    {0xff50, VT_KEY_HOME, 0},
    {0xff51, VT_KEY_LEFT_ARROW, 0},
    {0xff52, VT_KEY_UP_ARROW, 0},
    {0xff53, VT_KEY_RIGHT_ARROW, 0},
    {0xff54, VT_KEY_DOWN_ARROW, 0},
    {0xff55, VT_KEY_PAGE_UP, 0},
    {0xff56, VT_KEY_PAGE_DOWN, 0},
    {0xff57, VT_KEY_END, 0},
    {0xff63, VT_KEY_HELP, 0},          // Insert: where the Help key sits
    {0xff6a, VT_KEY_HELP, 0},          // Help
    {0xff8d, VT_KEY_KEYPAD_ENTER, 0},
    {0xffbe, VT_KEY_F1, 0},
    {0xffbf, VT_KEY_F2, 0},
    {0xffc0, VT_KEY_F3, 0},
    {0xffc1, VT_KEY_F4, 0},
    {0xffc2, VT_KEY_F5, 0},
    {0xffc3, VT_KEY_F6, 0},
    {0xffc4, VT_KEY_F7, 0},
    {0xffc5, VT_KEY_F8, 0},
    {0xffc6, VT_KEY_F9, 0},
    {0xffc7, VT_KEY_F10, 0},
    {0xffc8, VT_KEY_F11, 0},
    {0xffc9, VT_KEY_F12, 0},
    {0xffe1, VT_KEY_SHIFT, VT_FLAG_SHIFT},
    {0xffe2, VT_KEY_RIGHT_SHIFT, VT_FLAG_SHIFT},
    {0xffe3, VT_KEY_CONTROL, VT_FLAG_CONTROL},
    {0xffe4, VT_KEY_RIGHT_CONTROL, VT_FLAG_CONTROL},
    {0xffe5, VT_KEY_CAPS_LOCK, VT_FLAG_CAPS_LOCK},
    // Meta and Super are the Command keys, Alt the Option keys, as viewers
    // on a PC keyboard send them.
    {0xffe7, VT_KEY_COMMAND, VT_FLAG_COMMAND},
    {0xffe8, VT_KEY_RIGHT_COMMAND, VT_FLAG_COMMAND},
    {0xffe9, VT_KEY_OPTION, VT_FLAG_OPTION},
    {0xffea, VT_KEY_RIGHT_OPTION, VT_FLAG_OPTION},
    {0xffeb, VT_KEY_COMMAND, VT_FLAG_COMMAND},
    {0xffec, VT_KEY_RIGHT_COMMAND, VT_FLAG_COMMAND},
    {0xfe03, VT_KEY_RIGHT_OPTION, VT_FLAG_OPTION}, // ISO_Level3_Shift (AltGr)
};

// Printable ASCII from 0x20: the key that types it on the US layout, and
// whether Shift is needed.
struct Ascii {
  int8_t code;
  bool shift;
};
constexpr Ascii kAscii[95] = {
    {VT_KEY_SPACE, false},         {VT_KEY_1, true},         {VT_KEY_QUOTE, true},
    {VT_KEY_3, true},              {VT_KEY_4, true},         {VT_KEY_5, true},
    {VT_KEY_7, true},              {VT_KEY_QUOTE, false},    {VT_KEY_9, true},
    {VT_KEY_0, true},              {VT_KEY_8, true},         {VT_KEY_EQUAL, true},
    {VT_KEY_COMMA, false},         {VT_KEY_MINUS, false},    {VT_KEY_PERIOD, false},
    {VT_KEY_SLASH, false},         {VT_KEY_0, false},        {VT_KEY_1, false},
    {VT_KEY_2, false},             {VT_KEY_3, false},        {VT_KEY_4, false},
    {VT_KEY_5, false},             {VT_KEY_6, false},        {VT_KEY_7, false},
    {VT_KEY_8, false},             {VT_KEY_9, false},        {VT_KEY_SEMICOLON, true},
    {VT_KEY_SEMICOLON, false},     {VT_KEY_COMMA, true},     {VT_KEY_EQUAL, false},
    {VT_KEY_PERIOD, true},         {VT_KEY_SLASH, true},     {VT_KEY_2, true},
    {VT_KEY_A, true},              {VT_KEY_B, true},         {VT_KEY_C, true},
    {VT_KEY_D, true},              {VT_KEY_E, true},         {VT_KEY_F, true},
    {VT_KEY_G, true},              {VT_KEY_H, true},         {VT_KEY_I, true},
    {VT_KEY_J, true},              {VT_KEY_K, true},         {VT_KEY_L, true},
    {VT_KEY_M, true},              {VT_KEY_N, true},         {VT_KEY_O, true},
    {VT_KEY_P, true},              {VT_KEY_Q, true},         {VT_KEY_R, true},
    {VT_KEY_S, true},              {VT_KEY_T, true},         {VT_KEY_U, true},
    {VT_KEY_V, true},              {VT_KEY_W, true},         {VT_KEY_X, true},
    {VT_KEY_Y, true},              {VT_KEY_Z, true},         {VT_KEY_LEFT_BRACKET, false},
    {VT_KEY_BACKSLASH, false},     {VT_KEY_RIGHT_BRACKET, false}, {VT_KEY_6, true},
    {VT_KEY_MINUS, true},          {VT_KEY_GRAVE, false},    {VT_KEY_A, false},
    {VT_KEY_B, false},             {VT_KEY_C, false},        {VT_KEY_D, false},
    {VT_KEY_E, false},             {VT_KEY_F, false},        {VT_KEY_G, false},
    {VT_KEY_H, false},             {VT_KEY_I, false},        {VT_KEY_J, false},
    {VT_KEY_K, false},             {VT_KEY_L, false},        {VT_KEY_M, false},
    {VT_KEY_N, false},             {VT_KEY_O, false},        {VT_KEY_P, false},
    {VT_KEY_Q, false},             {VT_KEY_R, false},        {VT_KEY_S, false},
    {VT_KEY_T, false},             {VT_KEY_U, false},        {VT_KEY_V, false},
    {VT_KEY_W, false},             {VT_KEY_X, false},        {VT_KEY_Y, false},
    {VT_KEY_Z, false},             {VT_KEY_LEFT_BRACKET, true}, {VT_KEY_BACKSLASH, true},
    {VT_KEY_RIGHT_BRACKET, true},  {VT_KEY_GRAVE, true},
};

int bitOf(uint64_t flag) {
  for (int i = 0; i < 8; ++i)
    if (flag == (uint64_t{VT_FLAG_CAPS_LOCK} << i)) return i;
  return -1;
}

} // namespace

Key keyOf(uint32_t keysym) {
  if (keysym >= 0x20 && keysym <= 0x7e) {
    const Ascii &a = kAscii[keysym - 0x20];
    return {a.code, a.shift, 0};
  }
  for (const Entry &e : kSpecial)
    if (e.keysym == keysym) return {e.code, false, e.modifier};
  return {};
}

uint64_t Modifiers::apply(const Key &key, bool down) {
  int bit = bitOf(key.modifier);
  if (bit >= 0) {
    // Caps Lock toggles on each press; the others count the keys held (both
    // Shift keys may be down at once).
    if (key.modifier == VT_FLAG_CAPS_LOCK) {
      if (down) held_[bit] = !held_[bit];
    } else if (down) {
      ++held_[bit];
    } else if (held_[bit] > 0) {
      --held_[bit];
    }
  }
  uint64_t f = flags();
  // A shifted character that comes without Shift held (a viewer that sends
  // the character it typed) gets Shift for its own event.
  if (key.shifted) f |= VT_FLAG_SHIFT;
  return f;
}

uint64_t Modifiers::flags() const {
  uint64_t f = 0;
  for (int i = 0; i < 8; ++i)
    if (held_[i] > 0) f |= uint64_t{VT_FLAG_CAPS_LOCK} << i;
  return f;
}

} // namespace rfb
