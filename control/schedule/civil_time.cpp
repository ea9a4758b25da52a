/*
 * Converts between text, local wall-clock fields and instants in seconds since 1970. The parsers
 * check length and separators first, read fixed-width numbers through Digits and give nullopt for
 * bad input. Going from wall time to an instant is ambiguous around clock changes, so
 * LocalToInstant lets mktime propose instants, turns them back into wall time and compares the two
 * as WallKey numbers. The zone rules come from the C library; no state is kept here between calls.
 */
#include "schedule/civil_time.hpp"

#include <charconv>
#include <cstdio>

namespace wvq::control::schedule {

namespace {

using namespace std::chrono;

// Exactly `count` decimal digits at `position`.
std::optional<int> Digits(std::string_view text, std::size_t position, std::size_t count) {
    if (position + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        // Signs and blanks are refused too, so "+5" or " 5" never passes as a two-digit number.
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Expects a minute below 1440: 525 becomes 08:45. Seconds stay 0.
std::tm WallTime(Date date, int minute) {
    std::tm wall{};
    wall.tm_year = static_cast<int>(date.year()) - 1900;
    wall.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    wall.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    wall.tm_hour = minute / 60;
    wall.tm_min = minute % 60;
    return wall;
}

// Orders wall-clock readings; only the fields set by WallTime count.
long long WallKey(const std::tm& wall) {
    // Each factor is larger than the highest value of the field added after it (month 11, day 31,
    // hour 23), so a later reading always gives a larger number. The result is only for comparing:
    // it has gaps and is no count of seconds.
    return ((((wall.tm_year * 13LL + wall.tm_mon) * 32 + wall.tm_mday) * 24 + wall.tm_hour) * 60 + wall.tm_min) * 60 +
           wall.tm_sec;
}

long long LocalKey(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return WallKey(local);
}

} // namespace

std::optional<Date> ParseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    if (!year || !month || !day) return std::nullopt;
    Date date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
              std::chrono::day{static_cast<unsigned>(*day)}};
    // The digits alone would let "2026-02-30" through; ok() knows month lengths and leap years.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<int> ParseClockTime(std::string_view text, bool allow_end_of_day) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    auto hour = Digits(text, 0, 2), minute = Digits(text, 3, 2);
    if (!hour || !minute || *minute > 59) return std::nullopt;
    // Must come before the hour check, which refuses 24. "24:01" fails here and is then refused
    // there.
    if (*hour == 24 && *minute == 0 && allow_end_of_day) return 1440;
    if (*hour > 23) return std::nullopt;
    return *hour * 60 + *minute;
}

std::optional<std::time_t> ParseIsoDateTime(std::string_view text) {
    // 16 characters reach up to the minutes, and at least one more is needed for the zone. The
    // length test also keeps the two index reads inside the text.
    if (text.size() < 17 || text[10] != 'T' || text[13] != ':') return std::nullopt;
    auto date = ParseDate(text.substr(0, 10));
    auto clock = ParseClockTime(text.substr(11, 5), false);
    if (!date || !clock) return std::nullopt;
    std::size_t position = 16;
    int seconds = 0;
    if (position < text.size() && text[position] == ':') {
        auto value = Digits(text, position + 1, 2);
        if (!value || *value > 59) return std::nullopt;
        seconds = *value;
        position += 3;
        // A fraction needs at least one digit and is dropped, not rounded: 18:15:00.9 counts as
        // 18:15:00.
        if (position < text.size() && text[position] == '.') {
            ++position;
            const std::size_t digits_start = position;
            while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
            if (position == digits_start) return std::nullopt;
        }
    }
    int offset_minutes = 0;
    const std::string_view zone = text.substr(position);
    if (zone == "Z") {
        offset_minutes = 0;
    } else {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        auto hours = Digits(zone, 1, 2), minutes = Digits(zone, 4, 2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-03:30" is -210.
        offset_minutes = (*hours * 60 + *minutes) * (zone[0] == '-' ? -1 : 1);
    }
    const auto days = sys_days(*date).time_since_epoch().count();
    // An offset east of UTC is ahead of it, hence subtracted: 1970-01-02T01:00+01:00 is 86400 +
    // 3600 - 3600 = 86400.
    return static_cast<std::time_t>(days) * 86400 + *clock * 60 + seconds - offset_minutes * 60;
}

Date LocalDate(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return Date{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// ISO counts Monday 1 to Sunday 7; less one, it matches the order in which ReadPlan fills a plan's
// week.
int WeekdayIndex(Date date) { return static_cast<int>(weekday{sys_days(date)}.iso_encoding()) - 1; }

std::time_t LocalToInstant(Date date, int minute) {
    if (minute >= 1440) {
        // Going through sys_days carries over month and year ends: 2026-12-31 with 1440 becomes
        // 2027-01-01 at minute 0.
        date = Date{sys_days(date) + days{1}};
        minute -= 1440;
    }
    const std::tm wanted = WallTime(date, minute);
    const long long key = WallKey(wanted);
    // Both readings of the wall time, as summer time and as standard time;
    // those that really show this wall time are its instants.
    std::optional<std::time_t> first;
    std::time_t bounds[2];
    for (int index = 0; index < 2; ++index) {
        // mktime rewrites the struct it is given, so each try needs a fresh copy.
        std::tm attempt = wanted;
        attempt.tm_isdst = index == 0 ? 1 : 0;
        bounds[index] = ::mktime(&attempt);
        // In the autumn repeat both readings match and the smaller, earlier one wins.
        if (LocalKey(bounds[index]) == key && (!first || bounds[index] < *first)) first = bounds[index];
    }
    if (first) return *first;
    // In a gap: the first instant whose wall time is past the wanted one,
    // between the two readings, where wall time runs forward only.
    std::time_t low = std::min(bounds[0], bounds[1]), high = std::max(bounds[0], bounds[1]);
    // The search below needs an upper bound at or past the wanted time. Without one, the C
    // library's own choice is taken.
    if (LocalKey(high) < key) {
        std::tm attempt = wanted;
        attempt.tm_isdst = -1;
        return ::mktime(&attempt);
    }
    // Example for a jump from 02:00 to 03:00 with 02:30 wanted: the readings show 01:30 and 03:30,
    // and the search ends on the instant that shows 03:00. `high` always satisfies the condition,
    // and `middle` is rounded down below it, so the range shrinks at each step.
    while (low < high) {
        const std::time_t middle = low + (high - low) / 2;
        if (LocalKey(middle) >= key) high = middle;
        else low = middle + 1;
    }
    return high;
}

std::string FormatLocalIso(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    const long offset = local.tm_gmtoff;
    // The sign is split off because division would lose it for offsets under an hour and repeat it
    // in the minutes: -12600 prints as "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

} // namespace wvq::control::schedule
