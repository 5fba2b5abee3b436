#pragma once
// Fast Ingest: the card's latest jornada, straight into its day folder.

#include "core/card/jornadas.h"
#include "core/card/scanner.h"

#include <QString>
#include <filesystem>
#include <thread>

class QWidget;

namespace quenlix {

class Dialogs;
class Session;

class FastIngest {
 public:
  // The event-name question opens over `dialog_parent`; the card's folders
  // are listed through `folder_reader`.
  FastIngest(Session& session, Dialogs& dialogs, QWidget* dialog_parent,
             FolderReader& folder_reader = system_folder_reader());
  // Waits for a scan still running (the listing and dating of the card).
  ~FastIngest() = default;

  // The mode card's action once the start check has passed: enters the busy
  // state, logs "⚡ Fast Ingest desde {src}…" and scans the card on a thread
  // of its own, by file times at `gap_hours`. The scan hands its last
  // jornada to the UI thread, which asks for or recalls its event name and
  // starts the copy run. What the scan could not read of the card is logged
  // in one warning line; that and the card's videos reach the copy run,
  // which then ends with a warning instead of "✅ Listo.".
  void start(const std::filesystem::path& src, const std::filesystem::path& dst, double gap_hours);

 private:
  void _scan(const std::filesystem::path& src, const std::filesystem::path& dst, double gap_hours);
  void _scan_ended(Jornada jornada, std::filesystem::path dst, CardScan card);
  void _copy(const Jornada& jornada, const std::filesystem::path& dst, const CardScan& card);
  QString _ask_event_name(const Jornada& jornada, const std::filesystem::path& dst);

  Session& _session;
  Dialogs& _dialogs;
  QWidget* _dialog_parent;
  FolderReader& _folder_reader;
  std::jthread _scan_thread;
};

}  // namespace quenlix
