// Fixture essence from Debian's ffmpeg: lavfi test sources, bit-exact flags, fixed argv.

#include "testing/mxfsynth/mxfsynth/essence.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include "testing/samples/read_whole.h"

namespace mxfsynth {

// Runs a program found through PATH, waits for it and returns its exit code. An empty argv, a
// failed fork or wait, and a child ended by a signal all give -1, while 127 also stands for an
// output file that cannot be opened or a program that cannot be started. Callers here treat any
// non-zero result as failure.
int runProgram(const std::vector<std::string>& argv, const std::string& stdoutPath)
{
    if (argv.empty())
        return -1;
    // These pointers reach into argv's own strings, so argv must stay unchanged until execvp; the
    // null pointer at the end is how execvp finds the end of the list.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (!stdoutPath.empty()) {
            const int fd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                _exit(127);
            // From here descriptor 1 is the output file, and since descriptors survive execvp the
            // new program writes there without knowing it.
            dup2(fd, 1);
            close(fd);
        }
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit ends the child without running the exit handlers
        // or flushing the stdio buffers it copied from the parent, which would otherwise be
        // written twice.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return vdntest::restOfBytes<Bytes>(in);
}

std::vector<std::string> source(const std::string& size, int frames)
{
    // Order matters to ffmpeg: options before -i describe the input, those after it the output.
    // The codec options are therefore appended to this list and the output path goes last. With -y
    // a file left by an earlier run is overwritten without a question.
    return {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
            "-frames:v", std::to_string(frames), "-fflags", "+bitexact"};
}

void append(std::vector<std::string>& argv, std::initializer_list<const char*> more)
{
    argv.insert(argv.end(), more.begin(), more.end());
}

// x264 knows two AVC-Intra flavours. Its default cuts a 1080 picture into 10 slices and adds SEI;
// the other cuts it into 8 and adds none, as the formats' files are cut. x264's help names both
// ("--avcintra-flavor ... [default]" and then "- first, second"); the one that is not the default
// is taken from there.
std::string eightSliceFlavour(const std::string& dir)
{
    const std::string helpPath = dir + "/x264_help.txt";
    if (runProgram({"x264", "--fullhelp"}, helpPath) != 0)
        throw std::runtime_error("x264 --fullhelp failed");
    const Bytes bytes = readAll(helpPath);
    const std::string help(bytes.begin(), bytes.end());
    // Each search starts where the previous one ended. A failed search yields npos, and a search
    // starting at npos fails too, so one check after the whole chain is enough.
    const size_t option = help.find("--avcintra-flavor");
    const size_t open = help.find("[\"", option);
    const size_t close = help.find("\"]", open);
    const size_t dash = help.find("- ", close);
    const size_t lineEnd = help.find('\n', dash);
    if (option == std::string::npos || open == std::string::npos || close == std::string::npos ||
        dash == std::string::npos || lineEnd == std::string::npos)
        throw std::runtime_error("x264 lists no AVC-Intra flavours");
    const std::string standard = help.substr(open + 2, close - open - 2);
    std::string names = help.substr(dash + 2, lineEnd - dash - 2);
    // With "first, second" and a default of "first", the first round cuts [0, 5), which equals the
    // default, and moves to 6; the second cuts " second", trims it and returns "second". After the
    // last name at becomes size + 1, which ends the loop.
    for (size_t at = 0; at <= names.size();) {
        size_t comma = names.find(',', at);
        if (comma == std::string::npos)
            comma = names.size();
        std::string name = names.substr(at, comma - at);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty() && name != standard)
            return name;
        at = comma + 1;
    }
    throw std::runtime_error("x264 lists no second AVC-Intra flavour");
}

} // namespace

// Encodes a test clip into dir, reads the file back and cuts it into frames with the splitter for
// its format. A failing program or a stream that cannot be split surfaces as an exception.
ElementaryStream makeEssence(EssenceKind kind, int frames, const std::string& dir)
{
    std::vector<std::string> argv;
    std::string out;
    switch (kind) {
    case EssenceKind::Mpeg2LongGop1080i25:
        argv = source("1920x1080", frames);
        append(argv, {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-profile:v", "0", "-level:v", "2", "-b:v",
                      "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "17825792", "-g", "12", "-bf", "2",
                      "-flags:v", "+ildct+ilme+bitexact", "-top", "1", "-threads", "1", "-f", "mpeg2video"});
        out = dir + "/mpeg2_1080i25.m2v";
        break;
    case EssenceKind::D10_50_625i25:
        argv = source("720x608", frames);
        append(argv, {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-bf", "0", "-profile:v", "0", "-level:v", "5",
                      "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "2000000",
                      "-rc_init_occupancy", "2000000", "-dc", "10", "-intra_vlc", "1", "-non_linear_quant", "1",
                      "-qmax", "12", "-ps", "1", "-flags:v", "+ildct+ilme+bitexact", "-top", "1", "-threads", "2", "-f",
                      "mpeg2video"});
        out = dir + "/d10_625i25.m2v";
        break;
    case EssenceKind::AvcIntra100_1080i25:
    case EssenceKind::AvcIntra50_1080i25:
    case EssenceKind::AvcIntra100_1080p25: {
        // Class 100 is coded 1920 wide in 4:2:2, class 50 1440 wide in 4:2:0, both with 10 bits.
        const bool c100 = kind != EssenceKind::AvcIntra50_1080i25;
        const bool interlaced = kind != EssenceKind::AvcIntra100_1080p25;
        argv = source(c100 ? "1920x1080" : "1440x1080", frames);
        // The formats' flavour of AVC-Intra with their VUI: overscan appropriate (x264 "crop"),
        // component video, BT.709.
        append(argv, {"-c:v", "libx264", "-pix_fmt", c100 ? "yuv422p10le" : "yuv420p10le", "-avcintra-class",
                      c100 ? "100" : "50", "-x264-params"});
        // Needs the x264 program itself besides ffmpeg, because the flavour name is read from its
        // help text.
        argv.push_back("avcintra-flavor=" + eightSliceFlavour(dir) +
                       ":overscan=crop:videoformat=component:colorprim=bt709:transfer=bt709:colormatrix=bt709");
        if (interlaced)
            append(argv, {"-flags:v", "+ildct+ilme+bitexact", "-top", "1"});
        else
            append(argv, {"-flags:v", "+bitexact"});
        append(argv, {"-threads", "1", "-f", "h264"});
        out = dir + (!interlaced ? "/avci100_1080p25.h264" : c100 ? "/avci100_1080i25.h264" : "/avci50_1080i25.h264");
        break;
    }
    case EssenceKind::Dv625i25:
        argv = source("720x576", frames);
        append(argv, {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-flags:v", "+ildct+bitexact", "-top", "0", "-f",
                      "dv"});
        out = dir + "/dv_625i25.dv";
        break;
    }
    argv.push_back(out);
    if (runProgram(argv) != 0)
        throw std::runtime_error("ffmpeg failed making " + out);
    const Bytes stream = readAll(out);
    switch (kind) {
    case EssenceKind::Mpeg2LongGop1080i25:
        return splitMpeg2(stream);
    case EssenceKind::D10_50_625i25: {
        ElementaryStream es = splitMpeg2(stream);
        for (EssenceFrame& f : es.frames) {
            // Checked before the resize, which would otherwise cut coded data off a larger frame
            // instead of padding it.
            if (f.data.size() > 250000)
                throw std::runtime_error("D-10 frame larger than 250000 bytes");
            f.data.resize(250000, 0); // D-10 frames are constant size, zero stuffed
        }
        return es;
    }
    case EssenceKind::AvcIntra100_1080i25:
    case EssenceKind::AvcIntra50_1080i25:
    case EssenceKind::AvcIntra100_1080p25:
        return splitAvc(stream);
    case EssenceKind::Dv625i25:
        // A 625-line DV frame at 25 Mbit/s has a fixed size: 12 sequences of 150 blocks of 80
        // bytes make 144000. splitFixed throws if the file is not a whole multiple of that.
        return splitFixed(stream, 144000);
    }
    throw std::runtime_error("unknown essence kind");
}

} // namespace mxfsynth
