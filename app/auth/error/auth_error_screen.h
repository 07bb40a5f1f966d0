// The common failure page of the sign-in flow: a red plate, a title, a
// text, and one button that opens the support site or goes back.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace qel {

class AuthErrorScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in flow")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(bool showSupport READ showSupport CONSTANT)
  Q_PROPERTY(QString buttonText READ buttonText CONSTANT)

 public:
  enum class Kind { generic, telegramNotFound };

  explicit AuthErrorScreen(Kind kind, QObject* parent = nullptr);

  QString title() const;
  QString subtitle() const;
  bool showSupport() const { return kind_ == Kind::generic; }
  QString buttonText() const;
  Kind kind() const { return kind_; }

  // "НАПИСАТЬ В ПОДДЕРЖКУ" opens the support site, "ВЕРНУТЬСЯ НАЗАД" goes
  // back.
  Q_INVOKABLE void mainAction();
  Q_INVOKABLE void goBack();

 Q_SIGNALS:
  void backRequested();

 private:
  Kind kind_;
};

}  // namespace qel
