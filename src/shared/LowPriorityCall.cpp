/*
 * Each posted call travels in its own event, whose type is registered once per process. The call
 * runs when that event reaches the object.
 */
#include "LowPriorityCall.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type CallEvent = QEvent::Type(QEvent::registerEventType());

struct TCall : QEvent {
  explicit TCall(std::function<void()> f) : QEvent(CallEvent), fn(std::move(f)) {}
  std::function<void()> fn;
};

} // namespace

void TLowPriorityCall::Post(std::function<void()> call) {
  QCoreApplication::postEvent(this, new TCall(std::move(call)), Qt::LowEventPriority);
}

bool TLowPriorityCall::event(QEvent *event) {
  if (event->type() != CallEvent)
    return QObject::event(event);
  // An empty function is skipped, but the event is still consumed.
  if (const auto &fn = static_cast<TCall *>(event)->fn)
    fn();
  return true;
}
