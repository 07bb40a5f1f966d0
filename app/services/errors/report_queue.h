// Envelopes waiting for the collector, one file each in a private folder,
// oldest first. The queue is bounded: the oldest are dropped beyond it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qel {

class ReportQueue {
 public:
  static constexpr int kMaxEnvelopes = 30;

  explicit ReportQueue(QString folder);

  // Throws std::runtime_error when the file cannot be written.
  void push(const std::string& eventId, const QByteArray& envelope);
  QStringList pending() const;  // file paths, oldest first
  QByteArray load(const QString& path) const;
  void drop(const QString& path);

 private:
  QString folder_;
};

}  // namespace qel
