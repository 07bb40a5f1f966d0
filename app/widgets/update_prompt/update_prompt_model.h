// The sheet that offers a new version when the backend gives no installer
// checksum: a link to open, and, unless the update is required, a way to
// skip this version.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "app/shell/navigator/route.h"

namespace qel {

class UpdatePromptModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the update prompt's route")
  Q_PROPERTY(bool required READ required CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message CONSTANT)
  Q_PROPERTY(QString updateLabel READ updateLabel CONSTANT)
  Q_PROPERTY(QString laterLabel READ laterLabel CONSTANT)

 public:
  struct Actions {
    // Opens the link outside; nothing for a link that is refused.
    std::function<void()> openLink;
    // Remembers the version as skipped.
    std::function<void()> skipVersion;
  };

  UpdatePromptModel(bool required, std::optional<std::string> version,
                    std::optional<std::string> summary, Actions actions, QObject* parent = nullptr);

  bool required() const { return required_; }
  static QString title() { return QStringLiteral("У НАС ВЫШЛО\nОБНОВЛЕНИЕ"); }
  QString message() const { return message_; }
  static QString updateLabel() { return QStringLiteral("ОБНОВИТЬ"); }
  static QString laterLabel() { return QStringLiteral("ПОТОМ"); }

  // "ОБНОВИТЬ": opens the link; true when the sheet closes after it (only
  // when the update is not required).
  Q_INVOKABLE bool update();
  // "ПОТОМ": skips the version; the sheet closes.
  Q_INVOKABLE void later();

  static QString updateMessage(const std::optional<std::string>& version,
                               const std::optional<std::string>& summary);

 private:
  const bool required_;
  const QString message_;
  const Actions actions_;
};

// A modal bottom sheet; tap outside, drag and back close it only when the
// update is not required.
RouteSpec updatePromptRoute(std::unique_ptr<UpdatePromptModel> model);

}  // namespace qel
