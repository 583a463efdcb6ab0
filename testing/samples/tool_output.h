#pragma once
// Tests that make or probe their inputs with the fixture tools (ffmpeg, ffprobe) at run time.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vdntest {

// What the command writes on its standard output; empty when it cannot start.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

inline bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

}  // namespace vdntest
