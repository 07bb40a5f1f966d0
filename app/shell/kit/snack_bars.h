// The application's snack bars: short notices at the bottom of the window,
// one at a time, each for its own duration, the next one after it. Timers
// run on the Scheduler. QelSnackBarHost draws the current one.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>

#include "app/services/async/scheduler.h"
#include "app/shell/cpp_singleton.h"

namespace qel {

class SnackBars : public QObject, public CppSingleton<SnackBars> {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString text READ text NOTIFY currentChanged)
  Q_PROPERTY(bool shown READ shown NOTIFY currentChanged)

 public:
  static constexpr int kDefaultMs = 4000;
  static constexpr int kBriefMs = 1000;


  // Shows `text` for `durationMs`, after the ones already waiting.
  Q_INVOKABLE void show(const QString& text, int durationMs = kDefaultMs);
  // The one-second notice (copies to the clipboard).
  Q_INVOKABLE void showBrief(const QString& text) { show(text, kBriefMs); }
  // Hides the current notice and drops the waiting ones.
  Q_INVOKABLE void clear();

  QString text() const { return shown() ? queue_.front().text : QString(); }
  bool shown() const { return !queue_.empty(); }

 Q_SIGNALS:
  void currentChanged();

 private:
  friend class CppSingleton<SnackBars>;
  SnackBars() = default;
  void startFront();
  void next();

  struct Notice {
    QString text;
    int durationMs;
  };
  std::deque<Notice> queue_;  // the front one is shown
  std::unique_ptr<Timer> timer_;
};

}  // namespace qel
