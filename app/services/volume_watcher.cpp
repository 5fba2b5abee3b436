#include "app/services/volume_watcher.h"

#include "app/ui/path_text.h"
#include "core/card/scanner.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// `root` when it exists, else the nearest folder above it that does.
fs::path nearest_existing(const fs::path& root) {
  fs::path folder = root;
  std::error_code ec;
  while (!fs::is_directory(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

// The paths of `a` that `b` lacks, in `a`'s order.
std::vector<fs::path> missing_from(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
  std::vector<fs::path> out;
  std::copy_if(a.begin(), a.end(), std::back_inserter(out),
               [&b](const fs::path& p) { return std::find(b.begin(), b.end(), p) == b.end(); });
  return out;
}

}  // namespace

VolumeWatcher::VolumeWatcher(std::vector<fs::path> roots, fs::path mount_table, QObject* parent)
    : QObject(parent),
      _roots(std::move(roots)),
      _mount_table(std::move(mount_table)),
      _folders(new QFileSystemWatcher(this)),
      _settle(new QTimer(this)) {
  _settle->setSingleShot(true);
  _settle->setInterval(SETTLE_MS);
  connect(_settle, &QTimer::timeout, this, &VolumeWatcher::_look);
  connect(_folders, &QFileSystemWatcher::directoryChanged, this, &VolumeWatcher::_event);
  connect(_folders, &QFileSystemWatcher::fileChanged, this, &VolumeWatcher::_event);
  _watch_mount_table();
  _watch_roots();
  _cards = detect_cards(_roots);
}

VolumeWatcher::~VolumeWatcher() {
  delete _mounts;  // before its descriptor closes
  if (_mounts_fd >= 0) ::close(_mounts_fd);
}

const std::vector<fs::path>& VolumeWatcher::refresh() {
  _cards = detect_cards(_roots);
  return _cards;
}

void VolumeWatcher::_event() {
  // Each event of a burst puts the look off again: one look per burst.
  _settle->start();
}

void VolumeWatcher::_look() {
  // A root made or removed since the last look changes what is watched;
  // it is watched before the look, so a card mounted meanwhile is seen.
  _watch_roots();
  _watch_mount_table();
  std::vector<fs::path> now = detect_cards(_roots);
  std::vector<fs::path> arrived = missing_from(now, _cards);
  std::vector<fs::path> left = missing_from(_cards, now);
  _cards = std::move(now);
  if (!arrived.empty() || !left.empty()) emit cards_changed(arrived, left);
}

void VolumeWatcher::_watch_roots() {
  QStringList wanted;
  for (const fs::path& root : _roots) {
    const QString folder = to_qstring(nearest_existing(root));
    if (!wanted.contains(folder)) wanted << folder;
  }
  const QStringList watched = _folders->directories();
  for (const QString& folder : watched)
    if (!wanted.contains(folder)) _folders->removePath(folder);
  for (const QString& folder : wanted)
    if (!watched.contains(folder)) _folders->addPath(folder);
}

void VolumeWatcher::_watch_mount_table() {
  // A plain file (not the kernel's, which has no size) is watched for
  // changes, again after each look, since one replaced by a rename is no
  // longer watched.
  const QString table = to_qstring(_mount_table);
  std::error_code ec;
  if (!_folders->files().contains(table) && fs::is_regular_file(_mount_table, ec) &&
      fs::file_size(_mount_table, ec) > 0)
    _folders->addPath(table);
  if (_mounts) return;
  // The kernel's table marks a change with POLLPRI (and POLLERR) until the
  // next poll; it always reads as readable, so only that is listened to.
  _mounts_fd = ::open(_mount_table.c_str(), O_RDONLY | O_CLOEXEC);
  if (_mounts_fd < 0) return;
  _mounts = new QSocketNotifier(_mounts_fd, QSocketNotifier::Exception);
  connect(_mounts, &QSocketNotifier::activated, this, &VolumeWatcher::_event);
}

}  // namespace quenlix
