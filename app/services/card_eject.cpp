/*
 * Ejects a card with the system's own tools and puts the outcome into words for the log.
 * CardEject::eject starts a worker thread that picks the commands, calls `let_go`, runs the
 * commands in order and hands the result to `done`, all on that thread. When there is nothing to
 * run, `done` gets the reason at once and `let_go` is not called.
 */
#include "app/services/card_eject.h"

#include "app/ui/path_text.h"
#include "core/base/file_io.h"
#include "core/process/process.h"

#include <QStringList>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> program(std::string_view name, const EjectSetup& setup) {
  const auto found = find_program(name, setup.search_path);
  return found ? std::optional(found->string()) : std::nullopt;
}

// The tool's own first line, error output first: it says why.
QString first_line(const RunResult& run) {
  // Blank lines are skipped in both streams: an error output of "\n" and an output of "busy" give
  // "busy". If both are blank the result is empty, and failure() falls back on the exit code.
  for (const std::string* text : {&run.err, &run.out})
    for (const QString& line : QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())).split('\n'))
      if (!line.trimmed().isEmpty()) return line.trimmed();
  return {};
}

// Why a run did not succeed, in the photographer's words where the tool
// gave none.
QString failure(const std::vector<std::string>& command, const RunResult& run, std::chrono::milliseconds timeout) {
  const QString tool = to_qstring(fs::path(command.front()).filename());
  switch (run.outcome) {
    case RunOutcome::not_started:
      return QStringLiteral("no pude ejecutar %1.").arg(tool);
    case RunOutcome::timed_out:
      // Rounded up to whole seconds: 1500 ms reads as 2, and a limit under a second does not read
      // as 0.
      return QStringLiteral("%1 no respondió en %2 s.").arg(tool).arg(std::ceil(timeout.count() / 1000.0));
    case RunOutcome::stopped:
      return QStringLiteral("Quenlix se está cerrando.");
    case RunOutcome::refused:  // its first line, what came before the cut, says why
    case RunOutcome::finished:
      break;
  }
  const QString said = first_line(run);
  return said.isEmpty() ? QStringLiteral("%1 terminó con el código %2.").arg(tool).arg(run.exit_code) : said;
}

}  // namespace

std::string EjectSetup::default_search_path() {
  const char* path = std::getenv("PATH");
  // A PATH that is set but empty counts as not set.
  return path && *path ? path : "/usr/bin:/bin:/usr/sbin:/sbin";
}

std::vector<std::vector<std::string>> eject_commands(const fs::path& point, const std::string& device,
                                                     const EjectSetup& setup) {
  if (setup.tools == EjectTools::diskutil) {
    if (const auto diskutil = program("diskutil", setup)) return {{*diskutil, "eject", point.string()}};
    return {};
  }
  // Without a device this falls through to gio, which needs only the mount point. Unmount comes
  // before power-off, and run_eject relies on that order.
  if (const auto udisksctl = program("udisksctl", setup); udisksctl && !device.empty())
    return {{*udisksctl, "unmount", "-b", device}, {*udisksctl, "power-off", "-b", device}};
  if (const auto gio = program("gio", setup)) return {{*gio, "mount", "-e", point.string()}};
  return {};
}

QString eject_line(const EjectResult& result) {
  if (result.ejected) return QStringLiteral("⏏ Tarjeta expulsada: ya podés sacarla.");
  return QStringLiteral("⚠ No pude expulsar la tarjeta: ") + result.reason;
}

EjectResult run_eject(const std::vector<std::vector<std::string>>& commands, std::chrono::milliseconds timeout,
                      std::stop_token stop) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const RunResult run = run_process(commands[i], {}, timeout, StderrMode::capture, stop);
    if (run.finished() && run.exit_code == 0) continue;
    // Reaching a later command means the earlier ones succeeded, since a failure returns. So
    // unmount 0 and then power-off 1 still counts as ejected, while a stop during the power-off
    // does not.
    const bool power_off_after_unmount = i > 0 && commands[i].size() > 1 && commands[i][1] == "power-off";
    if (power_off_after_unmount && run.outcome != RunOutcome::stopped) return {true, false, {}};
    return {false, false, failure(commands[i], run, timeout)};
  }
  // An empty list would also end here as ejected, so eject() deals with that case before calling.
  return {true, false, {}};
}

CardEject::CardEject(EjectSetup setup) : _setup(std::move(setup)) {}

void CardEject::eject(fs::path point, std::string device, std::function<void(std::stop_token)> let_go,
                      Done done) {
  // Because of this join, eject() must not be called from inside `done`: the thread would be
  // waiting for itself.
  if (_thread.joinable()) _thread.join();  // the last eject has given its result: it has ended
  _thread = std::jthread([this, point = std::move(point), device = std::move(device), let_go = std::move(let_go),
                          done = std::move(done)](std::stop_token stop) {
    const auto commands = eject_commands(point, device, _setup);
    if (commands.empty()) {
      const bool udisks = _setup.tools == EjectTools::udisks_or_gio;
      // udisksctl without a device to give it is no tool for this card.
      const bool no_tool = !udisks || !program("udisksctl", _setup);
      // When udisksctl is there and only the device is unknown, `no_tool` stays false: a later
      // eject that has a device can still work.
      done({false, no_tool,
            no_tool ? (udisks ? QStringLiteral("no encontré udisksctl ni gio.") : QStringLiteral("no encontré diskutil."))
                    : QStringLiteral("no sé de qué dispositivo es %1.").arg(to_qstring(point))});
      return;
    }
    if (let_go) let_go(stop);
    done(run_eject(commands, _setup.timeout, stop));
  });
}

}  // namespace quenlix
