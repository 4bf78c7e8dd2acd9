// The headless desktop's scenery for trying the host out: the windows of
// another application that the demo shows, through the desktop's control
// API (vtos.h, part of the installed package). A host on a real machine has
// no use for it.
#pragma once

namespace rfb {
// Places the windows and prints "window ID" for each.
void placeScenery();
// Changes the screen of w x h points for each line read from stdin, on a
// thread of its own, until stdin ends: full screen, a window over the whole
// screen; else the middle one of 100 small windows (72 x 52 on a grid of
// 80 x 60 from (4, 4), 20 a row). The windows are placed at the first line,
// in front of what is on screen then. The line's number n becomes the
// window's colour: blue n % 256, green n / 256 % 256, red 0.
void startWork(bool fullScreen, int w, int h);
} // namespace rfb
