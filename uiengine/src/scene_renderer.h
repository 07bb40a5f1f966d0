// Which renderer draws the view's scene, chosen once before the first
// window. Where OpenGL can only be a software rasterizer, it JIT-compiles a
// program for every drawing state a screen uses (some 30 ms each, a dozen
// for the first screen), so a start spends most of its time compiling, and
// every animation takes most of a core; Qt Quick's own software renderer
// draws the same scene (the application uses no shader effects) without
// any of that, and redraws only what changed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace uie::internal {

// What the choice goes by at once: the process's environment and the Qt
// platform plug-in.
struct RendererFacts {
  // The variable that names a renderer, as "NAME=value" (QT_QUICK_BACKEND
  // or QSG_RHI_BACKEND); empty when none does. A named renderer stands.
  std::string namedBy;
  // LIBGL_ALWAYS_SOFTWARE asks OpenGL for its software rasterizer.
  bool softwareGlAsked = false;
  std::string platform;
};

// What the choice asks only where the facts leave it open, each at most
// once: the X server's answer is a round trip, the EGL one loads a driver.
struct RendererProbes {
  // Whether the X server offers direct rendering (DRI3 or DRI2), without
  // which OpenGL can only rasterize in software (Xvfb, VNC and most remote
  // displays); unknown when the server could not be asked.
  std::function<std::optional<bool>()> xDirectRendering;
  // Whether the machine has a render device; without one every OpenGL
  // driver here is a software one (a virtual machine's display without 3D).
  std::function<bool()> renderDevice;
  // Whether OpenGL on the Wayland display is a software rasterizer (a
  // compositor that hands its clients no device); unknown when EGL cannot
  // say.
  std::function<std::optional<bool>()> waylandGlInSoftware;
};

struct RendererChoice {
  bool software = false;
  // The renderer and why, for the console.
  std::string account;
};

RendererChoice ChooseRenderer(const RendererFacts& facts, const RendererProbes& probes);

// This process's facts; needs the application object.
RendererFacts ReadRendererFacts();

// Whether `folder` holds a render device node (renderD*).
bool HasRenderDevice(const std::filesystem::path& folder);

// Whether the OpenGL that EGL gives on its display of `platform` (an EGL
// platform enum, on its default native display) rasterizes in software,
// asked of the driver it loads, without a context; unknown where EGL cannot
// say.
std::optional<bool> EglInSoftware(unsigned platform);

// The probes of this machine and display; needs the application object.
RendererProbes SystemProbes();

// Applies the choice once per process, before the first window is made
// (the choice is process-wide), and prints it with its reason.
void ChooseSceneRenderer();

}  // namespace uie::internal
