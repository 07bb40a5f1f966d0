// Which renderer draws the view's scene, chosen once before the first
// window. Where OpenGL can only be a software rasterizer, it JIT-compiles a
// program for every drawing state a screen uses (some 30 ms each, a dozen
// for the first screen), so a start spends most of its time compiling;
// Qt Quick's own software renderer draws the same scene (the application
// uses no shader effects) without any of that, and redraws only what
// changed.
#pragma once

#include <optional>
#include <string>

namespace uie::internal {

struct RendererFacts {
  // QT_QUICK_BACKEND or QSG_RHI_BACKEND is set: that choice stands.
  bool rendererNamed = false;
  // LIBGL_ALWAYS_SOFTWARE asks OpenGL for its software rasterizer.
  bool softwareGlAsked = false;
  // The Qt platform plug-in's name.
  std::string platform;
  // On X11: whether the server offers direct rendering (DRI3 or DRI2),
  // without which OpenGL can only rasterize in software (Xvfb, VNC and
  // most remote displays). Unknown elsewhere.
  std::optional<bool> directRendering;
};

bool DrawInSoftware(const RendererFacts& facts);

// Reads the facts of this process and its display; needs the application
// object.
RendererFacts ReadRendererFacts();

// Applies the choice; to be called before the first window is made.
void ChooseSceneRenderer();

}  // namespace uie::internal
