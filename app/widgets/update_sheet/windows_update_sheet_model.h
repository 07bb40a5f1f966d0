// The update sheet's state: what the sheet shows in each phase of its
// updater, and what its buttons do. Closing the sheet cancels a running
// download; the updater itself lives on until its run has returned.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/services/update/windows_updater.h"

namespace qel {

class WindowsUpdateSheetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the main screen for each update sheet")

  // "available", "downloading", "verifying", "launching" or "failed".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(bool closeShown READ closeShown NOTIFY changed)
  // "" when the phase has no such button.
  Q_PROPERTY(QString primaryText READ primaryText NOTIFY changed)
  Q_PROPERTY(QString ghostText READ ghostText NOTIFY changed)
  // The plate turns to the error colour.
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  // Share of the plate filled from the bottom, 0..1.
  Q_PROPERTY(double plateFill READ plateFill NOTIFY changed)
  // "" outside the download.
  Q_PROPERTY(QString byteReadout READ byteReadout NOTIFY changed)

 public:
  struct Setup {
    std::shared_ptr<WindowsUpdater> updater;
    QString downloadUrl;
    QString expectedSha256;
    std::function<void()> onOpenInBrowser;
    std::optional<QString> version;
    std::optional<QString> summary;
    bool mandatory = false;
    WindowsUpdater::BeforeLaunch beforeLaunch;
  };

  explicit WindowsUpdateSheetModel(Setup setup);
  ~WindowsUpdateSheetModel() override;  // cancels the download

  QString phase() const;
  QString title() const;
  QString body() const;
  bool closeShown() const;
  QString primaryText() const;
  QString ghostText() const;
  bool failed() const;
  double plateFill() const;
  QString byteReadout() const;

  Q_INVOKABLE void primaryTapped();
  Q_INVOKABLE void ghostTapped();

  void _start();
  void _cancel();
  // bytes / 2^20 with one decimal.
  static QString _megabytes(qint64 bytes);

 Q_SIGNALS:
  void changed();
  // The sheet's "ПОЗЖЕ": the view closes its route.
  void closeRequested();

 private:
  enum class Action { none, start, later, cancel, retry, openInBrowser };
  Action primaryAction() const;
  Action ghostAction() const;
  void act(Action action);
  static QString label(Action action);
  const WindowsUpdateState& state() const { return setup_.updater->state(); }

  Setup setup_;
  bool resetAfterRun_ = false;
};

}  // namespace qel
