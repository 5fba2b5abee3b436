#pragma once
// Lets a worker that has just ended a stage have the window handle its queue
// at once rather than at the next 100 ms poll: the user is waiting for it.

#include <QPointer>

namespace quenlix {

class App;

// Safe from any thread, also while the window goes away: it touches only the
// pointer's shared block and the application object. Make `window` on the UI
// thread and hand it to the worker.
void poll_now(const QPointer<App>& window);

}  // namespace quenlix
