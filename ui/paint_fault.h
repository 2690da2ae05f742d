// A test seam for paint: makes one step of setting up the off-screen bitmap
// fail as if Windows had refused it, so the fallbacks that draw straight onto
// the window can be exercised. The program never changes it from none.
#pragma once

namespace trevalo {

enum class PaintFault {
  none,
  memoryContext,   // CreateCompatibleDC gives 0
  bitmap,          // CreateCompatibleBitmap gives 0
  selectionNull,   // SelectObject of the bitmap gives 0
  selectionError,  // SelectObject of the bitmap gives HGDI_ERROR
};

// Sets the fault and returns the one it replaced.
PaintFault setPaintFaultForTesting(PaintFault fault);

// Which way the last paint went, for tests: through the off-screen bitmap, or
// straight onto the window after the named step failed.
enum class PaintPath {
  none,  // no paint with a device context yet
  offScreen,
  noMemoryContext,
  noBitmap,
  noSelection,
};

// The way the last paint went; none again until the next paint.
PaintPath takeLastPaintPathForTesting();

}  // namespace trevalo
