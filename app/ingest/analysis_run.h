#pragma once
// Analyze: every jornada of the card by file times (or by the EXIF dates a
// previous run stored for the very same files), then the EXIF pass that
// checks the grouping.

#include "app/services/worker_threads.h"
#include "core/card/exif_helper.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace quenlix {

class PreviewLoader;
class Session;

class AnalysisRun {
 public:
  // Opens the analysis window for the chronological jornadas and the
  // destination root, with what the scan found of the card besides its
  // photos (read errors, videos); called on the UI thread.
  using ShowWindow = std::function<void(std::vector<Jornada> grupos, std::filesystem::path dst, CardScan card)>;

  // The card's folders are listed through `folder_reader`; the EXIF pass
  // asks `locate_exif_helper` where the quenlix-exif helper is, and reads
  // with it what it can before exiftool.
  AnalysisRun(Session& session, ShowWindow show_window, ExifHelperLocator locate_exif_helper,
              FolderReader& folder_reader = system_folder_reader());
  // Stops the EXIF passes still running and waits for every run. A pass's
  // exiftool runs in hand are killed and reaped.
  ~AnalysisRun() = default;

  // The mode card's action once the start check has passed: enters the busy
  // state, logs "Analizando {src}…", has the session's preview loader start
  // its exiftool processes, and runs on a thread of its own. The
  // run's "done" ends the busy state and opens the window; the same thread
  // then goes on with the EXIF pass, which logs its progress and verdict;
  // its exiftool runs wait for the window's first previews (within bounds),
  // the EXIF helper's do not. A pass that
  // read no EXIF date says so instead of a verdict and stores nothing; one
  // that read only some says how many before its verdict. What the
  // scan could not read of the card is logged in one warning line before
  // the count.
  // Runs may overlap: a new one can start while an earlier pass goes on.
  void start(const std::filesystem::path& src, const std::filesystem::path& dst, double gap_hours);

  // Whether a run, its EXIF pass included, still reads the source `folder`
  // or one inside it. UI thread.
  bool reads(const std::filesystem::path& folder) const;
  // `ended` runs on the UI thread after each run has ended, its EXIF pass
  // included.
  void on_ended(std::function<void()> ended) { _on_ended = std::move(ended); }

 private:
  void _run(std::stop_token stop, const std::filesystem::path& src, const std::filesystem::path& dst,
            double gap_hours, PreviewLoader& previews);
  // Until the window is shown (`shown`) and the previews it asked for have
  // come, within bounds: the EXIF pass's exiftool runs come after them.
  void _wait_for_first_previews(PreviewLoader& previews, const std::atomic<bool>& shown, std::stop_token stop);

  Session& _session;
  ShowWindow _show_window;
  ExifHelperLocator _locate_exif_helper;
  FolderReader& _folder_reader;
  std::vector<std::filesystem::path> _reading;  // the sources of the runs under way; UI thread
  std::function<void()> _on_ended;
  // Taken by the runs' last messages, which the queue may hold after this
  // object has gone.
  std::shared_ptr<AnalysisRun*> _self = std::make_shared<AnalysisRun*>(this);
  WorkerThreads _runs;  // last, so the runs end while the members they use live
};

}  // namespace quenlix
