#pragma once
// One date-time type for the whole program: a local wall-clock time with no
// zone attached, to the microsecond. File times are converted with the zone
// and daylight-saving rule in force at that instant; EXIF dates are taken as
// the camera wrote them.

#include <chrono>
#include <ctime>
#include <optional>
#include <sys/stat.h>

namespace quenlix {

using DateTime = std::chrono::local_time<std::chrono::microseconds>;

struct DateParts {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};

// The local wall-clock time of an instant given as seconds and nanoseconds
// since the epoch (a stat time); microseconds kept, nanoseconds dropped.
DateTime local_from_timespec(const std::timespec& ts);

// A stat record's access and modification times (named differently on macOS).
#ifdef __APPLE__
inline const std::timespec& stat_atime(const struct stat& st) { return st.st_atimespec; }
inline const std::timespec& stat_mtime(const struct stat& st) { return st.st_mtimespec; }
#else
inline const std::timespec& stat_atime(const struct stat& st) { return st.st_atim; }
inline const std::timespec& stat_mtime(const struct stat& st) { return st.st_mtim; }
#endif

// Builds a date-time from its fields; no validation (callers validate).
DateTime make_datetime(const DateParts& p);

// Splits a date-time into calendar fields.
DateParts parts_of(DateTime dt);

}  // namespace quenlix
