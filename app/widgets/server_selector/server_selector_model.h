// The server selector sheet's state: the automatic card and one row per
// region of the regions service, followed while the sheet is open. The
// sheet starts no refresh of its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "app/widgets/server_selector/server_selection.h"

namespace qel {

class RegionsService;

class ServerSelectorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the server selector's route")
  // Per row: label, flag (asset path), marked, delay (fade-in, ms).
  Q_PROPERTY(QVariantList rows READ rows NOTIFY contentChanged)
  Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY contentChanged)
  Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY contentChanged)
  Q_PROPERTY(bool automaticMarked READ automaticMarked CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString topCaption READ topCaption CONSTANT)
  Q_PROPERTY(QString allCaption READ allCaption CONSTANT)
  Q_PROPERTY(QString automaticLabel READ automaticLabel CONSTANT)
  Q_PROPERTY(QString automaticSubtitle READ automaticSubtitle CONSTANT)
  Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

 public:
  static constexpr int kDelayStepMs = 35;
  static constexpr int kDelayCapMs = 400;

  // `current` is the choice in force when the sheet opens.
  ServerSelectorModel(RegionsService& regions, ServerSelectionRef current, QObject* parent = nullptr);

  // The region choices in the order shown; new objects on every change of
  // the region list.
  const std::vector<ServerSelectionRef>& selections() const { return selections_; }
  QVariantList rows() const;
  bool showSpinner() const;
  bool showEmpty() const;
  bool automaticMarked() const { return current_->isAuto; }
  bool isMarked(const ServerSelection& selection) const;

  static int fadeDelayMs(int position);

  static QString title() { return QStringLiteral("Выбери сервер"); }
  static QString topCaption() { return QStringLiteral("Топ-сервер"); }
  static QString allCaption() { return QStringLiteral("Все серверы"); }
  static QString automaticLabel() { return QStringLiteral("Супербыстрый"); }
  static QString automaticSubtitle() { return QStringLiteral("Весь мир"); }
  static QString emptyText() { return QStringLiteral("Нет доступных серверов"); }

  // Hand back the automatic constant or the row's selection, once; the
  // sheet stops following the regions from then on.
  Q_INVOKABLE void chooseAutomatic();
  Q_INVOKABLE void choose(int row);

 Q_SIGNALS:
  void contentChanged();
  // The choice as a QVariant holding a ServerSelectionRef; emitted at most once.
  void chosen(const QVariant& selection);

 private:
  void rebuild();
  void finish(const ServerSelectionRef& selection);

  QPointer<RegionsService> regions_;
  ServerSelectionRef current_;
  std::vector<ServerSelectionRef> selections_;
  bool finished_ = false;
};

}  // namespace qel
