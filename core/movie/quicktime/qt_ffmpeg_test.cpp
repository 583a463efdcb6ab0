// ffmpeg-made ProRes movies are the independent check of the atom tree: its values must
// agree with what ffprobe reports of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

#include "core/movie/quicktime/qt_extension_atoms.h"
#include "core/movie/quicktime/qt_media_atoms.h"
#include "core/movie/quicktime/qt_movie_atoms.h"
#include "core/movie/quicktime/qt_sample_description_atoms.h"
#include "core/movie/quicktime/qt_test_support.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace {

using namespace movapi;

// Returns the path of a movie with video, sound and timecode tracks. At 0.4 seconds it holds 10
// video frames (0.4 * 25) and 19200 sound frames (0.4 * 48000).
std::string makeMovie(const std::string& name, int profile, const std::string& pixelFormat) {
    // The process id keeps parallel test runs from writing the same file.
    const std::string path = scratchFolder() + "/movapi_" + std::to_string(getpid()) + "_" + name + ".mov";
    // The options feed the later checks: setsar gives the pixel aspect atom, setparams the field
    // and colour atoms, pcm_s24le the endian atom, and -timecode the third track.
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.4 "
        "-vf setsar=4/3,setparams=field_mode=prog:color_primaries=bt709:color_trc=bt709:colorspace=bt709 "
        "-c:v prores_ks -profile:v " + std::to_string(profile) + " -pix_fmt " + pixelFormat +
        " -c:a pcm_s24le -ac 2 -timecode 01:00:00:00 -fflags +bitexact -flags:v +bitexact " + path;
    // A fatal ASSERT needs a function returning void, so this failure is only recorded and the
    // path is still returned.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
}

// streams.stream.N.key=value lines of ffprobe, quotes removed.
std::map<std::string, std::string> probe(const std::string& path) {
    std::map<std::string, std::string> values;
    std::string out = vdntest::commandOutput("ffprobe -v error -show_streams -of flat " + path);
    size_t start = 0;
    // Splits the output into lines. A last line without a newline ends at out.size(), and start
    // then moves past the end and stops the loop.
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        // The first '=' separates key from value, so a value may itself contain '='. For
        // streams.stream.0.width=320 the key is everything before 320's sign.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string v = line.substr(eq + 1);
            // A quoted "tmcd" is 6 characters long, and substr(1, 4) keeps the inner 4.
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            values[line.substr(0, eq)] = v;
        }
        start = end + 1;
    }
    return values;
}

std::vector<AtomPtr> readFile(const std::string& path) {
    // Binary mode keeps the bytes untranslated, which atom sizes depend on.
    std::ifstream f(path, std::ios::binary);
    return qttest::readAll(vdntest::restOfBytes<qttest::Bytes>(f));
}

// Walks depth first and tests an atom before its children, so matches come out in file order. Only
// children() of containers is followed; atoms kept in other lists, such as description entries,
// must be fetched from their owner.
template <class T>
void collect(const AtomPtr& atom, std::vector<std::shared_ptr<T>>& out) {
    if (auto t = std::dynamic_pointer_cast<T>(atom)) out.push_back(t);
    if (auto c = std::dynamic_pointer_cast<QTContainerAtom>(atom))
        for (auto& child : c->children()) collect(child, out);
}

// The order of collect carries over, so index 0 belongs to the first track that has such an atom.
template <class T>
std::vector<std::shared_ptr<T>> all(const std::vector<AtomPtr>& atoms) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& a : atoms) collect(a, out);
    return out;
}

// Looks at the given list only, not below it, and returns the first match. The result is null when
// there is none, so callers assert it before use.
template <class T>
std::shared_ptr<T> extension(const std::vector<AtomPtr>& extensions) {
    for (auto& e : extensions)
        if (auto t = std::dynamic_pointer_cast<T>(e)) return t;
    return nullptr;
}

// The number goes to the encoder's -profile:v, while the tag names the file and the failure trace.
struct Profile {
    int number;
    const char* tag;
    const char* pixelFormat;
};

// Each profile is encoded, probed and parsed in turn, then the two views are compared track by
// track: video, sound, timecode.
TEST(QTFfmpeg, ProResMoviesMatchFfprobe) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Profiles 4 and 5 are the 4:4:4 kinds and so need a 4:4:4 pixel format.
    const Profile profiles[] = {{0, "apco", "yuv422p10le"}, {1, "apcs", "yuv422p10le"},
                                {2, "apcn", "yuv422p10le"}, {3, "apch", "yuv422p10le"},
                                {4, "ap4h", "yuv444p10le"}, {5, "ap4x", "yuv444p10le"}};
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.tag);
        const std::string path = makeMovie(p.tag, p.number, p.pixelFormat);
        auto probed = probe(path);
        std::vector<AtomPtr> atoms;
        // atoms is declared outside because the macro runs its statement in a scope of its own.
        ASSERT_NO_THROW(atoms = readFile(path));
        // operator[] yields an empty string for a key that ffprobe did not print, so a missing
        // value shows up as a failed comparison.
        auto s = [&](int stream, const std::string& key) {
            return probed["streams.stream." + std::to_string(stream) + "." + key];
        };

        auto headers = all<MediaHeaderAtom>(atoms);
        auto sizes = all<SampleSizeAtom>(atoms);
        // The sizes are asserted because the loop and the fixed indexes below rely on three tracks
        // in ffprobe's stream order.
        ASSERT_EQ(headers.size(), 3u);
        ASSERT_EQ(sizes.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ("1/" + std::to_string(headers[i]->timeScale()), s(i, "time_base"));
            EXPECT_EQ(std::to_string(headers[i]->duration()), s(i, "duration_ts"));
            EXPECT_EQ(std::to_string(sizes[i]->sampleCount()), s(i, "nb_frames"));
        }

        auto descriptions = all<SampleDescriptionAtom>(atoms);
        ASSERT_EQ(descriptions.size(), 3u);
        auto video = std::dynamic_pointer_cast<VideoSampleDescriptionAtom>(descriptions[0]->entries().at(0));
        ASSERT_TRUE(video);
        EXPECT_EQ(fourCCText(video->type()), s(0, "codec_tag_string"));
        EXPECT_EQ(std::to_string(video->width()), s(0, "width"));
        EXPECT_EQ(std::to_string(video->height()), s(0, "height"));
        auto fiel = extension<FieldVideoSampleDescriptionExtensionAtom>(video->extensions());
        ASSERT_TRUE(fiel);
        EXPECT_EQ(fiel->fieldCount() == 1 ? "progressive" : "interlaced", s(0, "field_order"));
        auto colr = extension<ColorParametersVideoSampleDescriptionExtensionAtom>(video->extensions());
        ASSERT_TRUE(colr);
        EXPECT_EQ(colr->colorParameterType(), fourCC("nclc"));
        EXPECT_EQ(s(0, "color_primaries"), "bt709");
        EXPECT_EQ(colr->primariesIndex(), 1);  // 1 is BT.709 in the nclc table
        EXPECT_EQ(colr->transferFunctionIndex(), 1);
        EXPECT_EQ(colr->matrixIndex(), 1);
        auto pasp = extension<PixelAspectRatioVideoSampleDescriptionExtensionAtom>(video->extensions());
        ASSERT_TRUE(pasp);
        EXPECT_EQ(std::to_string(pasp->horizontalSpacing()) + ":" + std::to_string(pasp->verticalSpacing()),
                  s(0, "sample_aspect_ratio"));

        auto sound = std::dynamic_pointer_cast<SoundSampleDescriptionAtom>(descriptions[1]->entries().at(0));
        ASSERT_TRUE(sound);
        EXPECT_EQ(fourCCText(sound->type()), s(1, "codec_tag_string"));
        // The rate is 16.16 fixed point: 48000 is stored as 3145728000, and the shift drops the
        // fraction.
        EXPECT_EQ(std::to_string(sound->sampleRate() >> 16), s(1, "sample_rate"));
        EXPECT_EQ(std::to_string(sound->numberOfChannels()), s(1, "channels"));
        // Two channels of 24 bits make 6 bytes per frame, and 6 * 8 / 2 gives 24 again.
        EXPECT_EQ(std::to_string(sound->bytesPerFrame() * 8 / sound->numberOfChannels()), s(1, "bits_per_sample"));
        auto wave = extension<DecompressionParametersSoundSampleDescriptionExtensionAtom>(sound->extensions());
        ASSERT_TRUE(wave);
        std::vector<std::shared_ptr<EndianSoundSampleDescriptionExtensionAtom>> endian;
        // The endian atom lies below wave, so a search of the extension list alone would not find
        // it.
        collect(wave, endian);
        ASSERT_EQ(endian.size(), 1u);
        EXPECT_EQ(endian[0]->littleEndian(), 1);  // in24 from pcm_s24le is little-endian

        auto tc = std::dynamic_pointer_cast<TimecodeSampleDescriptionAtom>(descriptions[2]->entries().at(0));
        ASSERT_TRUE(tc);
        EXPECT_EQ(s(2, "codec_tag_string"), "tmcd");
        EXPECT_EQ(s(2, "tags.timecode"), "01:00:00:00");
        EXPECT_EQ(tc->numberOfFrames(), 25);
        // Ticks per second divided by ticks per frame gives the frame rate.
        EXPECT_EQ(tc->timeScale() / tc->frameDuration(), 25u);
        EXPECT_EQ(tc->flags() & 1, 0u);  // not drop frame
        // A failed ASSERT returns earlier, so the movie then stays in the scratch folder.
        std::remove(path.c_str());
    }
}

}  // namespace
