#pragma once
// QuitOnSignal: SIGTERM, SIGINT and SIGHUP end the program the way closing
// its window does, through the normal exit path, so every thread is joined
// and every exiftool process is told to quit.

#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

namespace quenlix {

class QuitOnSignal : public QObject {
  Q_OBJECT
 public:
  // Handles the three signals from now on: each one that comes runs `quit`
  // on this object's thread, by default QCoreApplication::quit(). A second
  // signal of the same kind takes its default action, ending the program at
  // once should the normal exit path hang. One object at a time.
  explicit QuitOnSignal(std::function<void()> quit = {}, QObject* parent = nullptr);
  // Gives the signals back their earlier handling.
  ~QuitOnSignal() override;
  QuitOnSignal(const QuitOnSignal&) = delete;
  QuitOnSignal& operator=(const QuitOnSignal&) = delete;

 private:
  void _on_signal();

  std::function<void()> _quit;
  // The handler may only write to a pipe; the UI thread hears it here.
  int _read_fd = -1;
  int _write_fd = -1;
  QSocketNotifier* _notifier = nullptr;
  struct sigaction _earlier[3];
};

}  // namespace quenlix
