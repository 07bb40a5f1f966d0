// `OnScreen.visible`: whether an item is really seen, i.e. visible itself and
// through all its parents, on a window that is shown and not minimised. A
// looping animation binds its `running` to it: an animation turning on an
// item nobody sees still makes the window draw every frame.
//
// Written inside an animation (`running: OnScreen.visible`), it speaks of the
// item the animation belongs to, the nearest item among its parents.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace qel {

class OnScreenAttached : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)

 public:
  explicit OnScreenAttached(QObject* attachee);

  bool visible() const { return visible_; }

 Q_SIGNALS:
  void visibleChanged();

 private:
  void follow(QQuickWindow* window);
  void update();

  QPointer<QQuickItem> item_;
  QPointer<QQuickWindow> window_;
  QMetaObject::Connection windowShown_;
  bool visible_ = false;
};

class OnScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("OnScreen is an attached property")
  QML_ATTACHED(OnScreenAttached)

 public:
  static OnScreenAttached* qmlAttachedProperties(QObject* object) {
    return new OnScreenAttached(object);
  }
};

}  // namespace qel
