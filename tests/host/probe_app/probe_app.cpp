// A stand-in application for the host's tests: it reports what the host
// handed it and what it sees of its window, then closes the window. With
// the first argument "--stay" it leaves the window open; with "--take-end"
// as well, and it takes the system's request to end, says so and closes
// the window then.
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>

#include "uiengine/app_channels.h"
#include "uiengine/uiengine.h"

namespace {

struct Probe {
  QJsonObject report;
  QQuickWindow* window = nullptr;
  uie::BinaryMessenger messenger{nullptr};
  int pending = 0;
  QString mode;
};

class EndTaker : public QObject {
 public:
  explicit EndTaker(QQuickWindow* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Type(UIE_END_REQUEST_EVENT)) return false;
    event->accept();
    std::printf("end request taken\n");
    std::fflush(stdout);
    QTimer::singleShot(0, window_, [window = window_] { window->close(); });
    return true;
  }

 private:
  QQuickWindow* window_;
};

const char* GraphicsApiName(QSGRendererInterface::GraphicsApi api) {
  switch (api) {
    case QSGRendererInterface::Software:
      return "software";
    case QSGRendererInterface::OpenGL:
      return "opengl";
    default:
      return "other";
  }
}

// Whether a library whose file name holds `name` is mapped into the process.
bool Loaded(const char* name) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

void Finish(Probe* probe) {
  // Asked once the window has drawn: the scene graph then runs.
  probe->report["renderer"] = GraphicsApiName(probe->window->rendererInterface()->graphicsApi());
  std::printf("%s\n", QJsonDocument(probe->report).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
  if (probe->mode.isEmpty()) probe->window->close();
}

QCoro::Task<void> AskChannels(Probe* probe) {
  const uie::AppMethodChannel keepalive(probe->messenger, "tavo.qel.app/keepalive");
  const uie::AppMethodChannel engine(probe->messenger, "vantle_v2ray_client");
  uie::EncodableValue version = co_await engine.invokeMethod("getCoreVersion");
  probe->report["coreVersion"] = QString::fromStdString(std::get<std::string>(version));
  uie::EncodableValue fingerprint = co_await keepalive.invokeMethod("getDeviceFingerprint");
  probe->report["fingerprintIsText"] = std::holds_alternative<std::string>(fingerprint);
  Finish(probe);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int uie_app_main(const UieAppContext* context) {
  auto* probe = new Probe;
  probe->window = static_cast<QQuickWindow*>(context->surface);
  probe->messenger = uie::BinaryMessenger(context->messenger);
  QJsonArray arguments;
  for (int i = 0; i < context->argc; ++i) arguments.append(QString::fromUtf8(context->argv[i]));
  probe->report["arguments"] = arguments;
  const QString first = arguments.isEmpty() ? QString() : arguments[0].toString();
  if (first == "--stay" || first == "--take-end") probe->mode = first;
  if (probe->mode == "--take-end") probe->window->installEventFilter(new EndTaker(probe->window));
  probe->report["visibleAtEntry"] = probe->window->isVisible();
  auto* root = new QQuickItem(probe->window->contentItem());
  root->setParentItem(probe->window->contentItem());
  QObject::connect(probe->window, &QWindow::visibleChanged, probe->window, [probe](bool visible) {
    if (!visible || probe->report.contains("title")) return;
    probe->report["title"] = probe->window->title();
    const QRect geometry = probe->window->geometry();
    probe->report["geometry"] = QJsonArray{geometry.x(), geometry.y(), geometry.width(),
                                           geometry.height()};
    probe->report["minimum"] = QJsonArray{probe->window->minimumWidth(),
                                          probe->window->minimumHeight()};
    probe->report["darkTitleBar"] = probe->window->property("qelDarkTitleBar").toJsonValue();
    probe->report["curlLoadedWhenShown"] = Loaded("libcurl");
    QTimer::singleShot(0, probe->window, [probe] { AskChannels(probe); });
  });
  context->root_ready(context->context);
  return 0;
}
