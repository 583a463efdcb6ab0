// A process of its own that records clips through the exported clip writer, for the tests of
// several writers on one volume. It starts recording when its standard input ends, so that the
// test can let several of them go at one moment, and prints one line a clip: "ok <id>" or
// "fail <code>".
//   record ROOT NAMING KIND FIRST COUNT CLIP   KIND: empty (no name), alias (FIRST1, FIRST2 ...),
//                                               id (C<FIRST>, C<FIRST+1> ... as five characters)
//   threads ROOT1 ROOT2 CLIP                   two threads each recording one clip without a name
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/samples/read_whole.h"
#include "writer/api/ClipWriter.h"
#include "writer/base/NorlWriterException.h"

namespace {

std::mutex g_out;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

_Clip_Param param(int naming) {
    _Clip_Param p{};
    p.namingMode = static_cast<_NORL_NAMING_MODE>(naming);
    for (auto& a : p.audioMode) a = 1;
    p.tcMode = 1;
    p.dfndfMode = 1;
    p.umidMode = 1;
    return p;
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

void recordOne(const std::wstring& root, const std::wstring& name, int naming, const std::vector<char>& bytes) {
    try {
        auto writer = NorlWriter::ClipWriter::create(root, name, param(naming));
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, 256u << 10);
            std::uint32_t written = 0;
            writer->Write(bytes.data() + at, static_cast<std::uint32_t>(n), &written);
            at += n;
        }
        NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
        writer->Close(status);
        say("ok " + narrow(writer->GetClipId()));
    } catch (const NorlWriterException& e) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", e.code());
        say(std::string("fail ") + code + " " + e.what());
    }
}

void waitForGo() {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto readClip = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return vdntest::restOfBytes<std::vector<char>>(in);
    };
    if (args.size() == 7 && args[0] == "record") {
        const std::wstring root = wide(args[1]);
        const int naming = std::atoi(args[2].c_str());
        const std::string& kind = args[3];
        const int count = std::atoi(args[5].c_str());
        const std::vector<char> bytes = readClip(args[6]);
        waitForGo();
        for (int i = 0; i < count; ++i) {
            std::wstring name;
            if (kind == "alias") name = wide(args[4] + std::to_string(i + 1));
            if (kind == "id") {
                char id[8];
                std::snprintf(id, sizeof id, "C%04d", std::atoi(args[4].c_str()) + i);
                name = wide(id);
            }
            recordOne(root, name, naming, bytes);
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "threads") {
        const std::vector<char> bytes = readClip(args[3]);
        waitForGo();
        std::atomic<int> ready{0};
        const auto run = [&](const std::string& root) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            recordOne(wide(root), L"", 1, bytes);
        };
        std::thread a(run, args[1]);
        std::thread b(run, args[2]);
        a.join();
        b.join();
        return 0;
    }
    std::fputs("usage: record ROOT NAMING KIND FIRST COUNT CLIP | threads ROOT1 ROOT2 CLIP\n", stderr);
    return 2;
}
