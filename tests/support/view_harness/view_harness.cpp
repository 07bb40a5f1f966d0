#include "support/view_harness/view_harness.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/shell/shell_engine.h"
#include "support/event_loop/run_until.h"

namespace qel::testing {

namespace {

// Saved by the first live harness and restored by the last, so nested harnesses share one
// installed handler.
QtMessageHandler previousHandler = nullptr;
int liveHarnesses = 0;

// While a harness lives, every warning fails the running test: a QML
// warning is a broken binding, a missing property or a failed load. The
// offscreen platform's own notes are not about the view.
void failOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Every message still goes to the previous handler first, so output looks as it would without
  // the harness; only then is it judged.
  previousHandler(type, context, message);
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (QString::fromLatin1(context.category).startsWith(QStringLiteral("qt.qpa"))) return;
  ADD_FAILURE() << "warning while a view is loaded: " << message.toStdString();
}

QDir buildTree() { return QDir(QStringLiteral(QEL_BUILD_DIR)); }

// Breadth first through both trees: items made by a Repeater or a Loader
// are visual children without being QObject children.
QObject* findIn(QObject* root, const QString& objectName) {
  // seen keeps an object from being visited twice, since an item can be both a QObject child and a
  // visual child of the same parent.
  QList<QObject*> queue{root};
  QSet<QObject*> seen;
  while (!queue.isEmpty()) {
    QObject* object = queue.takeFirst();
    if (seen.contains(object)) continue;
    seen.insert(object);
    // The first match in breadth-first order wins, so the shallowest object of that name is
    // returned. At equal depth, a parent's QObject children come before its visual children.
    if (object->objectName() == objectName) return object;
    queue.append(object->children());
    if (auto* item = qobject_cast<QQuickItem*>(object))
      for (QQuickItem* child : item->childItems()) queue.append(child);
  }
  return nullptr;
}

}  // namespace

ViewHarness::ViewHarness(QString suite) : suite_(std::move(suite)) {
  EnsureApplication<QGuiApplication>();
  // Only the harness that raises the count from zero installs the handler.
  if (liveHarnesses++ == 0) previousHandler = qInstallMessageHandler(failOnWarning);
  window_ = std::make_unique<QQuickWindow>();
  window_->resize(kWidth, kHeight);
  engine_ = std::make_unique<QQmlEngine>();
  setUpShellEngine(*engine_, buildTree().filePath(QStringLiteral("data/vantle_assets")));
  window_->show();
  window_->requestActivate();
  // Throws when the window is not exposed within the guard, so no test runs against a window that
  // cannot draw.
  if (!QTest::qWaitForWindowExposed(window_.get(), kHangGuardMs))
    throw std::runtime_error("the offscreen window was not exposed");
}

ViewHarness::~ViewHarness() {
  // Views first: they bind to the engine and to models the test owns.
  delete root_;
  root_ = nullptr;
  engine_.reset();
  window_.reset();
  // The harness that brings the count back to zero restores the handler saved by the first.
  if (--liveHarnesses == 0) qInstallMessageHandler(previousHandler);
}

QQuickItem* ViewHarness::load(const QString& path, const QVariantMap& properties) {
  return loadUrl(QUrl(QStringLiteral("qrc:/qt/qml/Qel/") + path), properties);
}

QQuickItem* ViewHarness::loadUrl(const QUrl& url, const QVariantMap& properties) {
  const QString path = url.toString();
  // The previous view is deleted before the new component is created, so two views never coexist
  // in the window or bind at the same time.
  delete root_;
  root_ = nullptr;
  QQmlComponent component(engine_.get(), url);
  if (!component.isReady())
    throw std::runtime_error("view " + path.toStdString() +
                             " did not load: " + component.errorString().toStdString());
  // Initial properties are set during creation, which is what lets required properties be given.
  QObject* made = component.createWithInitialProperties(properties);
  auto* item = qobject_cast<QQuickItem*>(made);
  // A root that is not a QQuickItem cannot be placed in the window, so it is deleted before the
  // throw.
  if (item == nullptr) {
    delete made;
    throw std::runtime_error("view " + path.toStdString() +
                             " did not load: " + component.errorString().toStdString());
  }
  root_ = item;
  QQuickItem* content = window_->contentItem();
  // The view fills the content item and follows its later size changes. The connections use root_
  // as context, so they go away with the view.
  root_->setParentItem(content);
  root_->setSize(content->size());
  QObject::connect(content, &QQuickItem::widthChanged, root_,
                   [this] { root_->setWidth(window_->contentItem()->width()); });
  QObject::connect(content, &QQuickItem::heightChanged, root_,
                   [this] { root_->setHeight(window_->contentItem()->height()); });
  // Looked up once per load. Being a QPointer, it becomes null if the route host is destroyed.
  routeHost_ = findIn(root_, QStringLiteral("routeHost"));
  settle();
  return root_;
}

QQuickItem* ViewHarness::loadWithModel(const QString& path, QObject* model) {
  return load(path, {{QStringLiteral("model"), QVariant::fromValue(model)}});
}

bool ViewHarness::has(const QString& objectName) const {
  // Unlike find(), this answers false rather than throwing when nothing matches or no view is
  // loaded.
  return root_ != nullptr && findIn(root_, objectName) != nullptr;
}

QObject* ViewHarness::find(const QString& objectName) const {
  if (root_ != nullptr)
    if (QObject* found = findIn(root_, objectName)) return found;
  throw std::runtime_error("no object named " + objectName.toStdString() + " in the view");
}

QQuickItem* ViewHarness::item(const QString& objectName) const {
  auto* found = qobject_cast<QQuickItem*>(find(objectName));
  if (found == nullptr) throw std::runtime_error(objectName.toStdString() + " is not an item");
  return found;
}

QQuickItem* ViewHarness::itemIn(const QString& scope, const QString& objectName) const {
  // item(scope) throws when the scope is missing. The search includes the scope item itself.
  auto* found = qobject_cast<QQuickItem*>(findIn(item(scope), objectName));
  if (found == nullptr)
    throw std::runtime_error("no item named " + objectName.toStdString() + " in " +
                             scope.toStdString());
  return found;
}

QVariant ViewHarness::read(const QString& objectName, const char* property) const {
  QObject* object = find(objectName);
  const QVariant value = object->property(property);
  // An invalid value is taken to mean the object has no such property, which is reported by
  // throwing.
  if (!value.isValid())
    throw std::runtime_error(objectName.toStdString() + " has no property " + property);
  return value;
}

QString ViewHarness::text(const QString& objectName) const {
  return read(objectName, "text").toString();
}

QColor ViewHarness::color(const QString& objectName) const {
  return read(objectName, "color").value<QColor>();
}

bool ViewHarness::visible(const QString& objectName) const { return item(objectName)->isVisible(); }

namespace {

// The attached Accessible values, read the way a binding in the item reads
// them.
QString accessible(QObject* object, const char* which) {
  // Evaluated in the item's own context with the item as scope object, so "Accessible.name"
  // resolves to that item's attached property.
  QQmlExpression expression(qmlContext(object), object,
                            QStringLiteral("Accessible.") + QString::fromLatin1(which));
  bool undefined = false;
  const QVariant value = expression.evaluate(&undefined);
  if (expression.hasError())
    throw std::runtime_error(expression.error().toString().toStdString());
  // An undefined result becomes an empty string, not an error.
  return undefined ? QString() : value.toString();
}

}  // namespace

QString ViewHarness::accessibleName(const QString& objectName) const {
  return accessible(find(objectName), "name");
}

QString ViewHarness::accessibleDescription(const QString& objectName) const {
  return accessible(find(objectName), "description");
}

void ViewHarness::click(const QString& objectName) {
  QQuickItem* target = item(objectName);
  // The centre in scene coordinates. For example, a 100 x 40 item at scene position (10, 20) is
  // clicked at (60, 40).
  clickAt(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
}

void ViewHarness::clickAt(QPointF windowPoint) {
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, windowPoint.toPoint());
  settle();
}

void ViewHarness::drag(QPointF from, QPointF to) {
  constexpr int kSteps = 10;
  QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
  for (int step = 1; step <= kSteps; ++step)
    QTest::mouseMove(window_.get(), (from + (to - from) * step / kSteps).toPoint(), 16);
  QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, to.toPoint(), 16);
  settle();
}

void ViewHarness::type(const QString& text) {
  // Each character as a key with its text, so Cyrillic input arrives too.
  for (const QChar character : text) {
    // Characters outside ASCII have no key code, so they go as Key_unknown carrying their text.
    const Qt::Key code = character.unicode() < 0x80
                             ? QTest::asciiToKey(static_cast<char>(character.unicode()))
                             : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, window_.get(), code, QString(character), Qt::NoModifier);
  }
  settle();
}

void ViewHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window_.get(), key, modifiers);
  settle();
}

void ViewHarness::resize(int width, int height) {
  window_->resize(width, height);
  settle();
}

void ViewHarness::settle() {
  Settle();
  // A route that moves stands nowhere yet: what follows waits for the end
  // of its transition.
  const auto moving = [this] { return routeHost_ && routeHost_->property("moving").toBool(); };
  if (moving()) {
    // A transition that never ends adds a failure but lets the test continue.
    if (!RunUntil([&] { return !moving(); })) ADD_FAILURE() << "a route transition never ended";
    Settle();
  }
  // Objects scheduled with deleteLater are destroyed now, so none survive into the next step of
  // the test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString ViewHarness::grab(const QString& state) {
  settle();
  const QImage image = window_->grabWindow();
  // A null image means nothing was rendered, which is reported by throwing.
  if (image.isNull()) throw std::runtime_error("the window did not render");
  QDir folder = buildTree();
  const QString relative = QStringLiteral("screenshots/") + suite_;
  // mkpath creates every missing folder below the build tree.
  if (!folder.mkpath(relative)) throw std::runtime_error("cannot make " + relative.toStdString());
  // For suite "login" and state "empty", the file is <build>/screenshots/login/empty.png.
  const QString path = folder.filePath(relative + QLatin1Char('/') + state + QStringLiteral(".png"));
  if (!image.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
  return path;
}

void ViewHarness::grabBothSizes(const QString& state) {
  // Resizing first makes the standard shot independent of any size the test left the window at.
  resize(kWidth, kHeight);
  grab(state);
  resize(kMinimumWidth, kMinimumHeight);
  grab(state + QStringLiteral("-420x640"));
  resize(kWidth, kHeight);
  settle();
}

}  // namespace qel::testing
