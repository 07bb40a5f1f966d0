// Whether the kit animates. The program leaves it on; tests turn it off so
// that views stand still and show their final state at once.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/shell/cpp_singleton.h"

namespace qel {

class MotionSwitch : public QObject, public CppSingleton<MotionSwitch> {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool animationsEnabled READ animationsEnabled WRITE setAnimationsEnabled NOTIFY
                 animationsEnabledChanged)

 public:
  bool animationsEnabled() const { return enabled_; }
  void setAnimationsEnabled(bool enabled);

 Q_SIGNALS:
  void animationsEnabledChanged();

 private:
  friend class CppSingleton<MotionSwitch>;
  MotionSwitch() = default;
  bool enabled_ = true;
};

}  // namespace qel
