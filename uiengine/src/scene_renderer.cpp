#include "scene_renderer.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace uie::internal {
namespace {

// As the OpenGL library reads a yes/no variable.
bool EnvironmentSaysYes(const char* name) {
  const QByteArray value = qgetenv(name).trimmed().toLower();
  return value == "1" || value == "true" || value == "yes" || value == "y";
}

bool ServerHasExtension(xcb_connection_t* connection, const char* name) {
  const xcb_query_extension_cookie_t cookie =
      xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(name)), name);
  const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
      xcb_query_extension_reply(connection, cookie, nullptr), &std::free);
  return reply != nullptr && reply->present != 0;
}

}  // namespace

bool DrawInSoftware(const RendererFacts& facts) {
  if (facts.rendererNamed) return false;
  if (facts.softwareGlAsked) return true;
  return facts.platform == "xcb" && facts.directRendering == false;
}

RendererFacts ReadRendererFacts() {
  RendererFacts facts;
  facts.rendererNamed = !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
                        !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
  facts.softwareGlAsked = EnvironmentSaysYes("LIBGL_ALWAYS_SOFTWARE");
  facts.platform = QGuiApplication::platformName().toStdString();
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (xcb_connection_t* connection = x11->connection())
      facts.directRendering = ServerHasExtension(connection, "DRI3") || ServerHasExtension(connection, "DRI2");
  }
  return facts;
}

void ChooseSceneRenderer() {
  if (DrawInSoftware(ReadRendererFacts())) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace uie::internal
