#pragma once
// Work that may wait a moment behind the events already queued on this thread: posted with
// Qt::LowEventPriority, so an answer queued meanwhile with normal priority (a finished page from
// its builder thread, a step of the viewer) is handled first. Calls run in the order posted, on
// the thread the object lives in; calls still waiting when the object goes are dropped (a caller
// that must not lose one runs it itself before).
#include <QObject>

#include <functional>

class TLowPriorityCall : public QObject {
public:
  explicit TLowPriorityCall(QObject *parent = nullptr) : QObject(parent) {}
  void Post(std::function<void()> call);

protected:
  bool event(QEvent *event) override;
};
