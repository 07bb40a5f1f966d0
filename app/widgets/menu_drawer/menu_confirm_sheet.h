// A question of the menu in the shared sheet frame: the logout
// confirmation and the two deletion warnings. Both buttons close the sheet
// first; the confirming one acts once, however often it is pressed.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qel {

class MenuConfirmSheet : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the menu")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
  Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
  // The confirming button in the error colour, else in the light fill.
  Q_PROPERTY(bool danger READ danger CONSTANT)
  // Drawn as a card clear of the window's sides and bottom, all corners
  // rounded, else standing on the window's bottom edge.
  Q_PROPERTY(bool floating READ floating CONSTANT)

 public:
  struct Texts {
    QString title;
    QString text;
    QString cancel;
    QString confirm;
    bool danger = false;
    bool floating = false;
  };

  MenuConfirmSheet(Texts texts, std::function<void()> onConfirm, QObject* parent = nullptr);

  QString title() const { return texts_.title; }
  QString text() const { return texts_.text; }
  QString cancelText() const { return texts_.cancel; }
  QString confirmText() const { return texts_.confirm; }
  bool danger() const { return texts_.danger; }
  bool floating() const { return texts_.floating; }

  Q_INVOKABLE void confirm();

 private:
  Texts texts_;
  std::function<void()> onConfirm_;
  bool confirmed_ = false;
};

}  // namespace qel
