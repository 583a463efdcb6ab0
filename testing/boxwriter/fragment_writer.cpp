/*
 * Builds the boxes of a fragmented movie as Box trees, leaving layout and sizes to the box writer.
 * fragmentedHead() makes the part before the fragments, with a trak and a trex for each track and
 * sample tables that hold no samples. The fragment and random access builders serialise their
 * fields by hand into a payload and wrap it in a full box, where the flags passed in both choose
 * the optional fields and appear in the header.
 */
#include "testing/boxwriter/fragment_writer.h"

namespace boxwriter {

namespace {

Bytes fourcc(const std::string& s) { return Bytes(s.begin(), s.end()); }

Box sampleEntry(const FragTrack& t) {
  bool video = t.handler == "vide";
  // These are the fixed fields that precede the child boxes in a video or audio sample entry; the
  // index is a 16-bit number in bytes 6 and 7, so setting byte 7 gives 1.
  Bytes head = video ? zeros(78) : zeros(28);
  head[7] = 1;  // data_reference_index
  std::vector<Box> kids;
  // For a protected track frma carries the unprotected format, while the entry itself keeps
  // t.format as its type.
  if (!t.scheme.empty())
    kids.push_back(box("sinf", {}, {box("frma", fourcc(video ? "avc1" : "mp4a")),
                                    box("schm", cat({zeros(4), fourcc(t.scheme), be32(0x10000)}))}));
  return box(t.format, head, kids);
}

Box trak(const FragTrack& t) {
  Box tkhd = fullBox("tkhd", 0, 7, cat({zeros(8), be32(t.trackId), zeros(68)}));
  // The version 0 layout has 32-bit fields, so only the low 32 bits of the duration are written.
  Bytes mdhd = cat({zeros(8), be32(t.timescale), be32(t.duration), zeros(4)});
  Box hdlr = fullBox("hdlr", 0, 0, cat({zeros(4), fourcc(t.handler), zeros(12), Bytes{'h', 0}}));
  Box stsd = fullBox("stsd", 0, 0, be32(1), {sampleEntry(t)});
  Box stbl = box("stbl", {}, {stsd, fullBox("stts", 0, 0, be32(0)), fullBox("stsc", 0, 0, be32(0)),
                              fullBox("stsz", 0, 0, cat({be32(0), be32(0)})), fullBox("stco", 0, 0, be32(0))});
  for (const Box& b : t.stblExtra) stbl.children.push_back(b);
  Box minf = box("minf", {}, {fullBox(t.handler == "vide" ? "vmhd" : "smhd", 0, 0, zeros(8)), stbl});
  return box("trak", {}, {tkhd, box("mdia", {}, {fullBox("mdhd", 0, 0, mdhd), hdlr, minf})});
}

}  // namespace

std::vector<Box> fragmentedHead(const std::vector<FragTrack>& tracks) {
  std::vector<Box> moov{fullBox("mvhd", 0, 0, cat({zeros(8), be32(1000), zeros(84)}))};
  std::vector<Box> mvex;
  for (const FragTrack& t : tracks) {
    moov.push_back(trak(t));
    mvex.push_back(fullBox("trex", 0, 0, cat({be32(t.trackId), be32(1), be32(t.trexDuration),
                                              be32(t.trexSize), be32(t.trexFlags)})));
  }
  moov.push_back(box("mvex", {}, mvex));
  return {box("ftyp", cat({fourcc("iso6"), be32(0)})), box("moov", {}, moov)};
}

Box tfhd(uint32_t trackId, uint32_t flags, const TfhdFields& f) {
  Bytes b = be32(trackId);
  // The optional fields must follow in this order, because a reader finds each one only by knowing
  // which flags came before it.
  if (flags & 0x01) put64(b, f.base);
  if (flags & 0x02) put32(b, f.sampleDescriptionIndex);
  if (flags & 0x08) put32(b, f.duration);
  if (flags & 0x10) put32(b, f.size);
  if (flags & 0x20) put32(b, f.flags);
  return fullBox("tfhd", 0, flags, b);
}

Box trun(uint32_t flags, const std::vector<TrunSample>& samples, int32_t dataOffset,
         uint32_t firstSampleFlags, uint8_t version, int64_t declaredCount) {
  // A count of 0 or more replaces the real one while the sample records stay as given: two samples
  // with a declaredCount of 5 announce five and carry two.
  Bytes b = be32(declaredCount < 0 ? samples.size() : uint64_t(declaredCount));
  if (flags & 0x001) put32(b, uint32_t(dataOffset));
  if (flags & 0x004) put32(b, firstSampleFlags);
  for (const TrunSample& s : samples) {
    if (flags & 0x100) put32(b, s.duration);
    if (flags & 0x200) put32(b, s.size);
    if (flags & 0x400) put32(b, s.flags);
    if (flags & 0x800) put32(b, s.cto);
  }
  return fullBox("trun", version, flags, b);
}

Box tfdt(uint64_t time, uint8_t version) {
  Bytes b;
  if (version == 1)
    put64(b, time);
  else
    put32(b, time);
  return fullBox("tfdt", version, 0, b);
}

Box tfra(uint32_t trackId, const std::vector<TfraEntry>& entries, uint8_t version) {
  // One byte each for traf, trun and sample numbers.
  Bytes b = cat({be32(trackId), be32(0), be32(entries.size())});
  // A version 1 entry takes 8 + 8 + 3 = 19 bytes; version 0 needs only 11, so it reserves more
  // than it uses.
  b.reserve(b.size() + entries.size() * 19);
  for (const TfraEntry& e : entries) {
    if (version == 1) {
      put64(b, e.time);
      put64(b, e.moofOffset);
    } else {
      put32(b, e.time);
      put32(b, e.moofOffset);
    }
    put8(b, e.traf);
    put8(b, e.trun);
    put8(b, e.sample);
  }
  return fullBox("tfra", version, 0, b);
}

Box mfra(std::vector<Box> tfras) {
  // The children are written out once just to measure them, before mfro joins the list. The 8 is
  // the mfra header and the 16 is mfro itself: 8 header, 4 version and flags, 4 size. One version
  // 1 tfra with a single entry is 43 bytes, giving 67.
  uint64_t size = 8 + write(tfras).bytes.size() + 16;  // the mfro names the whole mfra
  tfras.push_back(fullBox("mfro", 0, 0, be32(size)));
  return box("mfra", {}, tfras);
}

}  // namespace boxwriter
