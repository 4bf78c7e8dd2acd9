"""The named codes of VtNative.h: results, arguments, flags and key codes."""

# Results of vt_screen_geometry.
VT_SCREEN_OK = 0
VT_SCREEN_NONE = -1

# Results of vt_capture_start.
VT_CAPTURE_OK = 0
VT_CAPTURE_NO_DISPLAY = -1
VT_CAPTURE_OUTPUT_REFUSED = -2
VT_CAPTURE_START_FAILED = -3

# Results of vt_capture_frame.
VT_FRAME_NEW = 1
VT_FRAME_UNCHANGED = 0
VT_FRAME_TOO_SMALL = -1
VT_FRAME_NONE = -2

# Results of vt_capture_stop_reason.
VT_CAPTURE_RUNNING = 0
VT_CAPTURE_USER_STOPPED = 1
VT_CAPTURE_SYSTEM_STOPPED = 2
VT_CAPTURE_DISPLAY_GONE = 3
VT_CAPTURE_PERMISSION_GONE = 4

# Results of vt_input_lock_state.
VT_LOCK_OFF = 0
VT_LOCK_HELD = 1
VT_LOCK_POINTER_ONLY = 2
VT_LOCK_NOT_HOLDING = -1

# Results of vt_clipboard_set.
VT_CLIPBOARD_OK = 0
VT_CLIPBOARD_REFUSED = -1

# Results of vt_clipboard_access.
VT_CLIPBOARD_ACCESS_SILENT = 0
VT_CLIPBOARD_ACCESS_ASKS = 1
VT_CLIPBOARD_ACCESS_DENIED = 2

# vt_console_uid when nobody is logged in at the console.
VT_CONSOLE_NOBODY = -1

# Results of vt_consent_ask.
VT_CONSENT_ALLOWED = 2
VT_CONSENT_REFUSED = 3
VT_CONSENT_UNANSWERED = 4

# Status colours of vt_panel_set_status; any other value shows amber too.
VT_STATUS_AMBER = 0
VT_STATUS_GREEN = 1
VT_STATUS_BLUE = 2
VT_STATUS_RED = 3

# Mouse buttons of vt_input_mouse; any other nonzero value acts as left.
VT_BUTTON_NONE = 0
VT_BUTTON_LEFT = 1
VT_BUTTON_RIGHT = 2
VT_BUTTON_MIDDLE = 3

# vt_input_mouse's `wheel` is in 1/120 of a notch: this much scrolls one line.
VT_WHEEL_LINE = 120

# The user-data field of every event the library injects ("VTNJ"); the input
# lock lets through the events that carry it.
VT_INJECTED_EVENT_TAG = 0x56544E4A

# Modifier-flag bits of vt_input_key's `flags` (the event flags of the
# platform's event services).
VT_FLAG_CAPS_LOCK = 0x00010000
VT_FLAG_SHIFT = 0x00020000
VT_FLAG_CONTROL = 0x00040000
VT_FLAG_OPTION = 0x00080000
VT_FLAG_COMMAND = 0x00100000
VT_FLAG_NUMERIC_PAD = 0x00200000
VT_FLAG_HELP = 0x00400000
VT_FLAG_FUNCTION = 0x00800000

# Virtual key codes of vt_input_key. They name positions on the keyboard;
# the letter names are those of the ANSI (US) layout.
VT_KEY_A = 0
VT_KEY_S = 1
VT_KEY_D = 2
VT_KEY_F = 3
VT_KEY_H = 4
VT_KEY_G = 5
VT_KEY_Z = 6
VT_KEY_X = 7
VT_KEY_C = 8
VT_KEY_V = 9
VT_KEY_B = 11
VT_KEY_Q = 12
VT_KEY_W = 13
VT_KEY_E = 14
VT_KEY_R = 15
VT_KEY_Y = 16
VT_KEY_T = 17
VT_KEY_1 = 18
VT_KEY_2 = 19
VT_KEY_3 = 20
VT_KEY_4 = 21
VT_KEY_6 = 22
VT_KEY_5 = 23
VT_KEY_EQUAL = 24
VT_KEY_9 = 25
VT_KEY_7 = 26
VT_KEY_MINUS = 27
VT_KEY_8 = 28
VT_KEY_0 = 29
VT_KEY_RIGHT_BRACKET = 30
VT_KEY_O = 31
VT_KEY_U = 32
VT_KEY_LEFT_BRACKET = 33
VT_KEY_I = 34
VT_KEY_P = 35
VT_KEY_RETURN = 36
VT_KEY_L = 37
VT_KEY_J = 38
VT_KEY_QUOTE = 39
VT_KEY_K = 40
VT_KEY_SEMICOLON = 41
VT_KEY_BACKSLASH = 42
VT_KEY_COMMA = 43
VT_KEY_SLASH = 44
VT_KEY_N = 45
VT_KEY_M = 46
VT_KEY_PERIOD = 47
VT_KEY_TAB = 48
VT_KEY_SPACE = 49
VT_KEY_GRAVE = 50
VT_KEY_DELETE = 51
VT_KEY_ESCAPE = 53
VT_KEY_RIGHT_COMMAND = 54
VT_KEY_COMMAND = 55
VT_KEY_SHIFT = 56
VT_KEY_CAPS_LOCK = 57
VT_KEY_OPTION = 58
VT_KEY_CONTROL = 59
VT_KEY_RIGHT_SHIFT = 60
VT_KEY_RIGHT_OPTION = 61
VT_KEY_RIGHT_CONTROL = 62
VT_KEY_FUNCTION = 63
VT_KEY_KEYPAD_ENTER = 76
VT_KEY_F5 = 96
VT_KEY_F6 = 97
VT_KEY_F7 = 98
VT_KEY_F3 = 99
VT_KEY_F8 = 100
VT_KEY_F9 = 101
VT_KEY_F11 = 103
VT_KEY_F10 = 109
VT_KEY_F12 = 111
VT_KEY_HELP = 114
VT_KEY_HOME = 115
VT_KEY_PAGE_UP = 116
VT_KEY_FORWARD_DELETE = 117
VT_KEY_F4 = 118
VT_KEY_END = 119
VT_KEY_F2 = 120
VT_KEY_PAGE_DOWN = 121
VT_KEY_F1 = 122
VT_KEY_LEFT_ARROW = 123
VT_KEY_RIGHT_ARROW = 124
VT_KEY_DOWN_ARROW = 125
VT_KEY_UP_ARROW = 126
