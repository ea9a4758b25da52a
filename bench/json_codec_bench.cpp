// In-process cost of the storage document's JSON work for a ~1 MB document:
// reading a request body, writing the file format and the compact reply.
// Build and run on demand:
//   cmake --build build --target json_codec_bench && build/bench/json_codec_bench
// Each reading benchmark includes freeing the document it read.

#include "http/body_binder.hpp"
#include "http/json_writer.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

// `accented`: names with a letter beyond ASCII and escapes, and negative
// zeros; the reader checks such bytes one by one.
std::string MegabyteDocument(bool accented) {
    nlohmann::json records = nlohmann::json::array();
    std::size_t size = 1; // as records.dump().size(), without writing it all each time
    for (int i = 0; size < 1'000'000; ++i) {
        const std::string hall = accented ? "Saal\xC3\xA9\n\"" : "hall ";
        records.push_back({{"id", i},
                           {"name", "display " + std::to_string(i) + " <" + hall + std::to_string(i % 7) + ">"},
                           {"ratio", accented ? -0.0 : i / 7.0},
                           {"tags", {"a", "b", i % 2 == 0}},
                           {"note", nullptr}});
        size += records.back().dump().size() + 1;
    }
    return nlohmann::json{{"version", 1}, {"records", records}}.dump();
}

const std::string& Document() {
    static const std::string text = MegabyteDocument(false);
    return text;
}

const std::string& AccentedDocument() {
    static const std::string text = MegabyteDocument(true);
    return text;
}

wvq::http::Request JsonRequest(std::string body) {
    wvq::http::Request request;
    request.headers = {{"Content-Type", "application/json"}};
    request.content_length = body.size();
    request.body = std::move(body);
    return request;
}

void BindBody(benchmark::State& state) {
    const auto request = JsonRequest(Document());
    for (auto _ : state) benchmark::DoNotOptimize(wvq::http::BindJsonBody(request));
}
BENCHMARK(BindBody)->Unit(benchmark::kMillisecond);

void BindAccentedBody(benchmark::State& state) {
    const auto request = JsonRequest(AccentedDocument());
    for (auto _ : state) benchmark::DoNotOptimize(wvq::http::BindJsonBody(request));
}
BENCHMARK(BindAccentedBody)->Unit(benchmark::kMillisecond);

// The same text through nlohmann alone: the floor for our reader.
void PlainNlohmannParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(Document()));
}
BENCHMARK(PlainNlohmannParse)->Unit(benchmark::kMillisecond);

void WriteFileFormat(benchmark::State& state) {
    const auto value = nlohmann::json::parse(Document());
    for (auto _ : state) benchmark::DoNotOptimize(wvq::json::write(value, true));
}
BENCHMARK(WriteFileFormat)->Unit(benchmark::kMillisecond);

void WriteCompactReply(benchmark::State& state) {
    const auto value = nlohmann::json::parse(Document());
    for (auto _ : state) benchmark::DoNotOptimize(wvq::json::write(value, false));
}
BENCHMARK(WriteCompactReply)->Unit(benchmark::kMillisecond);

// nlohmann's own compact dump, for comparison with our writer.
void PlainNlohmannDump(benchmark::State& state) {
    const auto value = nlohmann::json::parse(Document());
    for (auto _ : state) benchmark::DoNotOptimize(value.dump());
}
BENCHMARK(PlainNlohmannDump)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
