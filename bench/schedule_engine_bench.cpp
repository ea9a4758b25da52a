// The opening hours' engine with many plans: what one look (a tick) costs,
// what a status request costs, and the CPU of the idle engine.
//
//   cmake --build build --target schedule_engine_bench && build/bench/schedule_engine_bench
//
// 300 plans: 100 open every day 00:00-24:00, 100 office weeks with
// exceptions ahead, 100 plain office weeks. The floor each figure is set
// against: one plain office plan's wanted state, computed afresh, in the same
// run. WVQ_BENCH_SECONDS (default 60) sets how long the idle engine runs.
#include "schedule/engine.hpp"
#include "schedule/plan.hpp"
#include "schedule/wanted_state.hpp"
#include "schedule/wanted_states.hpp"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wvq::control::schedule;
using Clock = std::chrono::steady_clock;

// Every day gets its own copy of `hours`, a list of opening spans, so a caller can change one day
// afterwards without touching the others.
nlohmann::json Week(const nlohmann::json& hours) {
    nlohmann::json week;
    for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) week[day] = hours;
    return week;
}

// The index picks the kind of plan: 0-99 always open, 100-199 office weeks with exceptions,
// 200-299 plain office weeks. main() measures in blocks of 100 from these same bounds, so change
// both together.
nlohmann::json PlanJson(int index) {
    nlohmann::json plan = {{"group_id", "g" + std::to_string(index)}, {"enabled", true},
                           {"exceptions", nlohmann::json::array()}, {"wake_lead_minutes", 10},
                           {"closing_action", "shutdown"}};
    if (index < 100) {
        plan["week"] = Week(nlohmann::json::array({nlohmann::json::array({"00:00", "24:00"})}));
    } else {
        plan["week"] = Week(nlohmann::json::array({nlohmann::json::array({"08:45", "18:15"})}));
        plan["week"]["sun"] = nlohmann::json::array();
    }
    if (index >= 100 && index < 200) {
        const std::time_t now = std::time(nullptr);
        for (int ahead : {20, 90, 200}) {
            // Counted from today, so the exceptions still lie ahead whenever the benchmark runs.
            const Date date = LocalDate(now + ahead * 86400);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
            // The same day in `from` and `to` with no hours: an exception of one day without
            // opening. The JSON copies `text`, so the buffer may be reused.
            plan["exceptions"].push_back({{"from", text}, {"to", text}, {"hours", nlohmann::json::array()},
                                          {"label", "Ausnahme"}});
        }
    }
    return plan;
}

// User plus system time of the whole process, so work on the engine's own threads counts too. For
// example, 1 s + 2 s and 300000 + 200000 microseconds give 3.5.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `work` one after another, so state it changes carries over to the next run. An even count
// takes the upper middle value: 100 runs give index 50, the 51st smallest. `runs` must be at least
// 1.
template <class Work>
double MedianMs(int runs, Work work) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    const int seconds = std::getenv("WVQ_BENCH_SECONDS") ? std::atoi(std::getenv("WVQ_BENCH_SECONDS")) : 60;
    nlohmann::json plans = nlohmann::json::array();
    for (int index = 0; index < 300; ++index) plans.push_back(PlanJson(index));
    // Used twice: read directly here, and written out below as the engine's storage file, so both
    // parts measure the same plans.
    const nlohmann::json document = {{"schedules", {{"version", 1}, {"plans", plans}, {"overrides", nlohmann::json::array()}}}};
    SchedulesReading reading = ReadSchedules(document);
    if (!reading.schedules) {
        std::fprintf(stderr, "invalid plans: %s\n", reading.error.c_str());
        return 1;
    }
    const Schedules& schedules = *reading.schedules;
    const std::time_t now = std::time(nullptr);

    const double floor_ms = MedianMs(20, [&] { ComputeWantedState(schedules.plans[200], {}, now); });
    // Times a block of 100 plans as one run, then divides: a median of 250 ms would be reported as
    // 2.5 ms per plan.
    const auto search_of = [&](int first) {
        return MedianMs(5, [&] {
            for (int index = first; index < first + 100; ++index) ComputeWantedState(schedules.plans[index], {}, now);
        }) / 100;
    };
    std::printf("one plan's wanted state, computed afresh: always open %.3f ms, with exceptions %.3f ms, plain %.3f ms "
                "(floor: one plain plan alone %.3f ms)\n",
                search_of(0), search_of(100), search_of(200), floor_ms);

    // Works on its own copy and is shared by both measurements below, whose order matters.
    WantedStates states{Schedules(schedules)};
    std::time_t at = now;
    // Only one run, since only the first look meets a fresh `states`; a median over more would
    // hide that cost.
    const double first_tick = MedianMs(1, [&] {
        for (std::size_t index = 0; index < 300; ++index) states.ActingAt(index, at);
    });
    // Each run asks for the next second, from now + 1 to now + 100, so no two runs ask about the
    // same moment.
    const double tick = MedianMs(100, [&] {
        ++at;
        for (std::size_t index = 0; index < 300; ++index) states.ActingAt(index, at);
    });
    std::printf("one tick of 300 plans: %.3f ms (the searches after a save, run once as the document is read: %.3f ms)\n", tick,
                first_tick);

    // The process id keeps runs at the same time out of each other's files.
    const auto directory = std::filesystem::temp_directory_path() / ("wvq-engine-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // engine starts.
    std::ofstream(directory / "storage.json") << document.dump();
    {
        // The inner block destroys the engine before its directory is removed.
        Engine engine({(directory / "storage.json").string(), (directory / "schedule-state.json").string(),
                       (directory / "schedule-log.jsonl").string(), true});
        engine.Start();
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the first read and look
        // Includes turning the status into text, not just gathering it.
        const double status = MedianMs(50, [&] { engine.Status().dump(); });
        std::printf("status (GET /api/schedule's body) of 300 plans: %.3f ms\n", status);
        // Taken after the status runs, so start-up and those requests stay out of the idle figure.
        const double cpu_before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = CpuSeconds() - cpu_before;
        // The percentage is of one core: 0.03 s over 60 s prints 0.0500 %.
        std::printf("idle engine over %d s: %.3f s CPU = %.4f %%\n", seconds, cpu, 100.0 * cpu / seconds);
    }
    std::filesystem::remove_all(directory);
    return 0;
}
