#pragma once
// Embedded JPEG previews and orientation codes taken out of photo files
// through exiftool: a persistent process per worker, or one-shot runs.

namespace quenlix {

}  // namespace quenlix
