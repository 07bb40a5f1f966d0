/*
 * Stores envelopes one file each in a folder, named by queue time and event id so that name order
 * is queue order. push writes each file atomically and then trims the queue to kMaxEnvelopes;
 * pending, load and drop serve the sender.
 */
#include "app/services/errors/report_queue.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

#include "app/services/async/scheduler.h"
#include "app/services/storage/damaged_entry.h"

namespace qel {

ReportQueue::ReportQueue(QString folder) : folder_(std::move(folder)) {}

void ReportQueue::push(const std::string& eventId, const QByteArray& envelope) {
  ensurePrivateFolder(folder_, "[REPORT]");
  QDir dir(folder_);
  // Names sort by the time they were queued.
  const QString name = QStringLiteral("%1-%2.envelope")
                           .arg(nowMsSinceEpoch(), 15, 10, QLatin1Char('0'))
                           .arg(QString::fromStdString(eventId));
  // QSaveFile writes elsewhere and renames on commit, so pending() never sees a partly written
  // envelope under its final name.
  QSaveFile file(dir.filePath(name));
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot queue report: " + name.toStdString());
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  file.write(envelope);
  if (!file.commit()) throw std::runtime_error("cannot queue report: " + name.toStdString());
  const QStringList queued = pending();
  // With 32 files and a bound of 30, i takes the values 0 and 1, dropping the two oldest; the new
  // file sorts last unless the clock moved back.
  for (qsizetype i = 0; i + kMaxEnvelopes < queued.size(); ++i) drop(queued[i]);
}

QStringList ReportQueue::pending() const {
  QDir dir(folder_);
  QStringList paths;
  // Name order is time order because the millisecond prefix is zero-padded to a fixed 15 digits.
  for (const QString& name :
       dir.entryList({QStringLiteral("*.envelope")}, QDir::Files, QDir::Name))
    paths << dir.filePath(name);
  return paths;
}

QByteArray ReportQueue::load(const QString& path) const {
  QFile file(path);
  // A missing or unreadable file loads as empty instead of throwing.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void ReportQueue::drop(const QString& path) { QFile::remove(path); }

}  // namespace qel
