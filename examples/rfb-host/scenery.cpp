#include "scenery.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "vtos.h"

namespace rfb {

void placeScenery() {
  const double frames[][4] = {{160, 120, 760, 480}, {620, 560, 520, 300}, {1000, 80, 360, 240}};
  for (const auto &f : frames) std::printf("window %d\n", vtos_place_window(f[0], f[1], f[2], f[3], 0));
  std::fflush(stdout);
}

void startWork(bool fullScreen, int w, int h) {
  double frame[4] = {0, 0, static_cast<double>(w), static_cast<double>(h)};
  if (!fullScreen) {
    for (int i = 0; i < 100; ++i) vtos_place_window(80 * (i % 20) + 4, 60 * (i / 20) + 4, 72, 52, 0);
    frame[0] = 80 * 10 + 4, frame[1] = 60 * 2 + 4, frame[2] = 72, frame[3] = 52;
  }
  std::thread([frame] {
    for (std::string line; std::getline(std::cin, line);) vtos_place_window(frame[0], frame[1], frame[2], frame[3], 0);
  }).detach();
}

} // namespace rfb
