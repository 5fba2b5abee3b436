#pragma once
// The exit registry of the exiftool daemons: every daemon's process is
// closed when the program exits normally, even while a thread is blocked in
// an exchange with it, and once exit has begun no exiftool run starts.

#include "core/process/process.h"

#include <memory>
#include <string>
#include <vector>

namespace quenlix {

// Starts argv as a daemon's process and registers it for closing at exit in
// one step, so none can slip in after exit handling has taken its list.
// Throws DaemonFailure when it cannot be started or exit has begun.
std::shared_ptr<PersistentProcess> start_registered_daemon(const std::vector<std::string>& argv);

// Whether exit handling has begun; one-shot exiftool runs start no more then.
bool exit_has_begun();

}  // namespace quenlix
