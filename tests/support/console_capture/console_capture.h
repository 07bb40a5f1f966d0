// Collects the console lines the code under test writes while it lives.
#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <string>
#include <vector>

namespace qel::testing {

class ConsoleLines {
 public:
  ConsoleLines() : previous_(qInstallMessageHandler(&ConsoleLines::handle)) { lines().clear(); }
  ~ConsoleLines() { qInstallMessageHandler(previous_); }
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;

  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }
  // The captured lines that begin with `prefix`.
  static std::vector<std::string> startingWith(const std::string& prefix) {
    std::vector<std::string> out;
    std::copy_if(lines().begin(), lines().end(), std::back_inserter(out),
                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return out;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
    lines().push_back(text.toStdString());
  }
  QtMessageHandler previous_;
};

}  // namespace qel::testing
