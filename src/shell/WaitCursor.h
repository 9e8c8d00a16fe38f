// The hourglass for the length of a long command, taken back on every way out.
#pragma once

#include <QCursor>
#include <QGuiApplication>

// Sets the wait cursor while it lives. It takes back only the cursor it set:
// nothing without a GUI application (pixel code runs in tests without one),
// and nothing when Esc has already cleared the override cursors in between,
// so another's override cursor set since then is left alone.
class WaitCursor {
public:
  WaitCursor() : set_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (set_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (!set_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QCursor* top = QGuiApplication::overrideCursor();
    if (top && top->shape() == Qt::WaitCursor) QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

private:
  bool set_;
};
