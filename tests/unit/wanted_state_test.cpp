/*
 * Checks how a group's weekly hours, dated exceptions and overrides combine into the state wanted
 * at an instant. PlanJson builds plan text, Read turns it into Schedules, and ComputeWantedState
 * or ActingState is asked about an instant parsed by At; expected times are compared as local text
 * with their offset. Two tables cover the week with its clock changes and the early end of
 * overrides, a long walk compares WantedStates with fresh results, and a last table lists refused
 * input. The tests that compute states run in BerlinTime, since window times and formatted results
 * depend on the zone.
 */
#include "schedule/plan.hpp"
#include "schedule/wanted_state.hpp"
#include "schedule/wanted_states.hpp"

#include "env_guard.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace wvq::control::schedule;

// Opening hours are wall-clock times of one zone with daylight saving time.
class BerlinTime : public ::testing::Test {
protected:
    // The guard is a member and so is built before SetUp runs; tzset then makes the C library take
    // up the TZ value. Without it the expected +01:00 and +02:00 offsets would depend on the
    // machine's own zone.
    void SetUp() override { ::tzset(); }
    void TearDown() override { ::tzset(); }
    EnvGuard zone_{"TZ", std::string("Europe/Berlin")};
};

// Wraps the member in a whole document, as ReadSchedules expects. A refused member fails the test
// with its reason but does not stop it: the caller gets empty Schedules, so check the number of
// plans before indexing them where the input varies.
Schedules Read(const std::string& member) {
    SchedulesReading reading = ReadSchedules(nlohmann::json::parse(R"({"schedules":)" + member + "}"));
    EXPECT_TRUE(reading.schedules.has_value()) << reading.error;
    return reading.schedules.value_or(Schedules{});
}

// A plan of group "g1" with the given week (days not named are closed).
std::string PlanJson(const std::string& week, const std::string& exceptions = "[]", int lead = 0) {
    // Left without its closing brace, which the parse below adds. The update then replaces whole
    // days: a week naming only mon swaps that empty list for its windows and leaves the other six
    // days closed, so the plan names all seven days.
    std::string days = R"({"mon":[],"tue":[],"wed":[],"thu":[],"fri":[],"sat":[],"sun":[])";
    nlohmann::json merged = nlohmann::json::parse(days + "}");
    merged.update(nlohmann::json::parse(week));
    return R"({"group_id":"g1","enabled":true,"week":)" + merged.dump() + R"(,"exceptions":)" + exceptions +
           R"(,"wake_lead_minutes":)" + std::to_string(lead) + R"(,"closing_action":"shutdown"})";
}

// Accepts any offset, so a row may give an instant in local time or with Z. Text that does not
// parse fails the test and yields 0, the epoch, and the caller runs on with that.
std::time_t At(const std::string& iso) {
    auto instant = ParseIsoDateTime(iso);
    EXPECT_TRUE(instant.has_value()) << iso;
    return instant.value_or(0);
}

// No instant becomes the empty string, which lets a row write "" where it expects none.
std::string Text(const std::optional<std::time_t>& when) { return when ? FormatLocalIso(*when) : ""; }

// Wednesday's two windows leave a gap from 12:00 to 13:00, which must count as closed. Days
// without windows make the search for a change cross them: from Monday's closing the next opening
// is Wednesday's.
const std::string kOffice = R"({"mon":[["08:45","18:15"]],"wed":[["09:00","12:00"],["13:00","17:00"]]})";
// Two windows that touch at midnight. They must act as one opening from Friday 22:00 to Saturday
// 02:00, with no change reported at 00:00.
const std::string kLateNight = R"({"fri":[["22:00","24:00"]],"sat":[["00:00","02:00"]]})";
const std::string kWeekdays =
    R"({"mon":[["09:00","17:00"]],"tue":[["09:00","17:00"]],"wed":[["09:00","17:00"]],"thu":[["09:00","17:00"]],"fri":[["09:00","17:00"]]})";
// The first entry closes Friday to Monday with its last day included, so the weekday hours return
// on Tuesday the 22nd. The second has hours of its own, which stand in place of that Thursday's
// 09:00 to 17:00.
const std::string kStocktaking = R"([{"from":"2026-12-18","to":"2026-12-21","hours":[],"label":"Inventur"},
    {"from":"2026-12-24","to":"2026-12-24","hours":[["10:00","12:00"]],"label":"Heiligabend"}])";

// Each day's 24:00 meets the next day's 00:00, so the week alone never yields a change, and a
// search for one has to end without a result.
const std::string kAlwaysOpen = R"({"mon":[["00:00","24:00"]],"tue":[["00:00","24:00"]],"wed":[["00:00","24:00"]],
    "thu":[["00:00","24:00"]],"fri":[["00:00","24:00"]],"sat":[["00:00","24:00"]],"sun":[["00:00","24:00"]]})";
// One closed day lies 24 days before the rows' 14 December and the next closed days begin 101 days
// after it, so a search that gave up after a few weeks would miss a change on either side.
const std::string kFarClosedDays = R"([{"from":"2026-11-20","to":"2026-11-20","hours":[],"label":"Inventur"},
    {"from":"2027-03-25","to":"2027-03-26","hours":[],"label":"Umbau"}])";

// One case of the table: a plan and a list of overrides as JSON text, the instant asked about, and
// what must come out. Times are compared as text, so the expected ones must carry the offset that
// Berlin has at that instant.
struct Row {
    const char* name;
    std::string plan;
    std::string overrides;
    const char* now;
    const char* state;
    // Rows with an override in force expect none, as do plans whose state has never changed.
    const char* since; // "" for none
    // The instant at which the wanted state itself turns, not the next boundary in the plan. On
    // Thursday evening before the stocktaking the group is already closed, so the exception's
    // start is passed over and Tuesday 09:00 is expected.
    const char* next_change;
    const char* reason;
    const char* label; // "" for none
};

TEST_F(BerlinTime, WantedStateTable) {
    // Ends exactly at Monday's planned closing. At 10:00 it closes the group, and since the plan
    // is closed as well from 18:15, the next change is Wednesday 09:00. At 18:15 itself it no
    // longer counts, because until is exclusive, and the reason is week again.
    const std::string close_until_plan_change =
        R"([{"group_id":"g1","state":"closed","until":"2026-12-14T18:15:00+01:00"}])";
    // On 29 March the clock jumps from 02:00 to 03:00, so a start at 02:30 moves to 03:00+02:00,
    // one real minute after 01:59+01:00. On 25 October the hour from 02:00 runs twice and a window
    // time means its first pass: 02:10+01:00 comes 40 minutes after 02:30+02:00, so that window is
    // already open. A window from 02:15 to 02:45 vanishes in spring, and the search must go on to
    // the following Sunday.
    const std::vector<Row> rows = {
        {"inside a window", PlanJson(kOffice), "[]", "2026-12-14T10:00:00+01:00", "open", "2026-12-14T08:45:00+01:00",
         "2026-12-14T18:15:00+01:00", "week", ""},
        {"before the day's window, closed since the last one", PlanJson(kOffice), "[]", "2026-12-14T08:00:00+01:00",
         "closed", "2026-12-09T17:00:00+01:00", "2026-12-14T08:45:00+01:00", "week", ""},
        {"at the closing minute", PlanJson(kOffice), "[]", "2026-12-14T18:15:00+01:00", "closed",
         "2026-12-14T18:15:00+01:00", "2026-12-16T09:00:00+01:00", "week", ""},
        {"between two windows of a day", PlanJson(kOffice), "[]", "2026-12-16T12:30:00+01:00", "closed",
         "2026-12-16T12:00:00+01:00", "2026-12-16T13:00:00+01:00", "week", ""},
        {"across midnight: 24:00 runs on into the next day's 00:00", PlanJson(kLateNight), "[]",
         "2026-12-18T23:00:00+01:00", "open", "2026-12-18T22:00:00+01:00", "2026-12-19T02:00:00+01:00", "week", ""},
        {"across midnight, after it", PlanJson(kLateNight), "[]", "2026-12-19T01:00:00+01:00", "open",
         "2026-12-18T22:00:00+01:00", "2026-12-19T02:00:00+01:00", "week", ""},
        {"spring gap: 02:30 does not exist, the window starts at 03:00", PlanJson(R"({"sun":[["02:30","05:00"]]})"),
         "[]", "2026-03-29T01:59:00+01:00", "closed", "2026-03-22T05:00:00+01:00", "2026-03-29T03:00:00+02:00", "week",
         ""},
        {"spring gap, inside the shifted window", PlanJson(R"({"sun":[["02:30","05:00"]]})"), "[]",
         "2026-03-29T03:10:00+02:00", "open", "2026-03-29T03:00:00+02:00", "2026-03-29T05:00:00+02:00", "week", ""},
        {"autumn repeat: 02:30 runs at its first pass", PlanJson(R"({"sun":[["02:30","06:00"]]})"), "[]",
         "2026-10-25T02:10:00+02:00", "closed", "2026-10-18T06:00:00+02:00", "2026-10-25T02:30:00+02:00", "week", ""},
        {"autumn repeat, second pass of 02:10 is already open", PlanJson(R"({"sun":[["02:30","06:00"]]})"), "[]",
         "2026-10-25T02:10:00+01:00", "open", "2026-10-25T02:30:00+02:00", "2026-10-25T06:00:00+01:00", "week", ""},
        {"autumn repeat: a window inside the repeated hour runs once", PlanJson(R"({"sun":[["02:15","02:45"]]})"), "[]",
         "2026-10-25T02:20:00+01:00", "closed", "2026-10-25T02:45:00+02:00", "2026-11-01T02:15:00+01:00", "week", ""},
        {"the day before an exception over a week-end", PlanJson(kWeekdays, kStocktaking), "[]",
         "2026-12-17T18:00:00+01:00", "closed", "2026-12-17T17:00:00+01:00", "2026-12-22T09:00:00+01:00", "week", ""},
        {"inside the exception, closed all day", PlanJson(kWeekdays, kStocktaking), "[]", "2026-12-19T12:00:00+01:00",
         "closed", "2026-12-17T17:00:00+01:00", "2026-12-22T09:00:00+01:00", "exception", "Inventur"},
        {"an exception's own hours replace the week's", PlanJson(kWeekdays, kStocktaking), "[]",
         "2026-12-24T11:00:00+01:00", "open", "2026-12-24T10:00:00+01:00", "2026-12-24T12:00:00+01:00", "exception",
         "Heiligabend"},
        {"override until the next planned change: it holds until the plan agrees", PlanJson(kOffice),
         close_until_plan_change, "2026-12-14T10:00:00+01:00", "closed", "", "2026-12-16T09:00:00+01:00", "override",
         ""},
        {"override at its until has expired", PlanJson(kOffice), close_until_plan_change, "2026-12-14T18:15:00+01:00",
         "closed", "2026-12-14T18:15:00+01:00", "2026-12-16T09:00:00+01:00", "week", ""},
        {"override with a fixed until", PlanJson(kOffice),
         R"([{"group_id":"g1","state":"open","until":"2026-12-14T19:00:00Z"}])", "2026-12-14T19:00:00+01:00", "open",
         "", "2026-12-14T20:00:00+01:00", "override", ""},
        {"another group's override", PlanJson(kOffice),
         R"([{"group_id":"g2","state":"open","until":"2026-12-14T23:00:00+01:00"}])", "2026-12-14T19:00:00+01:00",
         "closed", "2026-12-14T18:15:00+01:00", "2026-12-16T09:00:00+01:00", "week", ""},
        {"no window at all", PlanJson("{}"), "[]", "2026-12-14T10:00:00+01:00", "closed", "", "", "week", ""},
        {"always open: no change either way", PlanJson(kAlwaysOpen), "[]", "2026-12-14T10:00:00+01:00", "open", "", "",
         "week", ""},
        {"always open: the next change is an exception months ahead", PlanJson(kAlwaysOpen, kFarClosedDays), "[]",
         "2026-12-14T10:00:00+01:00", "open", "2026-11-21T00:00:00+01:00", "2027-03-25T00:00:00+01:00", "week", ""},
        {"always open: after that exception, open again", PlanJson(kAlwaysOpen, kFarClosedDays), "[]",
         "2027-03-25T10:00:00+01:00", "closed", "2027-03-25T00:00:00+01:00", "2027-03-27T00:00:00+01:00", "exception",
         "Umbau"},
        {"always open, closed by hand until a day ahead", PlanJson(kAlwaysOpen),
         R"([{"group_id":"g1","state":"closed","until":"2026-12-17T06:30:00+01:00"}])", "2026-12-14T10:00:00+01:00",
         "closed", "", "2026-12-17T06:30:00+01:00", "override", ""},
        {"never open, opened by hand, then a second override takes over", PlanJson("{}"),
         R"([{"group_id":"g1","state":"open","until":"2026-12-15T10:00:00+01:00"},
             {"group_id":"g1","state":"closed","until":"2026-12-20T10:00:00+01:00"}])",
         "2026-12-14T10:00:00+01:00", "open", "", "2026-12-15T10:00:00+01:00", "override", ""},
        {"a window lost in the spring gap is no reason to stop looking", PlanJson(R"({"sun":[["02:15","02:45"]]})"),
         "[]", "2026-03-28T12:00:00+01:00", "closed", "2026-03-22T02:45:00+01:00", "2026-04-05T02:15:00+02:00", "week",
         ""},
    };
    // The trace puts the row's name into each failure message, as the checks below are shared by
    // all rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Schedules schedules = Read(R"({"version":1,"plans":[)" + row.plan + R"(],"overrides":)" + row.overrides + "}");
        // Stops before plans[0] is touched if Read refused the row and handed back an empty list.
        ASSERT_EQ(schedules.plans.size(), 1u);
        const WantedState wanted = ComputeWantedState(schedules.plans[0], schedules.overrides, At(row.now));
        EXPECT_EQ(StateName(wanted.state), row.state);
        EXPECT_EQ(Text(wanted.since), row.since);
        EXPECT_EQ(Text(wanted.next_change), row.next_change);
        EXPECT_EQ(ReasonName(wanted.reason), row.reason);
        EXPECT_EQ(wanted.exception_label.value_or(""), row.label);
        // The override is reported exactly when it is also the reason; an expired one or another
        // group's leaves the field empty.
        EXPECT_EQ(wanted.override_in_force.has_value(), std::string(row.reason) == "override");
    }
}

// An override ends at the plan's first change after it was seen that gives
// its state: the plan then agrees, and its next change is not held off.
TEST_F(BerlinTime, AnOverrideEndsWhereThePlanTurnsToItsState) {
    // One override on the weekday plan of 09:00 to 17:00, asked about at one instant. What varies
    // is when the override was first seen, since only a turn of the plan after that can end it
    // before its until.
    struct Case {
        const char* name;
        const char* state;
        const char* seen; // "" for unknown
        const char* until;
        const char* now;
        const char* wanted;
        const char* reason;
        const char* next_change;
        // The plan's own next turn, with overrides left out. It differs from next_change while an
        // override holds: in the first case the plan opens at 09:00, but the group is already open
        // and next changes at 17:00.
        const char* plan_next_change;
    };
    // An override to open, seen at 07:00 with until 20:00, ends when the plan opens at 09:00, so
    // at 17:30 the plan's closing rules. The same override never seen still holds at 17:30. One to
    // closed, seen on Monday at 20:00, survives Tuesday's opening, which turns the other way, and
    // ends at the 17:00 closing. One seen at 17:30 came after Monday's closing, so that turn does
    // not end it.
    const std::vector<Case> cases = {
        {"opened early for four hours: the opening ends it", "open", "2026-12-14T07:00:00+01:00",
         "2026-12-14T11:00:00+01:00", "2026-12-14T08:00:00+01:00", "open", "override", "2026-12-14T17:00:00+01:00",
         "2026-12-14T09:00:00+01:00"},
        {"... and the plan's closing is not held off", "open", "2026-12-14T07:00:00+01:00",
         "2026-12-14T20:00:00+01:00", "2026-12-14T17:30:00+01:00", "closed", "week", "2026-12-15T09:00:00+01:00",
         "2026-12-15T09:00:00+01:00"},
        {"never seen: it holds until its until, as written", "open", "", "2026-12-14T20:00:00+01:00",
         "2026-12-14T17:30:00+01:00", "open", "override", "2026-12-14T20:00:00+01:00", "2026-12-15T09:00:00+01:00"},
        {"closed at night up to a closing: the morning's opening is held off, the closing ends it", "closed",
         "2026-12-14T20:00:00+01:00", "2026-12-15T18:00:00+01:00", "2026-12-15T10:00:00+01:00", "closed", "override",
         "2026-12-16T09:00:00+01:00", "2026-12-15T17:00:00+01:00"},
        {"... after that closing the plan rules", "closed", "2026-12-14T20:00:00+01:00", "2026-12-15T18:00:00+01:00",
         "2026-12-15T17:30:00+01:00", "closed", "week", "2026-12-16T09:00:00+01:00", "2026-12-16T09:00:00+01:00"},
        {"kept open past the closing: no turn to open before its until", "open", "2026-12-14T16:00:00+01:00",
         "2026-12-14T20:00:00+01:00", "2026-12-14T19:00:00+01:00", "open", "override", "2026-12-14T20:00:00+01:00",
         "2026-12-15T09:00:00+01:00"},
        {"a turn before it was seen does not end it", "closed", "2026-12-14T17:30:00+01:00", "2026-12-15T08:00:00+01:00",
         "2026-12-14T20:00:00+01:00", "closed", "override", "2026-12-15T09:00:00+01:00", "2026-12-15T09:00:00+01:00"},
    };
    const Schedules schedules = Read(R"({"version":1,"plans":[)" + PlanJson(kWeekdays) + "]}");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Override entry{"g1", std::string(row.state) == "open" ? GroupState::open : GroupState::closed, At(row.until),
                       row.until, std::nullopt};
        // Set only where the case names a time; an override without one cannot be ended early and
        // runs to its until.
        if (*row.seen) entry.seen = At(row.seen);
        const WantedState wanted = ComputeWantedState(schedules.plans[0], {entry}, At(row.now));
        EXPECT_EQ(StateName(wanted.state), row.wanted);
        EXPECT_EQ(ReasonName(wanted.reason), row.reason);
        EXPECT_EQ(Text(wanted.next_change), row.next_change);
        EXPECT_EQ(Text(wanted.plan_next_change), row.plan_next_change);
        // This plan has a wake lead of 0, so the acting state has no head start and must equal the
        // wanted one, overrides included.
        EXPECT_EQ(ActingState(schedules.plans[0], {entry}, At(row.now)), wanted.state);
    }
}

// With a lead of 15 minutes the 08:45 opening acts from 08:30:00 on, and one second earlier the
// group is still closed. The lead shifts openings only: 18:14 is open and 18:15, the planned
// closing, is closed.
TEST_F(BerlinTime, ActingStateOpensWithinTheWakeLead) {
    const Schedules schedules = Read(R"({"version":1,"plans":[)" + PlanJson(kOffice, "[]", 15) + "]}");
    const Plan& plan = schedules.plans[0];
    EXPECT_EQ(ActingState(plan, {}, At("2026-12-14T08:29:59+01:00")), GroupState::closed);
    EXPECT_EQ(ActingState(plan, {}, At("2026-12-14T08:30:00+01:00")), GroupState::open);
    EXPECT_EQ(ActingState(plan, {}, At("2026-12-14T18:14:00+01:00")), GroupState::open);
    EXPECT_EQ(ActingState(plan, {}, At("2026-12-14T18:15:00+01:00")), GroupState::closed);
}

// The kept states must be those computed afresh at every instant: across
// changes of the week, an exception's first day (a new reason, the same
// state), overrides that end, and the wake lead.
TEST_F(BerlinTime, KeptWantedStatesAreThoseComputedAfresh) {
    // Three groups: g1, g2 and g3.
    nlohmann::json plans = {nlohmann::json::parse(PlanJson(kOffice, kStocktaking, 20)),
                            nlohmann::json::parse(PlanJson(kAlwaysOpen, kStocktaking, 5)),
                            nlohmann::json::parse(PlanJson(kWeekdays, kStocktaking))};
    // PlanJson names g1 in each plan, and two plans for one group are refused, so the copies need
    // ids of their own before they are read.
    plans[1]["group_id"] = "g2";
    plans[2]["group_id"] = "g3";
    // Both overrides belong to g1 and the closing one is listed first. The other two groups follow
    // their plans alone, which shows whether an override leaks into a neighbour's kept states.
    const std::string member = R"({"version":1,"plans":)" + plans.dump() + R"(,"overrides":[
        {"group_id":"g1","state":"closed","until":"2026-12-15T12:00:00+01:00"},
        {"group_id":"g1","state":"open","until":"2026-12-16T20:00:00+01:00"}]})";
    Schedules schedules = Read(member);
    // The walk below indexes plans and kept states by the same number, so a refused reading must
    // end the test here.
    ASSERT_EQ(schedules.plans.size(), 3u);
    // Seen at the start: the plan's turns end both (Monday's closing and opening).
    for (Override& entry : schedules.overrides) entry.seen = At("2026-12-14T00:00:00+01:00");
    // Built from a copy, after the seen times are filled in: both sides then start from the same
    // overrides, and schedules stays usable for the fresh results.
    const WantedStates kept{Schedules(schedules)};
    // Twelve days cover both exceptions and the hours after them. The step of 433 seconds does not
    // divide an hour, so the samples drift through the minutes instead of hitting the same ones
    // each hour; they make 2395 instants for each plan.
    for (std::time_t now = At("2026-12-14T00:00:00+01:00"); now < At("2026-12-26T00:00:00+01:00"); now += 7 * 60 + 13) {
        for (std::size_t index = 0; index < schedules.plans.size(); ++index) {
            SCOPED_TRACE(FormatLocalIso(now) + " plan " + std::to_string(index));
            const WantedState fresh = ComputeWantedState(schedules.plans[index], schedules.overrides, now);
            const WantedState cached = kept.At(index, now);
            // ASSERT rather than EXPECT, so the walk stops at the first difference, with instant
            // and plan in the trace, instead of reporting thousands that follow from it.
            ASSERT_EQ(cached.state, fresh.state);
            ASSERT_EQ(Text(cached.since), Text(fresh.since));
            ASSERT_EQ(Text(cached.next_change), Text(fresh.next_change));
            ASSERT_EQ(Text(cached.plan_next_change), Text(fresh.plan_next_change));
            ASSERT_EQ(cached.reason, fresh.reason);
            ASSERT_EQ(cached.exception_label, fresh.exception_label);
            // The leads are 20, 5 and 0 minutes, so the kept acting state has to turn at other
            // instants than the wanted state for the first two plans.
            ASSERT_EQ(kept.ActingAt(index, now), ActingState(schedules.plans[index], schedules.overrides, now));
        }
    }
}

TEST(Schedules, InvalidMembersAreRefusedWithAReason) {
    const std::string good = PlanJson(kOffice);
    // Reasons count plans, exceptions and overrides from 1. 24:00 is valid as an end but not as a
    // start, so 24:00 to 24:00 is called an invalid time, while 10:00 to 10:00 has valid times and
    // fails for its order. Hours need two digits, 30 February is no date, and an until without an
    // offset is refused because it names no single instant.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"version":2,"plans":[]})", "unknown version"},
        {R"([])", "schedules is no object"},
        {R"({"version":1})", "plans are no list"},
        {R"({"version":1,"plans":[)" + good + "," + good + "]}", "two plans for group g1"},
        {R"({"version":1,"plans":[)" + PlanJson(R"({"mon":[["09:00","12:00"],["11:00","13:00"]]})") + "]}",
         "plan 1 mon holds overlapping windows"},
        {R"({"version":1,"plans":[)" + PlanJson(R"({"mon":[["24:00","24:00"]]})") + "]}", "plan 1 mon holds an invalid time"},
        {R"({"version":1,"plans":[)" + PlanJson(R"({"mon":[["08:60","09:00"]]})") + "]}", "plan 1 mon holds an invalid time"},
        {R"({"version":1,"plans":[)" + PlanJson(R"({"mon":[["9:00","10:00"]]})") + "]}", "plan 1 mon holds an invalid time"},
        {R"({"version":1,"plans":[)" + PlanJson(R"({"mon":[["10:00","10:00"]]})") + "]}",
         "plan 1 mon holds a window that ends before it starts"},
        {R"({"version":1,"plans":[)" + PlanJson("{}", R"([{"from":"2026-02-30","to":"2026-03-01","hours":[]}])") + "]}",
         "plan 1 exception 1 has no valid dates"},
        {R"({"version":1,"plans":[],"overrides":[{"group_id":"g1","state":"open","until":"2026-12-14T18:15:00"}]})",
         "override 1 has no valid until"},
        {R"({"version":1,"plans":[],"overrides":[{"group_id":"g1","state":"ajar","until":"2026-12-14T18:15:00Z"}]})",
         "override 1 has no valid state"},
    };
    for (const auto& [member, reason] : rows) {
        SCOPED_TRACE(member);
        // Calls ReadSchedules directly, since Read treats a refusal as a failure. The reason is
        // compared in full, so changing its wording means changing the row.
        SchedulesReading reading = ReadSchedules(nlohmann::json::parse(R"({"schedules":)" + member + "}"));
        EXPECT_FALSE(reading.schedules.has_value());
        EXPECT_EQ(reading.error, reason);
    }
    // Made from the valid plan by swapping one word, so that closing_action is its only defect; 8
    // is the length of "shutdown".
    std::string bad_action = good;
    bad_action.replace(bad_action.find("shutdown"), 8, "reboot");
    EXPECT_EQ(ReadSchedules(nlohmann::json::parse(R"({"schedules":{"version":1,"plans":[)" + bad_action + "]}}")).error,
              "plan 1 has no valid closing_action");
    // A document without the member holds no plans, and that is valid.
    SchedulesReading none = ReadSchedules(nlohmann::json::parse(R"({"registry":{}})"));
    ASSERT_TRUE(none.schedules.has_value());
    EXPECT_TRUE(none.schedules->plans.empty());
}

} // namespace
