// The yardstick of the idle and start benchmarks: the least a Qt Quick
// program can be, one window with one Text, on the same Qt as the program.
// Arguments: the window's position, x and y (0 0 when left out), so that it
// can lie beside the program's window rather than under it.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  QQmlApplicationEngine engine;
  if (arguments.size() == 3)
    engine.setInitialProperties({{"x", arguments[1].toInt()}, {"y", arguments[2].toInt()}});
  engine.loadData(R"(
import QtQuick
Window {
    width: 472
    height: 844
    visible: true
    title: "minimal"
    color: "#050409"
    Text { anchors.centerIn: parent; text: "Qel"; color: "#e5e7eb" }
}
)");
  if (engine.rootObjects().isEmpty()) return 1;
  return app.exec();
}
