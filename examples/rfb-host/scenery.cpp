#include "scenery.h"

#include <cstdio>
#include <cstdlib>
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

namespace {

// 100 windows of 72 x 52 on a grid of 80 x 60; the middle one's id.
int32_t placeGrid() {
  int32_t middle = -1;
  for (int i = 0; i < 100; ++i) {
    int32_t id = vtos_place_window(80 * (i % 20) + 4, 60 * (i / 20) + 4, 72, 52, 0);
    if (i == 50) middle = id;
  }
  return middle;
}

} // namespace

void startWork(bool fullScreen, int w, int h) {
  std::thread([fullScreen, w, h] {
    int32_t changing = -1;
    for (std::string line; std::getline(std::cin, line);) {
      // The windows come up with the first change, once a session runs: in
      // front of the host's panel, as those of an application the person
      // at the machine works in.
      if (changing < 0) changing = fullScreen ? vtos_place_window(0, 0, w, h, 0) : placeGrid();
      unsigned long n = std::strtoul(line.c_str(), nullptr, 10);
      vtos_set_window_color(changing, 0, static_cast<double>((n >> 8) & 255) / 255, static_cast<double>(n & 255) / 255);
    }
  }).detach();
}

} // namespace rfb
