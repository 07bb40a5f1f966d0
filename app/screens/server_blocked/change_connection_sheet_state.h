// The sheet in which the user types a backend address handed out by
// support. A host name alone becomes an https address; the address is used
// only when the backend client would accept it, else the sheet says so and
// keeps the text.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

namespace qel {

class ApiClient;

class ChangeConnectionSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its route")
  // The line under the field after a rejected address; empty otherwise.
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)

 public:
  ChangeConnectionSheetState(ApiClient& apiClient, std::function<void()> onApplied);

  // The typed text as the address it stands for: trimmed, and with
  // "https://" in front unless it begins with "http://" or "https://".
  // Empty for a text of white space only.
  static std::string addressOf(const QString& typed);

  // "ПРИМЕНИТЬ" and the field's Enter. Applies once: after an address was
  // taken, later calls do nothing.
  Q_INVOKABLE void _apply(const QString& typed);

  QString error() const { return error_; }
  bool applied() const { return applied_; }

 Q_SIGNALS:
  void errorChanged();

 private:
  void setError(const QString& error);

  ApiClient& apiClient_;
  std::function<void()> onApplied_;
  QString error_;
  bool applied_ = false;
};

}  // namespace qel
