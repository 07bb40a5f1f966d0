// Collects the console lines the code under test writes while it lives.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qel::testing {

class ConsoleLines {
 public:
  ConsoleLines() : previous_(qInstallMessageHandler(&ConsoleLines::handle)) {
    lines().clear();
    warningLines().clear();
  }
  ~ConsoleLines() {
    qInstallMessageHandler(previous_);
    onLine() = nullptr;
  }
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;

  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }
  // Hears each line as it is written, for a test that must act at the
  // moment a line marks.
  static std::function<void(const std::string&)>& onLine() {
    static std::function<void(const std::string&)> hook;
    return hook;
  }
  // The captured lines that begin with `prefix`.
  static std::vector<std::string> startingWith(const std::string& prefix) {
    std::vector<std::string> out;
    std::copy_if(lines().begin(), lines().end(), std::back_inserter(out),
                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return out;
  }

  // The warnings and worse (QML's among them), but the platform plug-in's
  // notes about the machine it runs on.
  static std::vector<std::string> warnings() { return warningLines(); }

 private:
  static std::vector<std::string>& warningLines() {
    static std::vector<std::string> captured;
    return captured;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::string line = text.toStdString();
    lines().push_back(line);
    const bool platformNote = context.category != nullptr &&
                              QByteArray(context.category).startsWith("qt.qpa.");
    if (type != QtDebugMsg && type != QtInfoMsg && !platformNote) warningLines().push_back(line);
    if (onLine()) onLine()(line);
  }
  QtMessageHandler previous_;
};

}  // namespace qel::testing
