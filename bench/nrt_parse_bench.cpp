// The writer library's read of a NonRealTimeMeta document at its entry limit: 11 100 LTC change
// points and 1 000 body UMIDs, timed per parse, with the peak bytes the parse takes from the
// metadata pool (record included) and from the parser's work buffer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/writeraccess/metalib_access.h"
#include "writer/metalib/meta_lib.h"
#include "writer/xml/xml_nrt_test_support.h"

namespace {

constexpr int kChanges = 11100;
constexpr int kUmids = 1000;
constexpr int kStep = 2;  // frames between change points

std::string bcd(unsigned v) {
    char s[3];
    std::snprintf(s, sizeof s, "%02u", v % 100);
    return s;
}

// Packed LTC of a frame at 25 frames a second: frames, seconds, minutes, hours.
std::string ltcOf(unsigned frame) {
    const unsigned f = frame % 25, s = frame / 25 % 60, m = frame / 1500 % 60, h = frame / 90000 % 24;
    return bcd(f) + bcd(s) + bcd(m) + bcd(h);
}

std::string document() {
    const unsigned duration = kChanges * kStep;
    std::string body = "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n";
    for (int i = 0; i < kChanges; ++i) {
        const unsigned frame = i + 1 == kChanges ? duration - 1 : unsigned(i) * kStep;
        body += "<LtcChange frameCount=\"" + std::to_string(frame) + "\" value=\"" + ltcOf(frame) + "\" status=\"" +
                (i + 1 == kChanges ? "end" : "increment") + "\"/>\n";
    }
    body += "</LtcChangeTable>\n<BodyUmidBasicChangeTable>\n";
    for (int i = 0; i < kUmids; ++i)
        body += "<BodyUmidBasicChange frameCount=\"" + std::to_string(i * kStep) + "\" value=\"" + nrttest::kUmid +
                "\" status=\"start\"/>\n";
    body += "</BodyUmidBasicChangeTable>\n";
    std::string text = nrttest::document("", ":ver.2.00", std::to_string(duration));
    // The document's own LTC table gives way to the long one.
    const std::size_t from = text.find("<LtcChangeTable"), to = text.find("<CreationDate");
    return text.replace(from, to - from, body);
}

void BM_ParseNrtAtTheEntryLimit(benchmark::State& state) {
    static std::vector<std::uint64_t> area((16u << 20) / 8);
    static std::vector<std::uint64_t> work(XMLFreeList::kWorkBufferSize / 8);
    static const std::string text = document();
    std::fill(area.begin(), area.end(), 0);
    MetaLibTestAccess::reset();
    initMetaLib(area.data(), area.size() * 8, nullptr);
    XMLFreeList::context(0).initialize(0, work.data(), XMLFreeList::kWorkBufferSize);
    std::int32_t result = 0;
    for (auto _ : state) {
        const nrttest::Parsed p = nrttest::parse(text);
        result = p.result;
        benchmark::DoNotOptimize(result);
    }
    if (result != META_OK) state.SkipWithError("the document did not parse");
    state.counters["shared_pool_peak_bytes"] = XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().peakInUse;
    state.counters["work_buffer_peak_bytes"] = XMLFreeList::context(0).stats().peakInUse;
    state.counters["document_bytes"] = static_cast<double>(text.size());
    MetaLibTestAccess::reset();
}

BENCHMARK(BM_ParseNrtAtTheEntryLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
