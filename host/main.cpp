// qel: opens the main window with the application inside and runs until the
// window closes.
#include <QApplication>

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
  const int code = QApplication::exec();
  window.reset();
  return code;
}
