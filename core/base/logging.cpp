/*
 * Defines the core log category and turns the current exception into text by rethrowing it.
 */
#include "core/base/logging.h"

#include <exception>

namespace quenlix {

Q_LOGGING_CATEGORY(core_log, "quenlix.core", QtInfoMsg)

std::string caught_text() {
  try {
    // With no exception being handled, this calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace quenlix
