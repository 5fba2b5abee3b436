#pragma once
// Sending a viewer's selection onward: the tagged photos of its jornada into
// the jornada's day folder in the archive and, on request, on to Lightroom
// or, where there is none, to an editor (app/services/handoff.h).

#include "core/card/jornadas.h"
#include "core/card/scanner.h"

#include <QString>
#include <filesystem>
#include <vector>

namespace quenlix {

class Session;

// What the viewer's footer buttons do once the selection is known not to be
// empty: refused while the session is busy (with its log line); otherwise
// the jornada's event name is resolved (typed, else remembered or found in
// the archive) and remembered, and `photos` are copied into
// dst/year/month/day. When the run ends without a cancel and `open_lr` is
// set, the files it leaves in the day folder go to Lightroom. The follow-up
// needs no window: the viewer may be closed by then. False when refused.
bool send_selection(Session& session, const Jornada& jornada, std::vector<PhotoFile> photos, const QString& typed_name,
                    const std::filesystem::path& dst, bool open_lr);

}  // namespace quenlix
