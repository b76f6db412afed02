// Hands work from the link's threads to the main thread. Queued
// invocations on one receiver run in the order they were posted; once the
// receiver is gone, what is still queued for it is dropped.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace app::qt {

inline void postTo(QObject* receiver, std::function<void()> work) {
  QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

}  // namespace app::qt
