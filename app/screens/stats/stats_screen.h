// The statistics page: totals of the locally stored sessions for one of
// four periods, read again whenever a session starts or ends. The skeleton
// shows while a read runs; a read that fails ends in the empty body and a
// console line, and of reads begun one after the other only the newest
// shows.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "app/services/stats/stats_aggregate.h"

namespace qel {

class StatsService;

// The two numbers of the time card: whole hours, and the minutes left when
// there is at least one.
struct DurationParts {
  int64_t hours = 0;
  std::optional<int64_t> minutes;
  static DurationParts of(Millis total);
  bool operator==(const DurationParts&) const = default;
};

// "КБ" below 1 MiB, "МБ" below 1 GiB, "ГБ" from there on.
QString trafficUnit(int64_t bytes);

class StatsScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the statistics route")
  Q_PROPERTY(QStringList periodTitles READ periodTitles CONSTANT)
  Q_PROPERTY(int period READ period NOTIFY periodChanged)
  Q_PROPERTY(QString body READ body NOTIFY contentChanged)
  Q_PROPERTY(QString hours READ hours NOTIFY contentChanged)
  Q_PROPERTY(QString minutes READ minutes NOTIFY contentChanged)
  Q_PROPERTY(QString traffic READ traffic NOTIFY contentChanged)
  Q_PROPERTY(QString trafficUnit READ trafficUnitText NOTIFY contentChanged)
  Q_PROPERTY(QString connections READ connections NOTIFY contentChanged)
  Q_PROPERTY(QString disconnections READ disconnections NOTIFY contentChanged)
  Q_PROPERTY(QString averageDuration READ averageDuration NOTIFY contentChanged)
  Q_PROPERTY(QString topServer READ topServer NOTIFY contentChanged)

 public:
  using Aggregate = std::function<QCoro::Task<StatsAggregate>(StatsPeriod)>;

  // Over the service's totals; the first read starts at once.
  explicit StatsScreen(StatsService& service, QObject* parent = nullptr);
  // The same with another source of totals.
  StatsScreen(StatsService& service, Aggregate aggregate, QObject* parent = nullptr);

  QStringList periodTitles() const;
  int period() const { return static_cast<int>(period_); }
  // "loading", "data" or "empty".
  QString body() const;
  // Texts of the cards; "" where a card shows nothing.
  QString hours() const;
  QString minutes() const;
  QString traffic() const;
  QString trafficUnitText() const;
  QString connections() const;
  QString disconnections() const;
  QString averageDuration() const;
  QString topServer() const;

  // A tap on a segment; the selected one reads nothing.
  Q_INVOKABLE void select(int period);

 Q_SIGNALS:
  void periodChanged();
  void contentChanged();

 private:
  void load();
  QCoro::Task<void> runLoad();

  Aggregate aggregate_;
  StatsPeriod period_ = StatsPeriod::today;
  std::optional<StatsAggregate> totals_;
  bool loading_ = true;
  int loads_ = 0;
};

}  // namespace qel
