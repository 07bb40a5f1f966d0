/* C interface of the UI engine: what plug-ins, the host and the application
 * see of it. Every handle is opaque; window handles are ids that are never
 * reused, so a stale one is refused instead of reaching a new window. */
#ifndef UIENGINE_UIENGINE_H
#define UIENGINE_UIENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(UIENGINE_BUILDING)
#define UIE_EXPORT __attribute__((visibility("default")))
#else
#define UIE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UieMessenger* UieMessengerRef;
typedef struct UieRegistrar* UieRegistrarRef;
typedef struct UieView* UieViewRef;
typedef struct UieEngine* UieEngineRef;
typedef struct UieViewController* UieViewControllerRef;
typedef struct UieResponseHandle UieResponseHandle;
typedef uint64_t UieWindowHandle; /* 0 is no window */

/* ---- messenger ---- */

/* Called on the platform thread for every message sent to a channel.
 * `response` must be answered at most once with UieMessengerSendResponse;
 * it may be answered later, or never. */
typedef void (*UieMessageCallback)(UieMessengerRef messenger, const char* channel,
                                   const uint8_t* message, size_t size,
                                   UieResponseHandle* response, void* user_data);
/* Called on the platform thread with the reply; an empty reply (size 0)
 * means nobody handled the message. */
typedef void (*UieReplyCallback)(const uint8_t* reply, size_t size, void* user_data);

/* Installs (or, with a null callback, removes) the one handler of a channel
 * on this end of the messenger. */
UIE_EXPORT void UieMessengerSetCallback(UieMessengerRef messenger, const char* channel,
                                        UieMessageCallback callback, void* user_data);
/* Sends to the handler on the other end. Delivery is queued through the
 * event loop, first in first out; never inside this call. `reply` runs
 * exactly once: with the answer, or, when the messenger goes first, with
 * the answer already given or else the empty reply. */
UIE_EXPORT bool UieMessengerSend(UieMessengerRef messenger, const char* channel,
                                 const uint8_t* message, size_t size, UieReplyCallback reply,
                                 void* user_data);
UIE_EXPORT void UieMessengerSendResponse(UieMessengerRef messenger, UieResponseHandle* response,
                                         const uint8_t* data, size_t size);

/* ---- windows ---- */

/* Answers true when it handled the message, with its result in *result. */
typedef bool (*UieWindowProc)(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                              intptr_t lparam, intptr_t* result, void* user_data);

UIE_EXPORT UieWindowHandle UieCreateWindowHandle(UieWindowProc proc, void* user_data);
UIE_EXPORT void UieDestroyWindowHandle(UieWindowHandle window);
UIE_EXPORT bool UieIsWindow(UieWindowHandle window);
UIE_EXPORT bool UieSetParent(UieWindowHandle child, UieWindowHandle parent);
/* The top of the parent chain; 0 for a dead handle. */
UIE_EXPORT UieWindowHandle UieGetRootAncestor(UieWindowHandle window);
/* Callable from any thread. The message is queued to the platform thread;
 * a dead handle gives false. */
UIE_EXPORT bool UiePostWindowMessage(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                                     intptr_t lparam);

/* ---- plug-in registrar ---- */

typedef void (*UieRegistrarDestructionHandler)(UieRegistrarRef registrar);

UIE_EXPORT UieMessengerRef UieRegistrarGetMessenger(UieRegistrarRef registrar);
/* Null when the engine runs without a view. */
UIE_EXPORT UieViewRef UieRegistrarGetView(UieRegistrarRef registrar);
UIE_EXPORT UieWindowHandle UieViewGetWindowHandle(UieViewRef view);
UIE_EXPORT int UieRegistrarRegisterTopLevelWindowProcDelegate(UieRegistrarRef registrar,
                                                             UieWindowProc delegate,
                                                             void* user_data);
UIE_EXPORT void UieRegistrarUnregisterTopLevelWindowProcDelegate(UieRegistrarRef registrar,
                                                                int delegate_id);
UIE_EXPORT void UieRegistrarSetDestructionHandler(UieRegistrarRef registrar,
                                                  UieRegistrarDestructionHandler handler);

/* ---- engine and view controller (the host's side) ---- */

typedef struct {
  const char* assets_path;      /* UTF-8 */
  const char* aot_library_path; /* the compiled application, UTF-8 */
  const char* entrypoint;       /* null or empty: the default entry point */
  int argc;
  const char* const* argv;      /* UTF-8 */
} UieProject;

/* Creates the engine and its view (hidden); null when either cannot be
 * made. The application is loaded and entered on the first turn of the
 * event loop, after the host has registered its channels. */
UIE_EXPORT UieViewControllerRef UieViewControllerCreate(int width, int height,
                                                        const UieProject* project);
UIE_EXPORT void UieViewControllerDestroy(UieViewControllerRef controller);
UIE_EXPORT UieEngineRef UieViewControllerGetEngine(UieViewControllerRef controller);
UIE_EXPORT UieViewRef UieViewControllerGetView(UieViewControllerRef controller);
UIE_EXPORT void UieViewControllerForceRedraw(UieViewControllerRef controller);
/* Offers a message of the host's top-level window to the delegates. */
UIE_EXPORT bool UieViewControllerHandleTopLevelWindowProc(UieViewControllerRef controller,
                                                         UieWindowHandle window,
                                                         uint32_t message, uintptr_t wparam,
                                                         intptr_t lparam, intptr_t* result);

/* An engine without a view: channels and plug-ins only. The view
 * controller owns one of its own. Destroying it destroys its plug-ins. */
UIE_EXPORT UieEngineRef UieEngineCreate(void);
UIE_EXPORT void UieEngineDestroy(UieEngineRef engine);
/* The application's end of the engine's messenger. */
UIE_EXPORT UieMessengerRef UieEngineGetAppMessenger(UieEngineRef engine);
UIE_EXPORT UieRegistrarRef UieEngineGetRegistrarForPlugin(UieEngineRef engine,
                                                          const char* plugin_name);
UIE_EXPORT UieMessengerRef UieEngineGetMessenger(UieEngineRef engine);
/* Runs once, when the application's root item is complete. */
UIE_EXPORT void UieEngineSetNextFrameCallback(UieEngineRef engine, void (*callback)(void*),
                                              void* user_data);
/* Fonts were installed on or removed from the machine: the view draws
 * again. The application's default font is left as it is. */
UIE_EXPORT void UieEngineReloadSystemFonts(UieEngineRef engine);
/* Last entry-point failure, empty when none: for the host's diagnostics. */
UIE_EXPORT const char* UieEngineLastError(UieEngineRef engine);

/* The view's on-screen surface (a QQuickWindow*). */
UIE_EXPORT void* UieViewGetSurface(UieViewRef view);
/* The Qt event type (a QEvent::Type) the host sends the surface when the
 * system asks the program to end (a logout, a shutdown, a termination
 * request), not accepted. An application that takes it accepts it and
 * ends as its own quit does; otherwise the host closes its window. */
#define UIE_END_REQUEST_EVENT (1000 + 0x0016)
/* Dots per inch of the screen nearest to a logical point; 96 when unknown. */
UIE_EXPORT uint32_t UieGetDpiForPoint(int x, int y);

/* ---- application entry ---- */

/* What the engine hands the application's entry point. */
typedef struct {
  UieMessengerRef messenger; /* the application's end */
  const char* assets_path;
  int argc;
  const char* const* argv;
  void* qml_engine; /* QQmlEngine* */
  void* surface;    /* QQuickWindow* */
  /* The application calls this once its root item is complete. */
  void (*root_ready)(void* context);
  void* context;
} UieAppContext;

/* The default entry point's symbol in the compiled application. Answers 0
 * when the application started. */
typedef int (*UieAppEntryPoint)(const UieAppContext* context);
#define UIE_DEFAULT_ENTRYPOINT "uie_app_main"

#ifdef __cplusplus
}
#endif

#endif
