#pragma once
// A window pointed at a card, with the steps the Analyze tests share: press
// "Analizar la tarjeta" and wait for its window, and wait for the EXIF passes.

#include "app/analysis/analysis_window.h"
#include "core/process/exiftool.h"
#include "core/base/paths.h"
#include "tests/app/card_builder.h"

#include <QCoreApplication>
#include <QPushButton>

namespace quenlix::test {

inline const QString VERIFIED = QStringLiteral("✓ Fechas EXIF verificadas: la agrupación coincide.");
inline const QString DIFFERS = QStringLiteral(
    "⚠ El EXIF difiere de las fechas de archivo: cerrá y reabrí «Analizar» para ver la agrupación corregida "
    "(queda cacheada, abre al instante).");
inline const QString NO_EXIF = QStringLiteral("⚠ No pude leer las fechas EXIF: sigo con las fechas de archivo.");

// Three jornadas: one photo on the 13th, two on the 14th, two on the 15th.
inline const std::vector<CardPhoto> THREE_JORNADAS = {
    {"IMG_0001.JPG", "2026-05-13 09:00:00", ""}, {"IMG_0002.JPG", "2026-05-14 11:00:00", ""},
    {"IMG_0003.JPG", "2026-05-14 11:30:00", ""}, {"IMG_0004.JPG", "2026-05-15 20:00:00", ""},
    {"IMG_0005.JPG", "2026-05-15 21:15:00", ""}};

inline bool exiftool_available() { return exiftool_path(resource_dir()).has_value(); }

class AnalysisTest : public CardWindowTest {
 protected:
  // Presses "Analizar la tarjeta" and waits for the window it opens, with
  // all its rows. `pass` says whether this run goes on with an EXIF pass.
  AnalysisWindow* analyze(bool pass = true) {
    const auto before = window->findChildren<AnalysisWindow*>().size();
    window->mode_analizar();
    if (pass && exiftool_available()) ++_passes;
    if (!pump_until([&] { return window->findChildren<AnalysisWindow*>().size() > before; })) return nullptr;
    AnalysisWindow* analysis = window->findChildren<AnalysisWindow*>().back();
    return pump_until([&] { return analysis->complete(); }) ? analysis : nullptr;
  }

  // Waits for the end of every EXIF pass started so far, so their log lines
  // cannot fall among the lines a test looks at.
  bool wait_for_exif_passes(std::chrono::seconds limit = std::chrono::seconds(60)) {
    return pump_until([&] { return verification_lines() >= _passes; }, limit);
  }

  qsizetype verification_lines() const {
    const QStringList lines = log_lines();
    return lines.count(VERIFIED) + lines.count(DIFFERS) + lines.count(NO_EXIF);
  }

  static void close(QWidget* window) {
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static QPushButton* copy_button(AnalysisWindow* analysis) {
    return analysis->findChild<QPushButton*>(QStringLiteral("copiar"));
  }

 private:
  qsizetype _passes = 0;
};

}  // namespace quenlix::test
