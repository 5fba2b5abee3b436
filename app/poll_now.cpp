/*
 * Queues one run of the window's _poll_queue on the application object's thread.
 */
#include "app/poll_now.h"

#include "app/app_window.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quenlix {

void poll_now(const QPointer<App>& window) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [window] {
        // Tested when the call runs, not when queued: the window may have gone in between.
        if (window) window->_poll_queue();
      },
      Qt::QueuedConnection);
}

}  // namespace quenlix
