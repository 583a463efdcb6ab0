// Full-read throughput of the kit's reader on a >= 1 GiB HD long-GOP file from the page cache,
// beside `cat FILE >/dev/null` measured in the same run. The file is written here when missing
// (TRUV_BENCH_FILE, default /tmp/truv_bench_hd_longgop.mxf): VBE index in the footer, 8 audio
// tracks, a system item with a UMID in every content package.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>
#include "truv/TRUVReader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, most significant first, and drops higher bits: put(b, 0x0102, 2)
// adds 01 02. n must not exceed 8, the width of v.
void put(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length takes the long BER form, 0x83 and three bytes, whatever the size, so each item costs
// 16 + 4 = 20 bytes ahead of its value. A picture of 900000 bytes gets 83 0D BB A0. A value must
// stay below 16 MiB, or its top length bits are lost.
void klv(std::ofstream& out, const Bytes& key, const Bytes& value) {
    Bytes head(key);
    head.push_back(0x83);
    put(head, value.size(), 3);
    out.write(reinterpret_cast<const char*>(head.data()), head.size());
    out.write(reinterpret_cast<const char*>(value.data()), value.size());
}

// The four fixed bytes begin a SMPTE label; callers pass the other twelve to make 16.
Bytes key(std::initializer_list<int> tail) {
    Bytes k = {0x06, 0x0E, 0x2B, 0x34};
    for (int t : tail) k.push_back(static_cast<std::uint8_t>(t));
    return k;
}

// Builds a 104-byte value: 88 bytes up to the container list and one 16-byte container label. With
// its KLV head a pack fills 124 bytes. Positions count from the start of the file.
Bytes partitionPack(std::uint64_t thisP, std::uint64_t prevP, std::uint64_t footer, std::uint64_t headerBytes,
                    std::uint64_t indexBytes, std::uint32_t indexSID, std::uint32_t bodySID) {
    Bytes v;
    put(v, 1, 2), put(v, 3, 2), put(v, 1, 4);
    put(v, thisP, 8), put(v, prevP, 8), put(v, footer, 8), put(v, headerBytes, 8), put(v, indexBytes, 8);
    put(v, indexSID, 4), put(v, 0, 8), put(v, bodySID, 4);
    Bytes op = key({0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00});
    v.insert(v.end(), op.begin(), op.end());
    // Batch header of the container list: one entry of 16 bytes, which must match the single label
    // appended next.
    put(v, 1, 4), put(v, 16, 4);
    Bytes ec = key({0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01});
    v.insert(v.end(), ec.begin(), ec.end());
    return v;
}

// writeFile passes 0x02 for the header partition, 0x03 for the body and 0x04 for the footer.
Bytes partitionKey(int kind) { return key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, 0x04, 0x00}); }

// A GOP of 12 frames: one of 900000 bytes, three of 420000 (frames 3, 6, 9) and eight of 190000, 3
// 680 000 in all. 3600 frames hold 300 GOPs, so the pictures alone pass the 1 GiB that benchFile
// asks for.
std::uint64_t pictureSize(std::uint64_t frame) {
    const std::uint64_t inGop = frame % 12;
    return inGop == 0 ? 900000 : inGop % 3 == 0 ? 420000 : 190000;
}

// Writes strictly forward: header pack, body pack, content packages, then the footer with the
// index and the random index pack. The header and body packs keep a footer position of 0, since it
// is unknown when they are written; the footer pack and the random index pack carry it.
void writeFile(const std::string& path, std::uint64_t frames) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const Bytes headerPack = partitionPack(0, 0, 0, 0, 0, 0, 0);
    klv(out, partitionKey(0x02), headerPack);
    const auto bodyThis = static_cast<std::uint64_t>(out.tellp());
    klv(out, partitionKey(0x03), partitionPack(bodyThis, 0, 0, 0, 0, 0, 1));

    const Bytes sysKey = key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00});
    const Bytes pkgKey = key({0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x01});
    Bytes picKey = key({0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});
    Bytes system(57, 0);
    system[1] = 0x04;
    system[40] = 0x81;
    // Tag 0x83 and a two-byte length of 0x20, followed by the 32 bytes added below. Summer counts
    // packages by this tag.
    Bytes package = {0x83, 0x00, 0x20};
    package.resize(3 + 32, 0x11);
    const Bytes sound(5760, 0x22);
    Bytes picture(pictureSize(0), 0x33);
    std::vector<std::uint64_t> offsets;
    std::uint64_t streamOffset = 0;
    const auto bodyStart = static_cast<std::uint64_t>(out.tellp());
    for (std::uint64_t f = 0; f < frames; ++f) {
        offsets.push_back(streamOffset);
        klv(out, sysKey, system);
        klv(out, pkgKey, package);
        // Resizing keeps the capacity of the first, largest picture, so later frames do not
        // reallocate; bytes regained are filled with 0x33 again.
        picture.resize(pictureSize(f), 0x33);
        klv(out, picKey, picture);
        for (int t = 0; t < 8; ++t) klv(out, key({0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x08, 0x03, t}), sound);
        // Start of the next content package, counted from the first byte after the body partition
        // pack. Frame 0 is at 0 and frame 1 at 77 + 55 + 900020 + 8 * 5780 = 946392.
        streamOffset = static_cast<std::uint64_t>(out.tellp()) - bodyStart;
    }
    // One VBE segment of up to 5000 entries each, in the footer.
    const auto footerThis = static_cast<std::uint64_t>(out.tellp());
    // Segments are built before the footer pack is written, because that pack states their total
    // size.
    std::vector<Bytes> segments;
    // The entry array's length has to fit two bytes: 8 + 11 * 5000 = 55008 does, and 5957 entries
    // would be the limit. The 3600 frames used here need one segment.
    for (std::uint64_t start = 0; start < frames; start += 5000) {
        const std::uint64_t n = std::min<std::uint64_t>(5000, frames - start);
        Bytes v;
        auto item = [&](int tag, std::uint64_t value, int size) { put(v, tag, 2), put(v, size, 2), put(v, value, size); };
        put(v, 0x3F0B, 2), put(v, 8, 2), put(v, 25, 4), put(v, 1, 4);
        item(0x3F0C, start, 8);
        item(0x3F0D, n, 8);
        item(0x3F05, 0, 4);
        item(0x3F06, 1, 4);
        item(0x3F07, 1, 4);
        // The array starts with its entry count and the entry size, 8 bytes together; each entry
        // below is three single bytes and an 8-byte offset, which makes the 11.
        put(v, 0x3F0A, 2), put(v, (8 + 11 * n) & 0xFFFF, 2), put(v, n, 4), put(v, 11, 4);
        for (std::uint64_t i = 0; i < n; ++i) v.push_back(0), v.push_back(0), v.push_back(0x80), put(v, offsets[start + i], 8);
        segments.push_back(std::move(v));
    }
    std::uint64_t indexBytes = 0;
    // 20 is the key and length that klv() puts before each segment; it must follow any change
    // there.
    for (const auto& s : segments) indexBytes += 20 + s.size();
    klv(out, partitionKey(0x04), partitionPack(footerThis, bodyThis, footerThis, 0, indexBytes, 1, 0));
    for (const auto& s : segments) klv(out, key({0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00}), s);
    Bytes rip;
    // One pair of body SID and file position per partition, in file order. Only the body partition
    // has a nonzero SID.
    for (auto [sid, off] : {std::pair<int, std::uint64_t>{0, 0}, {1, bodyThis}, {0, footerThis}}) put(rip, sid, 4), put(rip, off, 8);
    // The last four bytes give the size of the whole pack, so it can be found from the end of the
    // file: 20 + 36 + 4 = 60.
    put(rip, 20 + rip.size() + 4, 4);
    klv(out, key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00}), rip);
}

struct Summer : truv::MXFGCEssenceHandler, truv::MXFSDTICPSystemHandler {
    bool acceptElement(const truv::KLVKey&, std::uint64_t) override { return true; }
    // Touches the first, middle and last byte, so the sum depends on delivered data at almost no
    // cost beside the read. An empty element adds nothing; a one-byte element has its byte counted
    // three times.
    void add(const std::uint8_t* d, std::uint64_t n) {
        bytes += n;
        if (n) sum += d[0] + d[n / 2] + d[n - 1];
    }
    void pictureElement(const truv::KLVKey&, const std::uint8_t* d, std::uint64_t n) override { add(d, n); }
    void soundElement(const truv::KLVKey&, const std::uint8_t* d, std::uint64_t n) override { add(d, n); }
    void dataElement(const truv::KLVKey&, const std::uint8_t* d, std::uint64_t n) override { add(d, n); }
    void compoundElement(const truv::KLVKey&, const std::uint8_t* d, std::uint64_t n) override { add(d, n); }
    void packageMetadataSet(const truv::MetadataItems& items) override { umids += !items.empty() && items[0].tag == 0x83; }
    std::uint64_t bytes = 0, sum = 0, umids = 0;
};

// Reuses a file of at least 1 GiB whatever its contents. A smaller one is overwritten, also at a
// path given by TRUV_BENCH_FILE.
std::string benchFile() {
    const char* env = std::getenv("TRUV_BENCH_FILE");
    const std::string path = env ? env : "/tmp/truv_bench_hd_longgop.mxf";
    const std::uint64_t frames = 3600;  // about 1.1 GiB
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) < (std::uint64_t(1) << 30)) writeFile(path, frames);
    return path;
}

// Best time of each benchmark, kept for the ratio main prints; 0 means not measured yet.
double catSeconds = 0, readSeconds = 0;
std::uint64_t fileBytes = 0;

void BM_Cat(benchmark::State& state) {
    const std::string path = benchFile();
    fileBytes = std::filesystem::file_size(path);
    const std::string command = "cat '" + path + "' >/dev/null";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        catSeconds = catSeconds == 0 ? s : std::min(catSeconds, s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

void BM_TRUVRead(benchmark::State& state) {
    const std::string path = benchFile();
    fileBytes = std::filesystem::file_size(path);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Handler and reader are made anew in each pass, inside the timed span, so opening the
        // file counts too and the totals cover one pass.
        auto summer = std::make_shared<Summer>();
        auto reader = truv::createTRUVReader(std::make_shared<std::ifstream>(path, std::ios::binary),
                                             truv::TRUVValidationMode::Standard);
        reader->setGCEssenceHandler(summer);
        // The same object serves both interfaces, so element bytes and package counts end up
        // together.
        reader->setSDTICPSystemHandler(summer);
        reader->read();
        benchmark::DoNotOptimize(summer->sum);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        readSeconds = readSeconds == 0 ? s : std::min(readSeconds, s);
        state.counters["element_bytes"] = static_cast<double>(summer->bytes);
        state.counters["umids"] = static_cast<double>(summer->umids);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

// Registered first, so the cat passes run before the reader and bring the file into the page
// cache. Manual time makes the reported figure the span given to SetIterationTime.
BENCHMARK(BM_Cat)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TRUVRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A filter on the command line can leave out either benchmark; its time then stays 0 and no
    // ratio is printed.
    if (catSeconds > 0 && readSeconds > 0) {
        const double gib = static_cast<double>(fileBytes) / (1 << 30);
        // Both read the same bytes, so the speed ratio is the inverse ratio of times: cat 0.1 s
        // and reader 0.2 s print 0.50.
        std::printf("file %.2f GiB: cat %.2f GiB/s, reader %.2f GiB/s, reader/cat %.2f\n", gib, gib / catSeconds,
                    gib / readSeconds, catSeconds / readSeconds);
    }
    benchmark::Shutdown();
    return 0;
}
