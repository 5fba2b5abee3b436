#pragma once
// The core library's debug lines. Failures that the code turns into a
// neutral result (no preview, no photo info) say why here, for a developer:
// off by default, on with QT_LOGGING_RULES="quenlix.core.debug=true".

#include <QLoggingCategory>
#include <string>

namespace quenlix {

Q_DECLARE_LOGGING_CATEGORY(core_log)

// Inside a catch block: what the exception being handled says (its what()),
// or that it is not a std::exception.
std::string caught_text();

}  // namespace quenlix
