#include "tests/support/frame_scenes.h"

#include "ui/draw.h"
#include "ui/frame.h"
#include "ui/install_state.h"

using namespace trevalo;

void apply(const Scene& scene) {
  installState = scene.state;
  installProgress = scene.progress;
  createDesktopShortcut = scene.desktopShortcut;
  statusText = scene.status;
  errorText = scene.error;
}

void ensureFonts() {
  if (fontHeadline == nullptr) createFonts();
}

void render(const Scene& scene, Canvas& canvas) {
  ensureFonts();
  apply(scene);
  canvas.clear(0xFF00FF);
  drawFrame(canvas.dc());
}
