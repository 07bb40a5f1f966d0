/*
 * Decides once per process whether Qt Quick should draw with its software renderer instead of the
 * default graphics API, and prints the reason. ReadRendererFacts gathers environment variables and
 * the platform name. SystemProbes wraps the X server, /dev/dri and EGL checks in callables, so
 * ChooseRenderer, which depends only on these two inputs, runs a probe only when the branch it
 * reaches needs that probe. ChooseSceneRenderer applies the result under a once flag.
 */
#include "scene_renderer.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QtGui/qguiapplication_platform.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace uie::internal {
namespace {

// As the OpenGL library reads a yes/no variable.
bool EnvironmentSaysYes(const char* name) {
  // Surrounding spaces and case are ignored: " Yes " counts as yes, "2" does not.
  const QByteArray value = qgetenv(name).trimmed().toLower();
  return value == "1" || value == "true" || value == "yes" || value == "y";
}

bool ServerHasExtension(xcb_connection_t* connection, const char* name) {
  const xcb_query_extension_cookie_t cookie =
      xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
  // XCB allocates the reply with malloc, hence std::free; a failed query gives null, which counts
  // as absent.
  const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
      xcb_query_extension_reply(connection, cookie, nullptr), &std::free);
  return reply != nullptr && reply->present != 0;
}

bool HasWord(const char* list, const char* word) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(word);
  // Example: in "EGL_EXT_platform_base_x EGL_EXT_platform_base" the first hit is followed by '_'
  // and rejected, the search resumes past it, and the second hit ends the string, so the word is
  // found.
  for (const char* at = std::strstr(list, word); at != nullptr; at = std::strstr(at + length, word)) {
    if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

constexpr char kSoftwareGl[] = "so OpenGL would rasterize in software";
constexpr char kNoRenderDevice[] = "there is no render device (/dev/dri/renderD*)";

RendererChoice Software(const std::string& why) { return {true, "software: " + why}; }
RendererChoice OpenGl(const std::string& why) { return {false, "OpenGL: " + why}; }

}  // namespace

RendererChoice ChooseRenderer(const RendererFacts& facts, const RendererProbes& probes) {
  // A backend named in the environment overrides every other fact; the result is then not
  // software, and the named backend is left to Qt.
  if (!facts.namedBy.empty()) return {false, "as " + facts.namedBy + " names it"};
  if (facts.softwareGlAsked) return Software("LIBGL_ALWAYS_SOFTWARE asks OpenGL for its software rasterizer");
  if (facts.platform == "xcb") {
    const std::optional<bool> direct = probes.xDirectRendering();
    // An unanswered probe leans to OpenGL; only a definite no leads to software.
    if (!direct) return OpenGl("the X server could not be asked for direct rendering");
    if (!*direct)
      return Software(std::string("the X server offers no direct rendering (DRI3 or DRI2), ") + kSoftwareGl);
    if (!probes.renderDevice())
      return Software(std::string("the X server offers direct rendering but ") + kNoRenderDevice + ", " + kSoftwareGl);
    return OpenGl("the X server offers direct rendering and there is a render device");
  }
  if (facts.platform.starts_with("wayland")) {
    if (!probes.renderDevice()) return Software(std::string(kNoRenderDevice) + ", " + kSoftwareGl);
    const std::optional<bool> inSoftware = probes.waylandGlInSoftware();
    if (!inSoftware) return OpenGl("EGL could not say what OpenGL on the Wayland display rasterizes on");
    if (*inSoftware) return Software("EGL's driver for the Wayland display is a software rasterizer");
    return OpenGl("EGL's driver for the Wayland display draws on a render device");
  }
  // Any other platform keeps its default renderer.
  return {false, "the " + facts.platform + " platform's own"};
}

RendererFacts ReadRendererFacts() {
  RendererFacts facts;
  for (const char* name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
    // QT_QUICK_BACKEND is checked first, so when both are set it is the one reported; an empty
    // value counts as unset.
    if (facts.namedBy.empty() && !qEnvironmentVariableIsEmpty(name))
      facts.namedBy = std::string(name) + "=" + qgetenv(name).toStdString();
  }
  facts.softwareGlAsked = EnvironmentSaysYes("LIBGL_ALWAYS_SOFTWARE");
  facts.platform = QGuiApplication::platformName().toStdString();
  return facts;
}

bool HasRenderDevice(const std::filesystem::path& folder) {
  std::error_code error;
  // A missing or unreadable folder sets error, which ends the loop and gives false.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

std::optional<bool> EglInSoftware(unsigned platform) {
  // The driver's name is Mesa's to give; Mesa's software rasterizers are
  // "swrast" (llvmpipe, softpipe) and "kms_swrast" (on a display device
  // that has no driver of its own).
  if (!HasWord(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_base")) return std::nullopt;
  const auto getDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const auto driverName =
      reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
  if (getDisplay == nullptr || driverName == nullptr) return std::nullopt;
  const EGLDisplay display = getDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
  // A display that cannot be opened or initialized gives no answer rather than a guess.
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return std::nullopt;
  std::optional<bool> software;
  // Without the driver-name extension, or with a null name, software stays empty and
  // ChooseRenderer treats the answer as unknown.
  if (HasWord(eglQueryString(display, EGL_EXTENSIONS), "EGL_MESA_query_driver")) {
    if (const char* name = driverName(display))
      software = std::strcmp(name, "swrast") == 0 || std::strcmp(name, "kms_swrast") == 0;
  }
  // The answer is taken first, then the display initialized above is terminated.
  eglTerminate(display);
  return software;
}

RendererProbes SystemProbes() {
  RendererProbes probes;
  probes.xDirectRendering = []() -> std::optional<bool> {
    // Null when Qt runs without X11, and the probe then has no answer.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return std::nullopt;
    return ServerHasExtension(connection, "DRI3") || ServerHasExtension(connection, "DRI2");
  };
  probes.renderDevice = [] { return HasRenderDevice("/dev/dri"); };
  probes.waylandGlInSoftware = [] { return EglInSoftware(EGL_PLATFORM_WAYLAND_EXT); };
  return probes;
}

void ChooseSceneRenderer() {
  static std::once_flag chosen;
  std::call_once(chosen, [] {
    const RendererChoice choice = ChooseRenderer(ReadRendererFacts(), SystemProbes());
    // Only the software case calls setGraphicsApi; otherwise Qt's default stands.
    if (choice.software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    std::fprintf(stderr, "uiengine: scene renderer: %s\n", choice.account.c_str());
  });
}

}  // namespace uie::internal
