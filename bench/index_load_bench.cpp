// INDEX.XML of a full volume (1 200 clips, 99 edit lists, 99 components): the library's parse,
// and the writer's load and store, in milliseconds per run.
#include <chrono>
#include <cstdio>
#include <string>

#include "writer/metafiles/mf_index_writer.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace {

// Builds one large index text in memory and times three operations on it, ten runs each: parsing
// it with the library, loading it into the writer and storing it from there. Load has to come
// before store, which writes what the last load left in the writer. Failures from all three are
// summed and decide the exit code.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// Mean wall-clock time; failed runs count as well, and runs must be above zero.
template <class F>
double millisPerRun(int runs, F body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) body();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / runs;
}

}  // namespace

int main() {
    MetaLibArea area(64 << 20);
    MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
    metaSetDebugCallbacks(&cb);
    std::string clips, edls, comps;
    for (int i = 1; i <= 1200; ++i) clips += toctest::clip(i);
    for (int i = 1; i <= 99; ++i) edls += toctest::editlist(i);
    for (int i = 1; i <= 99; ++i) comps += toctest::component(i);
    const std::string text = toctest::index(clips, edls, comps);
    const int runs = 10;

    // One handle serves all the runs, so creating it is not timed.
    MetaParserHandle* handle = metaCreateParserHandle();
    int failures = 0;
    const double parse = millisPerRun(runs, [&] {
        IdxIndex* index = nullptr;
        MetaIndexErrorInfo info{};
        if (ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &index, handle, &info) != META_OK)
            ++failures;
        // Also frees what a failed parse may have left; the time for freeing is part of the parse
        // figure.
        if (index) idxFreeIndex(index);
    });
    metaDestroyParserHandle(handle);

    NorlWriter::IndexStreamWriterImpl writer;
    const double load = millisPerRun(runs, [&] {
        if (writer.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) != 0) ++failures;
    });
    NorlWriter::SharedByteBuffer out;
    const double store = millisPerRun(runs, [&] {
        if (writer.store(out) != 0) ++failures;
    });
    std::printf("INDEX.XML %zu bytes, 1200 clips: parse %.1f ms, writer load %.1f ms, store %.1f ms (%d failures)\n",
                text.size(), parse, load, store, failures);
    return failures == 0 ? 0 : 1;
}
