// The six-digit code typed over six boxes: whatever the user types or
// pastes, only digits stay, and only the first six of them. The sign-in code
// screen and the e-mail add sheet share it.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace qel {

class CodeEntry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the screen that asks for a code")
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(bool complete READ complete NOTIFY textChanged)
  // The box the next digit goes into.
  Q_PROPERTY(int activeBox READ activeBox NOTIFY textChanged)
  Q_PROPERTY(int boxCount READ boxCount CONSTANT)

 public:
  static constexpr int kLength = 6;

  explicit CodeEntry(QObject* parent = nullptr);

  QString text() const { return text_; }
  bool complete() const { return text_.size() == kLength; }
  int activeBox() const;
  int boxCount() const { return kLength; }

  // A change by the user: the field's whole new text, cleaned and kept.
  Q_INVOKABLE void edit(const QString& typed);
  // Empties the boxes; not a change by the user.
  void clear();

  // The digits of `typed`, at most six.
  static QString clean(const QString& typed);

 Q_SIGNALS:
  void textChanged();
  // After every change by the user, the cleaned text already in place.
  void edited();

 private:
  QString text_;
};

}  // namespace qel
