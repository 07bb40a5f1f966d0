// The short sheets after a purchase request: the note that the payment is
// on its way, and the error that no payment could be started.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qel {

class PaymentNote : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its route")
  Q_PROPERTY(QColor badgeColor READ badgeColor CONSTANT)
  Q_PROPERTY(QString badgeAsset READ badgeAsset CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QString buttonText READ buttonText CONSTANT)

 public:
  // "Оплата зачислится\nв течение пары минут", "ХОРОШО, ЖДУ".
  static std::unique_ptr<PaymentNote> pending();
  // The title and message of a failed purchase, "ПОНЯТНО".
  static std::unique_ptr<PaymentNote> error(QString title, QString message);

  QColor badgeColor() const { return badgeColor_; }
  QString badgeAsset() const { return badgeAsset_; }
  QString title() const { return title_; }
  QString text() const { return text_; }
  QString buttonText() const { return buttonText_; }

 private:
  PaymentNote(QColor badgeColor, QString badgeAsset, QString title, QString text, QString buttonText);

  QColor badgeColor_;
  QString badgeAsset_;
  QString title_;
  QString text_;
  QString buttonText_;
};

}  // namespace qel
