#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Wall-clock dates and times of the control PC's local time zone (TZ, else
// /etc/localtime), turned into instants and back by the C library.
namespace wvq::control::schedule {

using Date = std::chrono::year_month_day;

// "2026-12-24"; nullopt unless a real date in exactly that form.
std::optional<Date> ParseDate(std::string_view text);

// "08:45" as minutes after midnight, 0 to 1439; "24:00" as 1440 when
// `allow_end_of_day`. nullopt for anything else.
std::optional<int> ParseClockTime(std::string_view text, bool allow_end_of_day);

// "2026-12-14T18:15:00+01:00" (seconds optional, a fraction allowed, "Z" for
// UTC); the offset is required.
std::optional<std::time_t> ParseIsoDateTime(std::string_view text);

// The local date of an instant.
Date LocalDate(std::time_t when);

// Monday 0 ... Sunday 6.
int WeekdayIndex(Date date);

// The instant a local wall-clock time happens. A time that does not exist
// (the spring gap) gives the first instant after the gap; a time that happens
// twice (the autumn repeat) gives the first of the two. `minute` may be 1440,
// the next day's midnight.
std::time_t LocalToInstant(Date date, int minute);

// "2026-12-14T18:15:00+01:00" in local time with its offset.
std::string FormatLocalIso(std::time_t when);

} // namespace wvq::control::schedule
