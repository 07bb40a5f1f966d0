// The yardstick of the idle and start benchmarks: the least a Qt Quick
// program can be, one window with one Text, on the same Qt as the program.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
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
