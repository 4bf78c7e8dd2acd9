// The capture framework's objects as the desktop makes them: the library
// only receives them (and makes content filters), so their construction
// lives here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/capture.h"

namespace headless {

std::shared_ptr<os::capture::Display> makeDisplay(os::displays::DisplayID id, os::gfx::Rect frame, int64_t width,
                                                  int64_t height);
std::shared_ptr<os::capture::Window> makeWindow(int64_t windowID, os::gfx::Rect frame, std::string title,
                                                bool onScreen);
std::shared_ptr<os::capture::ShareableContent>
makeShareableContent(std::vector<std::shared_ptr<os::capture::Display>> displays,
                     std::vector<std::shared_ptr<os::capture::Window>> windows = {});

// `bytes` holds bytesPerRow x height bytes, or nothing for a buffer without
// a base address.
std::shared_ptr<os::capture::PixelBuffer> makePixelBuffer(int64_t width, int64_t height, int64_t bytesPerRow,
                                                          std::vector<uint8_t> bytes);
// Over bytesPerRow x height bytes at `bytes`, which `owner` keeps.
std::unique_ptr<os::capture::PixelBuffer> pixelBufferOver(int64_t width, int64_t height, int64_t bytesPerRow,
                                                          uint8_t *bytes, std::shared_ptr<void> owner);
std::shared_ptr<os::capture::SampleBuffer>
makeSampleBuffer(std::shared_ptr<os::capture::PixelBuffer> image, bool valid = true,
                 os::capture::FrameStatus status = os::capture::FrameStatus::Complete);

// What a content filter was made from.
const std::shared_ptr<os::capture::Display> &filterDisplay(const os::capture::ContentFilter &filter);
const std::vector<std::shared_ptr<os::capture::Window>> &excludedWindows(const os::capture::ContentFilter &filter);

} // namespace headless
