/*
 * Assembles a complete ISO base media file in memory from a description of its tracks.
 * buildMovie() runs layout() twice, first only to learn where the mdat payload starts, then with
 * the real sample offsets. layout() walks the tracks in order, gathering sample bytes and
 * positions, and trak() turns the positions into sample tables. The public box makers supply
 * sample entries and metadata for the caller to put into the description.
 */
#include "testing/boxwriter/movie_builder.h"

#include <algorithm>

namespace boxwriter {

namespace {

Bytes matrix() {
  Bytes b;
  for (uint64_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(b, v);
  return b;
}

// A creation time past 32 bits selects version 1 with 64-bit times and duration; the version given
// to fullBox() must match the widths written here.
Box mvhd(uint64_t creation, uint32_t timescale, uint64_t duration, uint32_t nextTrack) {
  Bytes p;
  const bool wide = creation > 0xFFFFFFFFu;
  if (wide) {
    put64(p, creation);
    put64(p, creation);
    put32(p, timescale);
    put64(p, duration);
  } else {
    put32(p, creation);
    put32(p, creation);
    put32(p, timescale);
    put32(p, duration);
  }
  put32(p, 0x10000);
  put16(p, 0x100);
  putBytes(p, zeros(10));
  putBytes(p, matrix());
  putBytes(p, zeros(24));
  put32(p, nextTrack);
  return fullBox("mvhd", wide ? 1 : 0, 0, p);
}

Box trak(const MovieTrack& t, uint32_t id, const std::vector<uint64_t>& offsets) {
  // An explicit table wins. Otherwise one entry covers the whole track: 50 samples of delta 1 give
  // (50, 1) and a duration of 50.
  std::vector<std::pair<uint32_t, uint32_t>> stts = t.timeToSample;
  if (stts.empty() && !t.samples.empty()) stts.push_back({static_cast<uint32_t>(t.samples.size()), t.sampleDelta});
  uint64_t duration = 0;
  for (const auto& e : stts) duration += uint64_t{e.first} * e.second;
  Bytes tkhd;
  put32(tkhd, 0);
  put32(tkhd, 0);
  put32(tkhd, id);
  put32(tkhd, 0);
  put32(tkhd, duration);
  putBytes(tkhd, zeros(8));
  put16(tkhd, 0);
  put16(tkhd, 0);
  put16(tkhd, t.handler == "soun" ? 0x100 : 0);
  put16(tkhd, 0);
  putBytes(tkhd, matrix());
  put32(tkhd, uint64_t{t.width} << 16);
  put32(tkhd, uint64_t{t.height} << 16);

  Bytes mdhd;
  put32(mdhd, 0);
  put32(mdhd, 0);
  put32(mdhd, t.timescale);
  put32(mdhd, duration);
  put16(mdhd, 0x55C4);
  put16(mdhd, 0);

  Bytes hdlr;
  put32(hdlr, 0);
  putFourcc(hdlr, t.handler);
  putBytes(hdlr, zeros(12));
  put8(hdlr, 0);

  Bytes stsd;
  put32(stsd, t.sampleEntries.size());
  Bytes sttsBytes;
  put32(sttsBytes, stts.size());
  for (const auto& e : stts) {
    put32(sttsBytes, e.first);
    put32(sttsBytes, e.second);
  }
  Bytes stsc;
  // The single entry says that from chunk 1 on, each chunk holds one sample and uses sample entry
  // 1. The stco table below therefore needs one offset per sample; grouping samples would change
  // both tables.
  put32(stsc, t.samples.empty() ? 0 : 1);
  if (!t.samples.empty()) {
    put32(stsc, 1);
    put32(stsc, 1);
    put32(stsc, 1);
  }
  Bytes stsz;
  // A common size of zero makes readers take each sample's size from the list that follows.
  put32(stsz, 0);
  put32(stsz, t.samples.size());
  for (const Bytes& s : t.samples) put32(stsz, s.size());
  Bytes stco;
  put32(stco, offsets.size());
  for (uint64_t o : offsets) put32(stco, o);

  Box header = t.handler == "vide"   ? fullBox("vmhd", 0, 1, zeros(8))
               : t.handler == "soun" ? fullBox("smhd", 0, 0, zeros(4))
                                     : fullBox("nmhd", 0, 0);
  Box dref = fullBox("dref", 0, 0, be32(1), {fullBox("url ", 0, 1)});
  Box stbl = box("stbl", {},
                 {fullBox("stsd", 0, 0, stsd, t.sampleEntries), fullBox("stts", 0, 0, sttsBytes),
                  fullBox("stsc", 0, 0, stsc), fullBox("stsz", 0, 0, stsz), fullBox("stco", 0, 0, stco)});
  Box minf = box("minf", {}, {header, box("dinf", {}, {dref}), stbl});
  Box mdia = box("mdia", {}, {fullBox("mdhd", 0, 0, mdhd), fullBox("hdlr", 0, 0, hdlr), minf});
  return box("trak", {}, {fullBox("tkhd", 0, 7, tkhd), mdia});
}

std::vector<Box> layout(const MovieFile& movie, uint64_t mdatPayload, Bytes& mdat) {
  std::vector<Box> tracks;
  // Offsets run on across tracks in the order the bytes are appended: with the payload at 1000 and
  // sizes 10, 20 and 5, they are 1000, 1010 and 1030.
  uint64_t at = mdatPayload;
  // Both passes share the caller's buffer, so the first pass's bytes must go.
  mdat.clear();
  uint32_t id = 1;
  uint64_t longest = 0;
  for (const MovieTrack& t : movie.tracks) {
    std::vector<uint64_t> offsets;
    for (const Bytes& s : t.samples) {
      offsets.push_back(at);
      at += s.size();
      putBytes(mdat, s);
    }
    tracks.push_back(trak(t, id++, offsets));
    // In milliseconds, to match the timescale of 1000 given to mvhd(): 50 samples of delta 1 at
    // timescale 25 give 2000. A zero timescale is skipped, as it would be a divisor.
    if (t.timescale) longest = std::max<uint64_t>(longest, uint64_t{t.sampleDelta} * t.samples.size() * 1000 / t.timescale);
  }
  std::vector<Box> moovChildren{mvhd(movie.creationTime, 1000, longest, id)};
  moovChildren.insert(moovChildren.end(), tracks.begin(), tracks.end());
  moovChildren.insert(moovChildren.end(), movie.movieLevel.begin(), movie.movieLevel.end());

  Bytes ftyp;
  putFourcc(ftyp, movie.majorBrand);
  put32(ftyp, 0);
  putFourcc(ftyp, movie.majorBrand);
  std::vector<Box> boxes{box("ftyp", ftyp)};
  boxes.insert(boxes.end(), movie.topLevel.begin(), movie.topLevel.end());
  boxes.push_back(box("moov", {}, moovChildren));
  boxes.push_back(box("mdat", mdat));
  return boxes;
}

}  // namespace

Bytes buildMovie(const MovieFile& movie) {
  Bytes mdat;
  // Chunk offsets are 32-bit, so the second pass has the first pass's sizes.
  Written first = write(layout(movie, 0, mdat));
  const uint64_t payload = first.at("mdat").payloadOffset;
  return write(layout(movie, payload, mdat)).bytes;
}

Box visualEntry(const std::string& fourcc, uint16_t width, uint16_t height, std::vector<Box> children, uint16_t depth) {
  Bytes p = zeros(6);
  // Data reference index 1 names the only dref entry that trak() writes.
  put16(p, 1);
  putBytes(p, zeros(16));
  put16(p, width);
  put16(p, height);
  put32(p, 0x480000);
  put32(p, 0x480000);
  put32(p, 0);
  put16(p, 1);
  putBytes(p, zeros(32));
  put16(p, depth);
  put16(p, 0xFFFF);
  return box(fourcc, p, std::move(children));
}

Box audioEntry(const std::string& fourcc, uint16_t channels, uint16_t sampleSize, uint32_t sampleRate) {
  Bytes p = zeros(6);
  put16(p, 1);
  putBytes(p, zeros(8));
  put16(p, channels);
  put16(p, sampleSize);
  put16(p, 0);
  put16(p, 0);
  // The integer rate fills the upper 16 bits: 48000 is stored as 0xBB800000.
  put32(p, uint64_t{sampleRate} << 16);
  return box(fourcc, p);
}

Box avcC(uint8_t profile, uint8_t compatibility, uint8_t level) {
  // The set repeats the profile, compatibility and level of the record's own header, so the two
  // agree whatever the caller passes.
  const Bytes sps{0x67, profile, compatibility, level, 0xAC, 0xD9};
  const Bytes pps{0x68, 0xEB, 0xE3, 0xCB};
  Bytes p{1, profile, compatibility, level, 0xFF, 0xE1};
  put16(p, sps.size());
  putBytes(p, sps);
  put8(p, 1);
  put16(p, pps.size());
  putBytes(p, pps);
  if (profile == 100 || profile == 110 || profile == 122 || profile == 144) putBytes(p, Bytes{0xFE, 0xFA, 0xFA, 0});
  return box("avcC", p);
}

Box metaWithXml(const std::string& xml) {
  Bytes hdlr;
  put32(hdlr, 0);
  putFourcc(hdlr, "meta");
  putBytes(hdlr, zeros(12));
  put8(hdlr, 0);
  return fullBox("meta", 0, 0, {}, {fullBox("hdlr", 0, 0, hdlr), fullBox("xml ", 0, 0, Bytes(xml.begin(), xml.end()))});
}

Box profWithVprf(const std::vector<uint32_t>& fields) {
  Bytes vprf;
  for (uint32_t f : fields) put32(vprf, f);
  // Keeps the entry at ten 4-byte fields: three given fields are followed by 28 zero bytes, and
  // fields past the tenth are cut off.
  vprf.resize(40, 0);
  return makerBox("PROF", cat({be32(0), be32(1)}), {fullBox("VPRF", 0, 0, vprf)});
}

}  // namespace boxwriter
