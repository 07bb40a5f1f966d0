// The application-wide QML singletons are C++ objects that outlive every
// QML engine: each engine is handed the one instance and never owns it.
#pragma once

#include <QJSEngine>

class QQmlEngine;

namespace qel {

template <typename T>
class CppSingleton {
 public:
  static T& instance() {
    static T* const object = new T;
    return *object;
  }
  // Called by a QML engine for `QML_SINGLETON` types.
  static T* create(QQmlEngine*, QJSEngine*) {
    T* object = &instance();
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
  }
};

}  // namespace qel
