// Where the desktop draws the parts of its controls, and in which colour:
// what the drawing, the click routing and the view trees share.
#pragma once

#include <cstdint>

#include "os/controls.h"

namespace headless {

// The segment's rectangle in the control's coordinates (segments of equal
// width); empty for a segment that does not exist.
os::gfx::Rect segmentRect(const os::SegmentedControl &control, int64_t segment);
// The segment under a point of the control's coordinates, or -1.
int64_t segmentAt(const os::SegmentedControl &control, os::gfx::Point point);
// The colour a field's text is drawn in: set, or the label colour of the
// field's appearance.
os::gfx::Color effectiveTextColor(const os::TextField &field);
// Where the image is drawn within the view's bounds, by its scaling.
os::gfx::Rect imageRect(const os::ImageView &view);

} // namespace headless
