// qel: opens the main window with the application inside and runs until the
// window closes.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/end_signals.h"
#include "host/host_functions.h"
#include "host/vantle_window.h"

int main(int argc, char** argv) {
  // Read before Qt takes its own options out of argv.
  std::vector<std::string> arguments = qel::host::CommandLineArgumentsUtf8(argc, argv);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  auto window = std::make_unique<qel::host::VantleWindow>(qel::host::UiProject::FromDataFolder(
      qel::host::ProgramFolder() / "data", std::move(arguments)));
  if (!window->CreateNativeWindow("QEL", QPoint(10, 10), {472, 844})) return 1;
  window->SetExitOnClose(true);
  // Long enough for the quit's disconnect and the engine's teardown, each
  // of whose waits has a bound of its own.
  constexpr std::chrono::seconds kEndBound{15};
  const qel::host::EndSignals end_signals(kEndBound, [&window](int) {
    if (window) window->RequestEnd();
  });
  const int code = QApplication::exec();
  window.reset();
  // The window took the application and the engine with it: nothing of ours
  // is left to end. Qt's network code would still wait, as the application
  // object goes, for every name lookup it has started, and a lookup whose
  // name server never answers (the main screen's availability check asks
  // for seven outside names) keeps the closed program running for as long
  // as the resolver tries. The process ends here instead, its output written.
  std::fflush(nullptr);
  std::_Exit(code);
}
