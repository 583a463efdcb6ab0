// Cuts elementary streams into frames and derives the index facts (picture type, display order).
// Deliberately small: it needs only start codes and a few header bits.

#include "testing/mxfsynth/mxfsynth/essence.h"

#include <algorithm>
#include <stdexcept>

namespace mxfsynth {

namespace {

// Offsets of every 00 00 01 start code prefix.
std::vector<size_t> startCodes(const Bytes& s)
{
    std::vector<size_t> out;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            out.push_back(i);
            i += 2;
        }
    return out;
}

struct PictureInfo {
    size_t start = 0;
    int type = 1; // 1 I, 2 P, 3 B
    int temporalReference = 0;
    bool sequenceHeader = false;
    bool gopHeader = false;
    bool closedGop = false;
};

} // namespace

ElementaryStream splitMpeg2(const Bytes& s)
{
    std::vector<PictureInfo> pictures;
    size_t pendingStart = SIZE_MAX;
    bool pendingSeq = false, pendingGop = false, pendingClosed = false;
    for (size_t pos : startCodes(s)) {
        const uint8_t code = s[pos + 3];
        if (code == 0xB3 || code == 0xB8) {
            if (pendingStart == SIZE_MAX)
                pendingStart = pos;
            pendingSeq |= code == 0xB3;
            pendingGop |= code == 0xB8;
            if (code == 0xB8) {
                if (pos + 8 > s.size())
                    throw std::runtime_error("truncated MPEG-2 group of pictures header");
                pendingClosed = (s[pos + 7] & 0x40) != 0; // after the 25-bit time code
            }
        } else if (code == 0x00) {
            if (pos + 6 > s.size())
                throw std::runtime_error("truncated MPEG-2 picture header");
            PictureInfo p;
            p.start = pendingStart == SIZE_MAX ? pos : pendingStart;
            p.temporalReference = (s[pos + 4] << 2) | (s[pos + 5] >> 6);
            p.type = (s[pos + 5] >> 3) & 7;
            p.sequenceHeader = pendingSeq;
            p.gopHeader = pendingGop || pictures.empty();
            p.closedGop = pendingClosed;
            pictures.push_back(p);
            pendingStart = SIZE_MAX;
            pendingSeq = pendingGop = pendingClosed = false;
        }
    }
    if (pictures.empty())
        throw std::runtime_error("no MPEG-2 picture found");
    ElementaryStream out;
    const size_t n = pictures.size();
    std::vector<int64_t> display(n);
    int64_t groupBase = 0, groupCount = 0;
    // Key frames as SMPTE 377-1 index entries give them: the leading B pictures of an open GOP
    // need the previous GOP's I picture; only the I picture of a closed GOP is a random access point.
    int64_t lastI = -1, previousI = -1, lastAnchor = -1;
    bool leading = false; // B pictures between an open GOP's I and its first P
    for (size_t i = 0; i < n; ++i) {
        const PictureInfo& p = pictures[i];
        if (p.gopHeader && i > 0) {
            groupBase += groupCount;
            groupCount = 0;
        }
        display[i] = groupBase + p.temporalReference;
        ++groupCount;
        const size_t end = i + 1 < n ? pictures[i + 1].start : s.size();
        EssenceFrame f;
        f.data.assign(s.begin() + std::ptrdiff_t(p.start), s.begin() + std::ptrdiff_t(end));
        const int64_t at = int64_t(i);
        int64_t key = lastI;
        uint8_t flags = 0;
        if (p.type == 1) {
            previousI = lastI;
            lastI = lastAnchor = key = at;
            leading = !p.closedGop;
            flags = uint8_t((p.closedGop ? 0x80 : 0) | (p.sequenceHeader ? 0x40 : 0));
        } else if (p.type == 2) {
            lastAnchor = at;
            leading = false;
            flags = 0x22;
        } else {
            if (leading)
                key = previousI;
            flags = lastAnchor == key ? 0x13 : 0x33;
            if (key < 0)
                flags |= 0x08; // its key frame lies before the stream
        }
        f.index.keyFrameOffset = int8_t(key - at);
        f.index.flags = flags;
        out.frames.push_back(std::move(f));
    }
    // Entry n (display position n) points at the stored position of display frame n.
    for (size_t i = 0; i < n; ++i) {
        const int64_t d = display[i];
        if (d >= 0 && size_t(d) < n)
            out.frames[size_t(d)].index.temporalOffset = int8_t(int64_t(i) - d);
    }
    return out;
}

ElementaryStream splitAvc(const Bytes& s)
{
    std::vector<size_t> starts;
    bool vclSeen = false;
    for (size_t pos : startCodes(s)) {
        if (pos + 4 >= s.size())
            break;
        const size_t nalStart = pos > 0 && s[pos - 1] == 0 ? pos - 1 : pos;
        const int type = s[pos + 3] & 0x1F;
        const bool vcl = type == 1 || type == 5;
        const bool firstSlice = vcl && (s[pos + 4] & 0x80);
        const bool prefix = type == 9 || type == 7 || type == 8 || type == 6;
        if (starts.empty() || (vclSeen && (prefix || firstSlice))) {
            starts.push_back(nalStart);
            vclSeen = false;
        }
        vclSeen |= vcl;
    }
    if (starts.empty())
        throw std::runtime_error("no AVC access unit found");
    ElementaryStream out;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : s.size();
        EssenceFrame f;
        f.data.assign(s.begin() + std::ptrdiff_t(starts[i]), s.begin() + std::ptrdiff_t(end));
        f.index.flags = 0x80;
        out.frames.push_back(std::move(f));
    }
    return out;
}

ElementaryStream splitFixed(const Bytes& s, size_t frameSize)
{
    if (frameSize == 0 || s.size() % frameSize != 0)
        throw std::runtime_error("stream is not a whole number of frames");
    ElementaryStream out;
    for (size_t pos = 0; pos < s.size(); pos += frameSize) {
        EssenceFrame f;
        f.data.assign(s.begin() + std::ptrdiff_t(pos), s.begin() + std::ptrdiff_t(pos + frameSize));
        f.index.flags = 0x80;
        out.frames.push_back(std::move(f));
    }
    return out;
}

} // namespace mxfsynth
