// Sample entries: the head by handler, then the child boxes the handler takes.

#include "core/mp4reader/zq7_stsd.h"

#include "core/mp4reader/zq7_parse.h"

namespace {

namespace t {
// Turns the sample entries of a track into linked records, one per entry box. The public reader
// loads the entries into memory, then takes each entry in three steps: the fixed head is decoded
// by handler, the child boxes are walked and offered to a dispatcher, and the kind is worked out
// from what the children left behind. The entry record is the shared state: a pointer already set
// in it tells the dispatcher to pass over a later box of the same sort. Records own their buffers,
// so an entry that fails is released whole, while finished ones stay in the caller's holder until
// that is released.
constexpr uint32_t vide = zq7_fourcc("vide"), soun = zq7_fourcc("soun"), odsm = zq7_fourcc("odsm"),
                   meta = zq7_fourcc("meta"), subt = zq7_fourcc("subt"), GRAP = zq7_fourcc("GRAP"),
                   BKDT = zq7_fourcc("BKDT"), PKDT = zq7_fourcc("PKDT"), esds = zq7_fourcc("esds"),
                   avcC = zq7_fourcc("avcC"), avcn = zq7_fourcc("avcn"), dac3 = zq7_fourcc("dac3"),
                   dec3 = zq7_fourcc("dec3"), ddts = zq7_fourcc("ddts"), btrt = zq7_fourcc("btrt"),
                   STP3 = zq7_fourcc("3STP"), uuid = zq7_fourcc("uuid"), rinf = zq7_fourcc("rinf"),
                   sinf = zq7_fourcc("sinf"), frma = zq7_fourcc("frma"), schm = zq7_fourcc("schm"),
                   schi = zq7_fourcc("schi"), tenc = zq7_fourcc("tenc"), stvi = zq7_fourcc("stvi"),
                   DDS3 = zq7_fourcc("3DDS");
}  // namespace t

// Gives 0 for a type in neither list, and interpreted() turns 0 down. An "avc1" entry read with
// kZq7DeriveHandler therefore keeps its type but gets no head, no children and ZQ7_KIND_NONE.
uint32_t deriveHandler(uint32_t type) {
  if (type == zq7_fourcc("LBIN") || type == zq7_fourcc("encm")) return t::meta;
  if (type == zq7_fourcc("PNG ") || type == zq7_fourcc("encv") || type == zq7_fourcc("mp4v"))
    return t::vide;
  return 0;
}

// Walks the boxes of [pos, pos + size) while 8 bytes remain.
template <typename Visit>
zq7_retcode walkBoxes(zq7_com_t* c, const uint8_t* b, uint64_t pos, uint64_t size, Visit visit) {
  // The loop needs a header size that is neither zero nor more than what is left: zero would visit
  // the same box forever, and more would wrap the unsigned size - consumed. With size 30 and boxes
  // of 12 and 14 bytes, consumed reaches 26 and the last 4 bytes are ignored without an error.
  uint64_t consumed = 0;
  while (size - consumed >= 8) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header_mem(c, b, pos + consumed, size - consumed, &h))
      return rc;
    // A visitor's error ends the walk at once and becomes its result, so a visitor returns ZQ7_OK
    // for a box it does not want.
    if (zq7_retcode rc = visit(h)) return rc;
    consumed += h.size;
  }
  return ZQ7_OK;
}

// Sets *out only on success. Callers use that pointer as their mark that a scheme was read, and on
// failure nothing half built is left for them to free.
zq7_retcode readScheme(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h,
                       zq7_scheme_record** out) {
  zq7_schm s;
  if (zq7_retcode rc = zq7_read_schm(c, b, h.payload_offset, h.payload_size, &s)) return rc;
  auto* r = zq7_new<zq7_scheme_record>(c);
  if (!r) return ZQ7_ERR_MEMORY;
  // The low 24 bits are the flags; the version in the top byte is dropped, so 0x01000001 is kept
  // as 1.
  r->flags = s.version_flags & 0xFFFFFF;
  r->scheme_type = s.scheme_type;
  r->scheme_version = s.scheme_version;
  if (s.scheme_uri.length) {
    if (zq7_retcode rc = zq7_copy_from_memory(c, b, s.scheme_uri.pos, s.scheme_uri.length, 1,
                                              &r->uri, &r->uri_length)) {
      zq7_free(c, r);
      return rc;
    }
  }
  *out = r;
  return ZQ7_OK;
}

// Takes the pointer by reference so that the owner's field becomes null and a second call does
// nothing. The URI goes first because it is reached through the record.
void releaseScheme(zq7_com_t* c, zq7_scheme_record*& s) {
  if (!s) return;
  zq7_free(c, s->uri);
  zq7_free(c, s);
  s = nullptr;
}

zq7_retcode readTenc(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h,
                     zq7_tenc_record** out) {
  zq7_tenc e;
  if (zq7_retcode rc = zq7_read_tenc(c, b, h.payload_offset, h.payload_size, &e)) return rc;
  auto* r = zq7_new<zq7_tenc_record>(c);
  if (!r) return ZQ7_ERR_MEMORY;
  r->default_algorithm_id = e.default_is_protected;
  r->default_iv_size = e.default_per_sample_iv_size;
  zq7_mem_copy(c, r->default_kid, 16, e.default_kid, 16);
  *out = r;
  return ZQ7_OK;
}

zq7_retcode readStvi(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h,
                     zq7_stvi_record** out) {
  zq7_stvi s;
  if (zq7_retcode rc = zq7_read_stvi(c, b, h.payload_offset, h.payload_size, &s)) return rc;
  auto* r = zq7_new<zq7_stvi_record>(c);
  // The parsed box already owns the indication buffer at this point, so it has to be released when
  // there is no record to take it over. On success the buffer passes to the record and must not be
  // released here.
  if (!r) {
    zq7_release_stvi(c, &s);
    return ZQ7_ERR_MEMORY;
  }
  // Keeps the low two bits of the word: 0x00000005 gives 1.
  r->single_view_allowed = uint8_t(s.single_view_allowed_word & 3);
  r->stereo_scheme = s.stereo_scheme;
  r->indication = s.stereo_indication_type;
  // A null indication always goes with length 0, whatever length the box gave.
  r->indication_length = s.stereo_indication_type ? s.length : 0;
  *out = r;
  return ZQ7_OK;
}

// The children of "sinf" (protection != null) or "rinf" (restricted != null).
zq7_retcode readSchemeChildren(zq7_com_t* c, const uint8_t* b, const zq7_box_header& box,
                               zq7_protection_record* protection,
                               zq7_restricted_scheme_record* restricted) {
  // Exactly one target may be given. Both null or both set is an argument error, and the choices
  // below rely on this when they dereference the other pointer.
  if (!protection == !restricted) return ZQ7_ERR_ARGUMENT;
  uint32_t* hasFormat = protection ? &protection->has_original_format : &restricted->has_original_format;
  uint32_t* format = protection ? &protection->original_format : &restricted->original_format;
  zq7_scheme_record** scheme = protection ? &protection->scheme : &restricted->scheme;
  bool schiSeen = false;
  return walkBoxes(c, b, box.payload_offset, box.payload_size, [&](const zq7_box_header& h) -> zq7_retcode {
    // The first "frma" counts; later ones are skipped without being parsed.
    if (h.type == t::frma && !*hasFormat) {
      zq7_frma f;
      if (zq7_retcode rc = zq7_read_frma(c, b, h.payload_offset, h.payload_size, &f)) return rc;
      *hasFormat = 1;
      *format = f.data_format;
    } else if (h.type == t::schm && !*scheme) {
      // The scheme pointer itself marks the box as seen. Reading a second "schm" would overwrite
      // the pointer and lose the first record.
      return readScheme(c, b, h, scheme);
    } else if (h.type == t::schi && !schiSeen) {
      // Needs a flag of its own, because an "schi" without a "tenc" or "stvi" leaves no pointer to
      // show that it was visited.
      schiSeen = true;
      bool taken = false;
      return walkBoxes(c, b, h.payload_offset, h.payload_size, [&](const zq7_box_header& k) -> zq7_retcode {
        // Later boxes are passed over, but the walk goes on, so a bad header after the first match
        // still fails the entry.
        if (taken) return ZQ7_OK;
        if (protection && k.type == t::tenc) {
          taken = true;
          return readTenc(c, b, k, &protection->tenc);
        }
        if (restricted && k.type == t::stvi) {
          taken = true;
          return readStvi(c, b, k, &restricted->stvi);
        }
        return ZQ7_OK;
      });
    }
    return ZQ7_OK;
  });
}

// Frees one record without unlinking it, so a caller going through a list must fetch next
// beforehand. It also serves records that failed halfway, which needs zq7_new to hand out zeroed
// memory: pointers not yet filled are read here.
void releaseProtection(zq7_com_t* c, zq7_protection_record* p) {
  zq7_free(c, p->bytes);
  releaseScheme(c, p->scheme);
  zq7_free(c, p->tenc);
  zq7_free(c, p);
}

void releaseRestricted(zq7_com_t* c, zq7_restricted_scheme_record* r) {
  zq7_free(c, r->bytes);
  releaseScheme(c, r->scheme);
  // The indication hangs on the stvi record, so it must go before that record does.
  if (r->stvi) zq7_free(c, r->stvi->indication);
  zq7_free(c, r->stvi);
  zq7_free(c, r);
}

// Decodes the children, then keeps a raw copy of the whole payload beside them. The record joins
// the entry's list only when both have worked; until then it belongs to this function, which frees
// it on failure.
zq7_retcode readSinf(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h, uint64_t base,
                     zq7_sample_entry* e) {
  auto* p = zq7_new<zq7_protection_record>(c);
  if (!p) return ZQ7_ERR_MEMORY;
  zq7_retcode rc = readSchemeChildren(c, b, h, p, nullptr);
  if (rc == ZQ7_OK) rc = zq7_copy_from_memory(c, b, h.payload_offset, h.payload_size, 0, &p->bytes, &p->length);
  if (rc != ZQ7_OK) {
    releaseProtection(c, p);
    return rc;
  }
  // Header positions count from the start of the block, and base moves them to file positions:
  // with base 1000, a box at 86 in the block is recorded at 1086.
  p->box = zq7_extent{base + h.start, h.size};
  p->payload = zq7_extent{base + h.payload_offset, h.payload_size};
  zq7_list_append(e->sinf_head, e->sinf_tail, p);
  return ZQ7_OK;
}

zq7_retcode readRinf(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h, zq7_sample_entry* e) {
  auto* r = zq7_new<zq7_restricted_scheme_record>(c);
  if (!r) return ZQ7_ERR_MEMORY;
  zq7_retcode rc = readSchemeChildren(c, b, h, nullptr, r);
  if (rc == ZQ7_OK) rc = zq7_copy_from_memory(c, b, h.payload_offset, h.payload_size, 0, &r->bytes, &r->length);
  if (rc != ZQ7_OK) {
    releaseRestricted(c, r);
    return rc;
  }
  // Plain assignment with no check for an older record; readChild calls this only while e->rinf is
  // null.
  e->rinf = r;
  return ZQ7_OK;
}

zq7_retcode readEsds(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h, zq7_sample_entry* e) {
  zq7_esds_head head;
  if (zq7_retcode rc = zq7_read_esds_head(c, b, h.payload_offset, h.payload_size, &head)) return rc;
  auto* r = zq7_new<zq7_esds_record>(c);
  if (!r) return ZQ7_ERR_MEMORY;
  // The same byte range is used twice, once decoded into the record and once copied as it stands,
  // so both views describe the same descriptors.
  zq7_retcode rc = zq7_read_es_chain(c, b, head.rest_pos, head.rest_size, r);
  if (rc == ZQ7_OK)
    rc = zq7_copy_from_memory(c, b, head.rest_pos, head.rest_size, 0, &r->descriptors, &r->descriptors_length);
  if (rc != ZQ7_OK) {
    // The chain may have attached buffers before it failed, so the contents are released before
    // the record. The entry does not point at the record yet, so its own release cannot free it
    // again.
    zq7_release_esds(c, r);
    zq7_free(c, r);
    return rc;
  }
  e->esds = r;
  return ZQ7_OK;
}

zq7_retcode readAvc(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h, zq7_sample_entry* e) {
  auto* r = zq7_new<zq7_avc_config>(c);
  if (!r) return ZQ7_ERR_MEMORY;
  if (zq7_retcode rc = zq7_read_avc_config(c, b, h.payload_offset, h.payload_size, r)) {
    zq7_free(c, r);
    return rc;
  }
  e->avc = r;
  return ZQ7_OK;
}

zq7_retcode readAudioConfig(zq7_com_t* c, const uint8_t* b, const zq7_box_header& h,
                            zq7_sample_entry* e) {
  if (h.type == t::dac3) {
    zq7_dac3 d;
    if (zq7_retcode rc = zq7_read_dac3(c, b, h.payload_offset, h.payload_size, &d)) return rc;
    auto* r = zq7_new<zq7_ac3_config>(c);
    if (!r) return ZQ7_ERR_MEMORY;
    // The fields sit from the top of a 24-bit value: 2, 5, 3, 3, 1 and 5 bits, with the lowest 5
    // bits unused. For 0x100940 this gives fscod 0, bsid 8, bsmod 0, acmod 1, lfeon 0 and
    // bit_rate_code 10.
    uint32_t v = d.packed;
    *r = zq7_ac3_config{uint8_t(v >> 22), uint8_t((v >> 17) & 0x1F), uint8_t((v >> 14) & 7),
                        uint8_t((v >> 11) & 7), uint8_t((v >> 10) & 1), uint8_t((v >> 5) & 0x1F)};
    e->dac3 = r;
  } else if (h.type == t::dec3) {
    zq7_dec3 d;
    if (zq7_retcode rc = zq7_read_dec3(c, b, h.payload_offset, h.payload_size, &d)) return rc;
    auto* r = zq7_new<zq7_eac3_config>(c);
    if (!r) return ZQ7_ERR_MEMORY;
    // One substream word is decoded, whatever num_ind_sub says. In the rate word the low 3 bits
    // are num_ind_sub and the rest the data rate: 0x0300 gives 96 and 0.
    uint16_t w = d.substream_word;
    // The low 9 bits are a channel location only when dependent substreams exist; otherwise
    // chan_loc is set to 0. A word of 0x0201 gives num_dep_sub 1 and chan_loc 1, while 0x0001
    // gives 0 and 0.
    uint8_t deps = uint8_t((d.dependent_word >> 9) & 0xF);
    *r = zq7_eac3_config{uint16_t(d.data_rate_word >> 3), uint8_t(d.data_rate_word & 7),
                         uint8_t(w >> 14), uint8_t((w >> 9) & 0x1F), uint8_t((w >> 4) & 0x1F),
                         uint8_t((w >> 1) & 7), uint8_t(w & 1), deps,
                         uint16_t(deps ? d.dependent_word & 0x1FF : 0)};
    e->dec3 = r;
  } else {
    zq7_ddts d;
    if (zq7_retcode rc = zq7_read_ddts(c, b, h.payload_offset, h.payload_size, &d)) return rc;
    auto* r = zq7_new<zq7_dts_config>(c);
    if (!r) return ZQ7_ERR_MEMORY;
    r->sampling_frequency = d.sampling_frequency;
    r->max_bitrate = d.max_bitrate;
    r->avg_bitrate = d.avg_bitrate;
    r->pcm_sample_depth = d.pcm_sample_depth;
    // One byte holds 2, 5 and 1 bits: 0x23 gives frame_duration 0, stream_construction 17 and
    // core_lfe_present 1.
    r->frame_duration = d.byte13 >> 6;
    r->stream_construction = (d.byte13 >> 1) & 0x1F;
    r->core_lfe_present = d.byte13 & 1;
    // The next fields share 24 bits, split 6, 14, 1 and 3 from the top: 0x087DC0 gives core_layout
    // 2, core_size 2012, stereo_downmix 0 and representation_type 0.
    r->core_layout = uint8_t(d.value14 >> 18);
    r->core_size = uint16_t((d.value14 >> 4) & 0x3FFF);
    r->stereo_downmix = (d.value14 >> 3) & 1;
    r->representation_type = d.value14 & 7;
    r->channel_layout = d.value17;
    e->ddts = r;
  }
  return ZQ7_OK;
}

// Takes a child box only when the handler allows it and its place in the entry is still free.
// Other boxes return ZQ7_OK, so unknown or repeated children never fail an entry.
zq7_retcode readChild(zq7_com_t* c, const uint8_t* b, uint32_t handler, const zq7_box_header& h,
                      uint64_t base, zq7_sample_entry* e) {
  // An entry keeps one decoder configuration, the first in box order: after an "avcC", an "esds"
  // in the same visual entry is skipped, and the other way round.
  bool anyConfig = e->esds || e->avc || e->ddts || e->dac3 || e->dec3;
  bool audioConfig = e->esds || e->ddts || e->dac3 || e->dec3;
  switch (h.type) {
    case t::esds:
      if ((handler == t::vide || handler == t::soun || handler == t::odsm) && !anyConfig)
        return readEsds(c, b, h, e);
      return ZQ7_OK;
    case t::avcC:
    case t::avcn:
      if (handler == t::vide && !e->esds && !e->avc) return readAvc(c, b, h, e);
      return ZQ7_OK;
    case t::dac3:
    case t::dec3:
    case t::ddts:
      if (handler == t::soun && !audioConfig) return readAudioConfig(c, b, h, e);
      return ZQ7_OK;
    case t::btrt:
      if (handler == t::subt && !e->btrt) {
        zq7_btrt r;
        if (zq7_retcode rc = zq7_read_btrt(c, b, h.payload_offset, h.payload_size, &r)) return rc;
        // Stored in the entry straight away, so from here on releasing the entry frees it.
        e->btrt = zq7_new<zq7_bitrate_record>(c);
        if (!e->btrt) return ZQ7_ERR_MEMORY;
        *e->btrt = zq7_bitrate_record{r.buffer_size_db, r.max_bitrate, r.avg_bitrate};
      }
      return ZQ7_OK;
    case t::STP3:
      if (handler == t::GRAP && !e->stp) {
        zq7_stereo_property r;
        if (zq7_retcode rc = zq7_read_stereo_property(c, b, h.payload_offset, h.payload_size, &r))
          return rc;
        e->stp = zq7_new<zq7_3stp_record>(c);
        if (!e->stp) return ZQ7_ERR_MEMORY;
        *e->stp = zq7_3stp_record{r.mode, r.value, {r.values[0], r.values[1], r.values[2]}};
      }
      return ZQ7_OK;
    case t::uuid:
      if (handler == t::vide && !e->stereo_extension) {
        zq7_extended_type x;
        if (zq7_retcode rc = zq7_read_extended_type_mem(c, b, h.payload_offset, h.payload_size, &x))
          return rc;
        // An empty rest is passed over, which leaves stereo_extension null and lets a later "uuid"
        // box fill it.
        if (x.maker && x.words[0] == t::DDS3 && x.rest.size)
          return zq7_copy_from_memory(c, b, x.rest.offset, x.rest.size, 0, &e->stereo_extension,
                                      &e->stereo_extension_length);
      }
      return ZQ7_OK;
    case t::rinf:
      if (handler == t::vide && !e->rinf) return readRinf(c, b, h, e);
      return ZQ7_OK;
    case t::sinf:
      // There is no first-only check here: every "sinf" adds a record, and the list keeps their
      // box order.
      if (handler == t::vide || handler == t::soun || handler == t::subt || handler == t::meta)
        return readSinf(c, b, h, base, e);
      return ZQ7_OK;
    default:
      return ZQ7_OK;
  }
}

// Decodes the head; *children receives where the child boxes begin.
zq7_retcode readHead(zq7_com_t* c, const uint8_t* b, uint32_t handler, const zq7_box_header& h,
                     uint64_t base, zq7_sample_entry* e, uint64_t* children) {
  uint64_t pos = h.payload_offset, size = h.payload_size;
  zq7_retcode rc = ZQ7_OK;
  if (handler == t::vide) {
    zq7_visual_entry v;
    if ((rc = zq7_read_visual_entry(c, b, pos, size, &v))) return rc;
    e->data_reference_index = v.data_reference_index;
    e->width = v.width;
    e->height = v.height;
    e->horizresolution = v.horizresolution;
    e->vertresolution = v.vertresolution;
    e->frame_count = v.frame_count;
    zq7_mem_copy(c, e->compressorname, 32, v.compressorname, 32);
    e->depth = v.depth;
    *children = v.rest_pos;
  } else if (handler == t::soun) {
    zq7_audio_entry a;
    if ((rc = zq7_read_audio_entry(c, b, pos, size, &a))) return rc;
    e->data_reference_index = a.data_reference_index;
    e->channelcount = a.channelcount;
    e->samplesize = a.samplesize;
    e->samplerate = a.samplerate;
    // This extent covers everything behind the fixed head, including the child boxes that are
    // walked afterwards.
    e->after_head = zq7_extent{base + a.rest_pos, a.rest_size};
    *children = a.rest_pos;
  } else if (handler == t::subt) {
    zq7_subtitle_entry s;
    if ((rc = zq7_read_subtitle_entry(c, b, pos, size, &s))) return rc;
    e->data_reference_index = s.data_reference_index;
    const zq7_string_ref* refs[3] = {&s.name_space, &s.schema_location, &s.auxiliary_mime_types};
    // Each string goes directly into the entry, so if the second copy fails the first is freed
    // with the entry.
    for (int i = 0; i < 3; ++i)
      if ((rc = zq7_copy_from_memory(c, b, refs[i]->pos, refs[i]->length, 1, &e->strings[i],
                                     &e->string_lengths[i])))
        return rc;
    *children = s.rest_pos;
  } else if (handler == t::GRAP) {
    zq7_graphics_entry g;
    if ((rc = zq7_read_graphics_entry(c, b, pos, size, &g))) return rc;
    e->data_reference_index = g.data_reference_index;
    uint16_t v16[5] = {g.value8, g.value12, g.value14, g.value24, g.value26};
    for (int i = 0; i < 5; ++i) e->grap_values16[i] = v16[i];
    e->grap_values32[0] = g.value16;
    e->grap_values32[1] = g.value20;
    e->grap_value8 = g.value28;
    *children = g.rest_pos;
  } else {
    // Any handler not named here would be read as ZQ7_ENTRY_PKDT. That is sound only because
    // readEntry lets through no handler but those interpreted() lists.
    zq7_plain_entry_kind kind = handler == t::odsm ? ZQ7_ENTRY_ODSM
                                : handler == t::meta ? ZQ7_ENTRY_META
                                : handler == t::BKDT ? ZQ7_ENTRY_BKDT
                                                     : ZQ7_ENTRY_PKDT;
    zq7_plain_entry p;
    if ((rc = zq7_read_plain_entry(c, b, pos, size, kind, &p))) return rc;
    e->data_reference_index = p.data_reference_index;
    if (handler == t::meta) e->after_head = zq7_extent{base + p.rest_pos, p.rest_size};
    *children = p.rest_pos;
  }
  return ZQ7_OK;
}

// Must run after the children, since the configuration found there refines the kind: an "encv"
// entry holding an "avcC" is still ZQ7_KIND_VISUAL_AVC. The order of the audio tests does not
// matter, as readChild lets at most one of those configurations in.
uint32_t kindOf(uint32_t handler, const zq7_sample_entry* e) {
  switch (handler) {
    case t::vide: return e->avc ? ZQ7_KIND_VISUAL_AVC : ZQ7_KIND_VISUAL;
    case t::soun:
      return e->ddts ? ZQ7_KIND_AUDIO_DTS : e->dac3 ? ZQ7_KIND_AUDIO_AC3
             : e->dec3 ? ZQ7_KIND_AUDIO_EAC3 : ZQ7_KIND_AUDIO;
    case t::odsm: return ZQ7_KIND_ODSM;
    case t::BKDT: return ZQ7_KIND_BKDT;
    case t::meta: return ZQ7_KIND_META;
    case t::PKDT: return ZQ7_KIND_PKDT;
    case t::GRAP: return e->stp ? ZQ7_KIND_GRAP_3STP : ZQ7_KIND_GRAP;
    case t::subt: return ZQ7_KIND_SUBTITLE;
    default: return ZQ7_KIND_NONE;
  }
}

// Has to name the same handlers as readHead and kindOf. One added there but not here would never
// have its head read.
bool interpreted(uint32_t h) {
  return h == t::vide || h == t::soun || h == t::odsm || h == t::BKDT || h == t::meta ||
         h == t::PKDT || h == t::GRAP || h == t::subt;
}

zq7_retcode readEntry(zq7_com_t* c, const uint8_t* b, uint32_t handler, const zq7_box_header& h,
                      uint64_t base, zq7_sample_entry* e) {
  if (!interpreted(handler)) return ZQ7_OK;
  uint64_t children = 0;
  if (zq7_retcode rc = readHead(c, b, handler, h, base, e, &children)) return rc;
  // These two kinds have a head only; bytes after it are not walked as boxes.
  if (handler == t::BKDT || handler == t::PKDT) return ZQ7_OK;
  // Both positions count from the start of the block. The head must end inside the box, or the
  // unsigned end - children would wrap to a huge size.
  uint64_t end = h.start + h.size;
  return walkBoxes(c, b, children, end - children,
                   [&](const zq7_box_header& k) { return readChild(c, b, handler, k, base, e); });
}

}  // namespace

// Appends to the holder, so its head and tail must be set up, both null for an empty list, before
// the call. The handler is 64 bits wide so that kZq7DeriveHandler, 0x100000000, cannot equal a
// four-character code.
zq7_retcode zq7_read_sample_entries(zq7_com_t* c, const uint8_t* block, uint64_t offset,
                                    uint64_t length, uint64_t handler, uint32_t declared_count,
                                    zq7_sample_description* holder, uint64_t base) {
  if (!c || !block || !holder) return ZQ7_ERR_ARGUMENT;
  uint64_t consumed = 0;
  // Stops at whichever comes first, the declared count or fewer than 8 bytes left. A count of 5
  // over two entries that fill the data gives two records and ZQ7_OK.
  for (uint32_t read = 0; read < declared_count && length - consumed >= 8; ++read) {
    zq7_box_header h;
    if (zq7_retcode rc = zq7_read_box_header_mem(c, block, offset + consumed, length - consumed, &h))
      return rc;
    auto* e = zq7_new<zq7_sample_entry>(c);
    if (!e) return ZQ7_ERR_MEMORY;
    e->type = h.type;
    uint32_t entryHandler = handler == kZq7DeriveHandler ? deriveHandler(h.type) : uint32_t(handler);
    if (zq7_retcode rc = readEntry(c, block, entryHandler, h, base, e)) {
      // Only the failing entry is freed. Earlier ones remain in the holder, which the caller must
      // release even after an error.
      zq7_release_sample_entry(c, e);
      return rc;
    }
    e->kind = kindOf(entryHandler, e);
    zq7_list_append(holder->head, holder->tail, e);
    consumed += h.size;
  }
  return ZQ7_OK;
}

zq7_retcode zq7_read_sample_description(zq7_com_t* c, void* stream, uint64_t entries_offset,
                                        uint64_t entries_length, uint64_t handler,
                                        uint32_t declared_count, zq7_sample_description* holder) {
  if (!c || !stream || !holder) return ZQ7_ERR_ARGUMENT;
  uint8_t* block = nullptr;
  if (zq7_retcode rc = zq7_payload_to_memory(c, stream, entries_offset, entries_length, &block))
    return rc;
  // No block without an error means there is nothing to read, so the holder stays as it was.
  if (!block) return ZQ7_OK;
  // The block begins at entries_offset in the file, so reading starts at 0 and entries_offset
  // serves as the base.
  zq7_retcode rc = zq7_read_sample_entries(c, block, 0, entries_length, handler, declared_count,
                                           holder, entries_offset);
  // The records outlive the block, so whatever they point at has to be a copy of their own.
  zq7_free(c, block);
  return rc;
}

// Works on an entry in any state of completion, which is how readers can fail midway and leave the
// cleanup to it. Contents are released before the record that leads to them.
void zq7_release_sample_entry(zq7_com_t* c, zq7_sample_entry* e) {
  if (!c || !e) return;
  for (uint8_t* s : e->strings) zq7_free(c, s);
  if (e->esds) zq7_release_esds(c, e->esds);
  zq7_free(c, e->esds);
  if (e->avc) zq7_release_avc_config(c, e->avc);
  zq7_free(c, e->avc);
  zq7_free(c, e->stereo_extension);
  if (e->rinf) releaseRestricted(c, e->rinf);
  while (e->sinf_head) {
    // Fetched first, because the record holding the link is about to be freed.
    zq7_protection_record* next = e->sinf_head->next;
    releaseProtection(c, e->sinf_head);
    e->sinf_head = next;
  }
  zq7_free(c, e->ddts);
  zq7_free(c, e->dac3);
  zq7_free(c, e->dec3);
  zq7_free(c, e->btrt);
  zq7_free(c, e->stp);
  zq7_free(c, e);
}

void zq7_release_sample_description(zq7_com_t* c, zq7_sample_description* holder) {
  if (!c || !holder) return;
  while (holder->head) {
    zq7_sample_entry* next = holder->head->next;
    zq7_release_sample_entry(c, holder->head);
    holder->head = next;
  }
  // The loop leaves head null; clearing tail as well keeps a later append from writing to a freed
  // entry.
  holder->tail = nullptr;
}
