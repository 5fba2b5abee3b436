#include "core/base/datetime.h"

#include <time.h>

namespace quenlix {

using namespace std::chrono;

DateTime local_from_timespec(const std::timespec& ts) {
  std::tm tm{};
  const std::time_t secs = ts.tv_sec;
  // tm_gmtoff is the offset of the machine's zone at this very instant, so a
  // time in summer and one in winter each get their own offset.
  const long offset = ::localtime_r(&secs, &tm) ? tm.tm_gmtoff : 0;
  const auto since_epoch = seconds{ts.tv_sec} + duration_cast<microseconds>(nanoseconds{ts.tv_nsec});
  return DateTime{since_epoch + seconds{offset}};
}

DateTime make_datetime(const DateParts& p) {
  const auto day = local_days{year{p.year} / month{static_cast<unsigned>(p.month)} /
                              std::chrono::day{static_cast<unsigned>(p.day)}};
  return DateTime{day} + hours{p.hour} + minutes{p.minute} + seconds{p.second} +
         microseconds{p.microsecond};
}

DateParts parts_of(DateTime dt) {
  const auto day = floor<days>(dt);
  const year_month_day ymd{day};
  hh_mm_ss<microseconds> hms{dt - day};
  return DateParts{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                   static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                   static_cast<int>(hms.subseconds().count())};
}

}  // namespace quenlix
