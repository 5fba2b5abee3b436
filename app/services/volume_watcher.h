#pragma once
// VolumeWatcher: says when a card volume comes or goes under the volume
// roots, as soon as the system tells, and costs nothing while nothing
// happens: no timer polls. It listens to
// - each volume root (a volume's folder appears and goes there) or, for a
//   root that does not exist yet, the nearest folder above it that does, so
//   that the root is watched from the moment it appears (the first card
//   ever on a fresh Linux machine makes /media/<user>);
// - on Linux, the mount table, whose poll() signals every mount and
//   unmount: a volume's folder is often made before its file system is
//   mounted on it, and stays a moment after it is unmounted, so the folder
//   alone would show an empty folder both times. A mount table that is a
//   plain file (a test's) is watched for changes instead.
// Events come in bursts (folder made, then mounted), so the cards are
// looked for once the burst has settled.

#include "core/base/mount_table.h"

#include <QObject>
#include <filesystem>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace quenlix {

class VolumeWatcher : public QObject {
  Q_OBJECT
 public:
  // How long after the last event of a burst the cards are looked for.
  static constexpr int SETTLE_MS = 250;

  // Finds the cards under `roots` now (detect_cards), and watches from here on.
  explicit VolumeWatcher(std::vector<std::filesystem::path> roots,
                         std::filesystem::path mount_table = MOUNT_TABLE, QObject* parent = nullptr);
  ~VolumeWatcher() override;

  // The cards as last found, in detect_cards' order.
  const std::vector<std::filesystem::path>& cards() const { return _cards; }

  // Looks for the cards now (the "↻" button), without a cards_changed.
  const std::vector<std::filesystem::path>& refresh();

 signals:
  // The cards found after an event differ from those before it: those that
  // came and those that went, each in detect_cards' order.
  void cards_changed(const std::vector<std::filesystem::path>& arrived,
                     const std::vector<std::filesystem::path>& left);

 private:
  void _event();
  void _look();
  void _watch_roots();
  void _watch_mount_table();

  const std::vector<std::filesystem::path> _roots;
  const std::filesystem::path _mount_table;
  std::vector<std::filesystem::path> _cards;
  QFileSystemWatcher* _folders;
  QTimer* _settle;
  QSocketNotifier* _mounts = nullptr;
  int _mounts_fd = -1;
};

}  // namespace quenlix
