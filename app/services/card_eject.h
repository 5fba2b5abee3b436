#pragma once
// Ejecting a card, so that it can be pulled out safely: the system's own
// tool unmounts it, on a thread of the CardEject's, through the process
// layer with a time-out.
// - Linux: "udisksctl unmount -b {device}", then "udisksctl power-off -b
//   {device}" (the device from the mount table); where udisksctl is
//   missing, "gio mount -e {mount point}".
// - macOS: "diskutil eject {mount point}".

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quenlix {

// Which tools eject: udisksctl or gio (Linux), or diskutil (macOS).
enum class EjectTools { udisks_or_gio, diskutil };

// How long one tool may take: unmounting writes out what the system still
// holds for the card.
inline constexpr std::chrono::seconds EJECT_TIMEOUT{30};

struct EjectSetup {
#ifdef __APPLE__
  EjectTools tools = EjectTools::diskutil;
#else
  EjectTools tools = EjectTools::udisks_or_gio;
#endif
  std::string search_path = default_search_path();  // where the tools are looked for, ":"-separated as PATH
  std::chrono::milliseconds timeout = EJECT_TIMEOUT;  // for each tool run

  // $PATH, or the system's folders when it is not set.
  static std::string default_search_path();
};

// The tool runs that eject the card mounted at `point` from `device` (a
// device file such as /dev/sdb1, or empty when the mount table names none),
// in order, each program by its full path. Empty when no tool for it is
// found (udisksctl serves only with a device).
std::vector<std::vector<std::string>> eject_commands(const std::filesystem::path& point, const std::string& device,
                                                     const EjectSetup& setup);

struct EjectResult {
  bool ejected = false;
  bool no_tool = false;  // none of the tools is there: asking again is no use
  QString reason;        // why not: the tool's own first line, or what happened to it
};

// The log line for a result: "⏏ Tarjeta expulsada: ya podés sacarla.", or
// "⚠ No pude expulsar la tarjeta: {reason}".
QString eject_line(const EjectResult& result);

// Runs the commands in order, each within `timeout` and no longer than
// until `stop`. Ejected when every one succeeds, and also when only a
// power-off after a successful unmount fails (a reader that cannot cut its
// slot's power): the card is unmounted, and safe to pull out.
EjectResult run_eject(const std::vector<std::vector<std::string>>& commands, std::chrono::milliseconds timeout,
                      std::stop_token stop = {});

class CardEject {
 public:
  explicit CardEject(EjectSetup setup = {});
  // Stops an eject under way (its tool is killed) and waits for its thread.
  ~CardEject() = default;
  CardEject(const CardEject&) = delete;
  CardEject& operator=(const CardEject&) = delete;

  using Done = std::function<void(const EjectResult&)>;

  // Ejects the card mounted at `point` from `device` on this object's
  // thread: first `let_go` (what still reads the card lets go of it, or the
  // unmount fails as busy), then the tools; `done` gets the result there.
  // One eject at a time: the caller waits for `done` before the next.
  // `let_go` is given this thread's stop token, asked when the object goes.
  void eject(std::filesystem::path point, std::string device, std::function<void(std::stop_token)> let_go,
             Done done);

 private:
  EjectSetup _setup;
  std::jthread _thread;  // last, so it ends before the setup it reads goes
};

}  // namespace quenlix
