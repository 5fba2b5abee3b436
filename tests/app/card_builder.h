#pragma once
// Test cards for the ingest and analysis tests: tiny JPEG photo files with
// chosen file times and, through the real exiftool, chosen EXIF dates.

#include "app/ingest/card_read_warning.h"
#include "app/ui/path_text.h"
#include "core/process/process.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/failing_folder_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_jpeg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quenlix::test {

struct CardPhoto {
  std::string name;   // file name under DCIM/100TEST
  std::string mtime;  // "YYYY-MM-DD HH:MM:SS", local
  std::string exif;   // "YYYY:MM:DD HH:MM:SS" written as DateTimeOriginal, or empty
};

// Writes the photos under card/DCIM/100TEST and returns their paths in the
// given order. EXIF dates go in first, because writing them touches the file.
inline std::vector<std::filesystem::path> make_card(const std::filesystem::path& card,
                                                    const std::vector<CardPhoto>& photos) {
  std::vector<std::filesystem::path> paths;
  for (const auto& photo : photos) {
    const auto path = card / "DCIM" / "100TEST" / photo.name;
    write_tiny_jpeg(path);
    if (!photo.exif.empty()) {
      const RunResult result = run_process(
          {"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=" + photo.exif, path.string()}, {},
          std::chrono::seconds(30));
      EXPECT_EQ(result.exit_code, 0) << "exiftool could not date " << path;
    }
    set_mtime(path, photo.mtime);
    paths.push_back(path);
  }
  return paths;
}

// A card with two jornadas: two photos on the 14th, three on the evening of
// the 15th (the one Fast Ingest takes).
inline const std::vector<CardPhoto> TWO_JORNADAS = {
    {"IMG_0001.JPG", "2026-05-14 10:00:00", ""}, {"IMG_0002.JPG", "2026-05-14 10:05:00", ""},
    {"IMG_0003.JPG", "2026-05-15 18:00:00", ""}, {"IMG_0004.JPG", "2026-05-15 18:30:00", ""},
    {"IMG_0005.JPG", "2026-05-15 19:00:00", ""}};

// A window pointed at a new card (volume "CANON") and an archive folder.
class CardWindowTest : public MainWindowTest {
 protected:
  MainWindow& start(const std::vector<CardPhoto>& photos) {
    card = add_card("CANON");
    paths = make_card(card, photos);
    archive = dir / "archivo";
    MainWindow& made = make_window();
    card_combo()->setEditText(to_qstring(card));
    dest_entry()->setText(to_qstring(archive));
    return made;
  }

  // Twelve photos of one afternoon: six in DCIM/100TEST and six in
  // DCIM/101TEST, whose listing the window's scans see fail with EIO after
  // its third entry, as on a failing card. So they find nine photos.
  MainWindow& start_failing_card() {
    options.folder_reader = std::make_shared<FailingFolderReader>(failing_folder(), 3);
    std::vector<CardPhoto> photos;
    for (int i = 1; i <= 12; ++i)
      photos.push_back({"IMG_" + std::to_string(1000 + i) + ".JPG", "2026-05-15 18:" + std::to_string(10 + i) + ":00", ""});
    MainWindow& made = start({photos.begin(), photos.begin() + 6});
    for (const auto& photo : std::vector<CardPhoto>(photos.begin() + 6, photos.end())) {
      write_tiny_jpeg(failing_folder() / photo.name);
      set_mtime(failing_folder() / photo.name, photo.mtime);
    }
    return made;
  }
  std::filesystem::path failing_folder() const { return volumes_root() / "CANON" / "DCIM" / "101TEST"; }
  QString failing_card_warning() const {
    return card_read_warning({ReadError{failing_folder(), io_error_text()}});
  }

  // The log from the last line that starts with `first` on.
  QStringList log_from(const QString& first) const {
    const QStringList lines = log_lines();
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
      if (lines[i].startsWith(first)) return lines.mid(i);
    return {};
  }

  std::filesystem::path card, archive;
  std::vector<std::filesystem::path> paths;
};

}  // namespace quenlix::test
