// Install states to draw in the frame tests, and the frame drawn for one.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/canvas.h"
#include "ui/install_state.h"

using namespace trevalo;

struct Scene {
  InstallState state;
  std::int32_t progress;
  bool desktopShortcut;
  std::string status;
  std::string error;
};

// Puts the scene into the install state globals.
void apply(const Scene& scene);

// Creates the fonts once for the whole test program.
void ensureFonts();

// The frame of the scene, drawn by drawFrame into a 980 × 620 canvas.
void render(const Scene& scene, Canvas& canvas);
