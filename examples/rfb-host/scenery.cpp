#include "scenery.h"

#include <cstdio>

#include "vtos.h"

namespace rfb {

void placeScenery() {
  const double frames[][4] = {{160, 120, 760, 480}, {620, 560, 520, 300}, {1000, 80, 360, 240}};
  for (const auto &f : frames) std::printf("window %d\n", vtos_place_window(f[0], f[1], f[2], f[3], 0));
  std::fflush(stdout);
}

} // namespace rfb
