/*
 * Implements the C calls that the host and plug-ins use, on top of two owned structures. A
 * UieEngine holds the two-ended MessengerHub, the plug-in registrars, a map of window-proc
 * delegates and the one-shot next-frame callback. A UieViewController owns one engine plus the QML
 * engine, the QQuickWindow surface, a window handle and the loaded application library.
 * UieViewControllerCreate loads and checks the library, builds the surface, then queues
 * EnterApplication onto the event loop, which hands the application a UieAppContext. Host window
 * messages, whether sent to the top-level window or to the view's handle, go through
 * OfferToDelegates.
 */
#include <QGuiApplication>
#include <QLibrary>
#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstdio>

#include "internal.h"
#include "scene_renderer.h"

// Lives inside its controller; handle stays 0 and surface null until UieViewControllerCreate fills
// them, and an engine from UieEngineCreate has no view at all.
struct UieView {
  UieWindowHandle handle = 0;
  QQuickWindow* surface = nullptr;
};

// Owned through a unique_ptr in its engine's registrars vector, so the address handed to the
// plug-in stays put as more registrars are added.
struct UieRegistrar {
  UieEngine* engine;
  std::string plugin_name;
  UieRegistrarDestructionHandler destruction_handler = nullptr;
};

struct UieEngine {
  struct Delegate {
    UieWindowProc proc;
    void* user_data;
  };

  UieEngine() = default;
  ~UieEngine() {
    // Plug-ins go first, newest registrar first, while the messenger lives.
    while (!registrars.empty()) {
      std::unique_ptr<UieRegistrar> registrar = std::move(registrars.back());
      registrars.pop_back();
      // The registrar is already out of the vector but still alive here, so the handler may read
      // it; it is freed at the end of this iteration.
      if (registrar->destruction_handler) registrar->destruction_handler(registrar.get());
    }
  }

  bool OfferToDelegates(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                        intptr_t lparam, intptr_t* result) {
    // A copy: a delegate may unregister itself while it runs.
    const std::map<int, Delegate> current = delegates;
    // Delegates run in ascending id order, oldest registration first, and the first one that
    // answers true ends the search.
    for (const auto& [id, delegate] : current) {
      // Skips a delegate that an earlier one in this pass unregistered; one registered during the
      // pass is not in the copy and is first offered the next message.
      if (delegates.count(id) == 0) continue;
      if (delegate.proc(window, message, wparam, lparam, result, delegate.user_data)) return true;
    }
    return false;
  }

  void RootReady() {
    root_ready = true;
    FireNextFrame();
  }

  // Fires only when the root is complete and a callback is set, so either RootReady or ForceRedraw
  // can be the call that runs it; a callback set after the root was ready waits for the next
  // ForceRedraw.
  void FireNextFrame() {
    if (!root_ready || next_frame == nullptr) return;
    auto callback = next_frame;
    void* user_data = next_frame_data;
    // Cleared before the call, so the callback runs once and may set a new one from inside itself.
    next_frame = nullptr;
    callback(user_data);
  }

  uie::internal::MessengerHub hub;
  std::vector<std::unique_ptr<UieRegistrar>> registrars;
  std::map<int, Delegate> delegates;  // ids rise with registration order
  // Starts at 1 and only grows, so an id that was unregistered is not handed out again.
  int next_delegate_id = 1;
  UieView* view = nullptr;
  bool root_ready = false;
  void (*next_frame)(void*) = nullptr;
  void* next_frame_data = nullptr;
  std::string last_error;
};

struct UieViewController {
  ~UieViewController() {
    // The application's items and objects go before the plug-ins they talk to.
    delete surface;
    delete qml;
    engine.reset();
    UieDestroyWindowHandle(view.handle);
  }

  static bool ViewWindowProc(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                             intptr_t lparam, intptr_t* result, void* user_data) {
    // The view handles none of the host's messages itself: every one is
    // offered to the plug-ins' delegates, so a wake-up posted to this
    // window reaches them as well as one posted to the top-level window.
    auto* controller = static_cast<UieViewController*>(user_data);
    return controller->engine->OfferToDelegates(window, message, wparam, lparam, result);
  }

  // Runs once, queued by UieViewControllerCreate. Any failure is stored in last_error for
  // UieEngineLastError, printed, and ends the event loop with exit code 1.
  void EnterApplication() {
    // Resolved again even though Create already checked it; the library stays loaded as a member
    // of the controller.
    auto entry = reinterpret_cast<UieAppEntryPoint>(library.resolve(entrypoint.c_str()));
    if (entry == nullptr) {
      engine->last_error = "entry point not found: " + entrypoint;
      std::fprintf(stderr, "uiengine: %s\n", engine->last_error.c_str());
      QCoreApplication::exit(1);
      return;
    }
    // The pointers point into the controller's own argument strings.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    app_context = UieAppContext{engine->hub.end(1),
                                assets_path.c_str(),
                                static_cast<int>(argv.size()),
                                argv.data(),
                                qml,
                                surface,
                                [](void* context) {
                                  static_cast<UieEngine*>(context)->RootReady();
                                },
                                engine.get()};
    // The entry receives the address of the member app_context, which lives as long as the
    // controller.
    const int code = entry(&app_context);
    if (code != 0) {
      engine->last_error = "application entry failed with " + std::to_string(code);
      std::fprintf(stderr, "uiengine: %s\n", engine->last_error.c_str());
      QCoreApplication::exit(1);
    }
  }

  // Made together with the controller, so it is set while the controller lives; the destructor
  // resets it explicitly to fix the teardown order.
  std::unique_ptr<UieEngine> engine = std::make_unique<UieEngine>();
  UieView view;
  QQmlEngine* qml = nullptr;
  QQuickWindow* surface = nullptr;
  QLibrary library;
  std::string assets_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
  UieAppContext app_context{};
};

extern "C" {

// An engine made here has no view, so UieRegistrarGetView gives null for its plug-ins.
UieEngineRef UieEngineCreate(void) { return new UieEngine(); }

void UieEngineDestroy(UieEngineRef engine) { delete engine; }

// End 0 is the platform side, used by the host and plug-ins, and end 1 is the application's side;
// a message sent on one end reaches the handlers registered on the other.
UieMessengerRef UieEngineGetMessenger(UieEngineRef engine) { return engine->hub.end(0); }

UieMessengerRef UieEngineGetAppMessenger(UieEngineRef engine) { return engine->hub.end(1); }

UieRegistrarRef UieEngineGetRegistrarForPlugin(UieEngineRef engine, const char* plugin_name) {
  // Each call makes a new registrar, even for a name already used; a null name becomes the empty
  // string.
  engine->registrars.push_back(
      std::make_unique<UieRegistrar>(UieRegistrar{engine, plugin_name ? plugin_name : ""}));
  return engine->registrars.back().get();
}

void UieEngineSetNextFrameCallback(UieEngineRef engine, void (*callback)(void*),
                                   void* user_data) {
  // Replaces any callback that has not fired yet; nothing runs here, and the callback waits for
  // RootReady or a later ForceRedraw.
  engine->next_frame = callback;
  engine->next_frame_data = user_data;
}

void UieEngineReloadSystemFonts(UieEngineRef engine) {
  // The machine's fonts changed: the view is drawn again. The default font
  // is the application's choice and stays.
  if (engine->view != nullptr && engine->view->surface != nullptr) engine->view->surface->update();
}

const char* UieEngineLastError(UieEngineRef engine) { return engine->last_error.c_str(); }

UieMessengerRef UieRegistrarGetMessenger(UieRegistrarRef registrar) {
  return registrar->engine->hub.end(0);
}

UieViewRef UieRegistrarGetView(UieRegistrarRef registrar) { return registrar->engine->view; }

UieWindowHandle UieViewGetWindowHandle(UieViewRef view) { return view->handle; }

void* UieViewGetSurface(UieViewRef view) { return view->surface; }

int UieRegistrarRegisterTopLevelWindowProcDelegate(UieRegistrarRef registrar,
                                                  UieWindowProc delegate, void* user_data) {
  UieEngine* engine = registrar->engine;
  // Example: three registrations get ids 1, 2 and 3; unregistering 2 leaves 1 and 3, and the next
  // registration gets 4.
  const int id = engine->next_delegate_id++;
  engine->delegates.emplace(id, UieEngine::Delegate{delegate, user_data});
  return id;
}

void UieRegistrarUnregisterTopLevelWindowProcDelegate(UieRegistrarRef registrar,
                                                     int delegate_id) {
  // Erasing an id that is not present does nothing.
  registrar->engine->delegates.erase(delegate_id);
}

void UieRegistrarSetDestructionHandler(UieRegistrarRef registrar,
                                       UieRegistrarDestructionHandler handler) {
  registrar->destruction_handler = handler;
}

UieViewControllerRef UieViewControllerCreate(int width, int height, const UieProject* project) {
  // The QML engine and the window both need a QGuiApplication, so without one nothing is made.
  if (project == nullptr || project->aot_library_path == nullptr ||
      QGuiApplication::instance() == nullptr)
    return nullptr;
  auto controller = std::make_unique<UieViewController>();
  controller->library.setFileName(QString::fromUtf8(project->aot_library_path));
  if (!controller->library.load()) {
    std::fprintf(stderr, "uiengine: cannot load %s: %s\n", project->aot_library_path,
                 controller->library.errorString().toLocal8Bit().constData());
    return nullptr;
  }
  controller->entrypoint = (project->entrypoint && *project->entrypoint)
                               ? project->entrypoint
                               : UIE_DEFAULT_ENTRYPOINT;
  // Checked now, so a missing symbol gives a null controller instead of a failure later in the
  // event loop.
  if (controller->library.resolve(controller->entrypoint.c_str()) == nullptr) {
    std::fprintf(stderr, "uiengine: %s has no entry point %s\n", project->aot_library_path,
                 controller->entrypoint.c_str());
    return nullptr;
  }
  controller->assets_path = project->assets_path ? project->assets_path : "";
  for (int i = 0; i < project->argc; ++i) controller->arguments.emplace_back(project->argv[i]);

  controller->qml = new QQmlEngine();
  // The graphics API has to be chosen before the first QQuickWindow exists, so this runs just
  // before the surface is created; the choice is made once per process.
  uie::internal::ChooseSceneRenderer();
  controller->surface = new QQuickWindow();
  controller->surface->resize(width, height);
  controller->view.surface = controller->surface;
  controller->view.handle =
      UieCreateWindowHandle(&UieViewController::ViewWindowProc, controller.get());
  // Points into the controller, so this engine's plug-ins reach the view through
  // UieRegistrarGetView.
  controller->engine->view = &controller->view;

  UieViewController* raw = controller.get();
  // Entered on the first turn of the event loop, after the host has made
  // every channel.
  QMetaObject::invokeMethod(&controller->engine->hub, [raw] { raw->EnterApplication(); },
                            Qt::QueuedConnection);
  return controller.release();
}

void UieViewControllerDestroy(UieViewControllerRef controller) { delete controller; }

UieEngineRef UieViewControllerGetEngine(UieViewControllerRef controller) {
  return controller->engine.get();
}

UieViewRef UieViewControllerGetView(UieViewControllerRef controller) { return &controller->view; }

void UieViewControllerForceRedraw(UieViewControllerRef controller) {
  // update() only schedules a repaint; the next-frame callback then fires if the root is ready.
  controller->surface->update();
  controller->engine->FireNextFrame();
}

bool UieViewControllerHandleTopLevelWindowProc(UieViewControllerRef controller,
                                               UieWindowHandle window, uint32_t message,
                                               uintptr_t wparam, intptr_t lparam,
                                               intptr_t* result) {
  return controller->engine->OfferToDelegates(window, message, wparam, lparam, result);
}

uint32_t UieGetDpiForPoint(int x, int y) {
  // screenAt gives null for a point that lies on no screen, hence the fall-back to the primary
  // screen.
  QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  // Example: a logical 96 at a device pixel ratio of 1.5 gives 144.0, returned as 144; a product
  // that is not positive falls back to 96.
  const double dpi = screen->logicalDotsPerInch() * screen->devicePixelRatio();
  return dpi > 0 ? static_cast<uint32_t>(dpi + 0.5) : 96;
}

}  // extern "C"
