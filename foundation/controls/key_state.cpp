/*
 * Key queries have two sources: modifiers are asked of Qt at the moment of the call, and other
 * keys are looked up in a set that an application-wide event filter keeps. WatchKeys installs that
 * filter once. The application owns the watcher, and its destroyed signal resets the global
 * pointer, so a later application object can get a new one.
 */
#include "foundation/controls/key_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QSet>

#include "foundation/controls/virtual_keys.h"

namespace vl {
namespace {

// Watches every key event of the application: the keys pressed and not yet
// released.  A release is matched to its press by the key's scan code where
// the platform tells one (Shift may change the key a release reports).
class TKeyWatcher : public QObject {
 public:
  bool IsDown(int qtKey) const { return down_.contains(qtKey); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The filter may see one key press several times, as it is delivered to the window and
        // then to widgets; inserting again changes nothing.
        down_.insert(key->key());
        if (key->nativeScanCode() != 0) byScanCode_.insert(key->nativeScanCode(), key->key());
        break;
      }
      case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat sends releases while the key is still held, and these must not take it out
        // of the set.
        if (key->isAutoRepeat()) break;
        down_.remove(key->key());
        // If "1" is pressed and Shift is added before the release, the release may report "!".
        // Removing "!" has no effect, but the scan code still leads to the stored "1".
        if (key->nativeScanCode() != 0) down_.remove(byScanCode_.take(key->nativeScanCode()));
        break;
      }
      case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
          down_.clear();
          byScanCode_.clear();
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QSet<int> down_;
  QHash<quint32, int> byScanCode_;
};

TKeyWatcher* watcher = nullptr;

void WatchKeys() {
  if (watcher != nullptr || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  watcher = new TKeyWatcher;
  watcher->setParent(QCoreApplication::instance());
  QObject::connect(watcher, &QObject::destroyed, [] { watcher = nullptr; });
  QCoreApplication::instance()->installEventFilter(watcher);
}

Qt::KeyboardModifiers Modifiers() { return QGuiApplication::queryKeyboardModifiers(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchKeys)

bool IsKeyDown(int virtualKey) {
  if (const int modifier = ModifierOfVirtualKey(virtualKey); modifier != 0) return (Modifiers() & modifier) != 0;
  // Tries again in case no watcher exists yet; keys pressed before it is installed are not known
  // to it.
  WatchKeys();
  if (watcher == nullptr) return false;
  // One virtual key may stand for several Qt keys, and any of them being down is enough.
  for (const int key : QtKeysOfVirtualKey(virtualKey)) {
    if (watcher->IsDown(key)) return true;
  }
  return false;
}

bool IsShiftDown() { return (Modifiers() & Qt::ShiftModifier) != 0; }

bool IsCtrlWithoutAlt() {
  const Qt::KeyboardModifiers modifiers = Modifiers();
  return (modifiers & Qt::ControlModifier) != 0 && (modifiers & Qt::AltModifier) == 0;
}

}  // namespace vl
