#!/usr/bin/env python3
"""Makes one libFuzzer dictionary per fuzz target of fuzz/targets.txt from the sources that define
what the target reads, so that no dictionary is kept by hand and none goes stale:

  xsd      the schemas a reader validates against (imports and includes followed): `<Element`,
           `attribute="`, every enumerated value and target namespace
  names    XML names a builder's string literals hold: `<Name` and `Name="`
  text     short string literals of a text reader (keywords, prefixes, units)
  keys     SMPTE keys and labels: dotted ("06.0e.2b.34...") and braced byte lists ({0x06, ...},
           a -1 byte being free), whole or as the 8-byte tails a label table compares
  tags     16-bit local tags written 0xNNNN, big-endian
  fourcc   four-character codes
  start    the start codes a bitstream parser's switch knows: 00 00 01 and the case value
  nal      AVC NAL headers of the NAL types a parser's switch knows (nal_ref_idc 0 and 3)
  u32      decimal constants of a rule table as 32-bit big-endian words

Usage: fuzz-dict.py OUTPUT_FOLDER   (writes OUTPUT_FOLDER/<target>.dict; fails when a target of
fuzz/targets.txt has no rule here, or a rule finds no source or no token)."""

import glob
import os
import re
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
XS = "{http://www.w3.org/2001/XMLSchema}"

SCHEMAS = "core/sidecar/schemas/"
NRT = [SCHEMAS + "NonRealTimeMetaV210.xsd"]
ALL_SCHEMAS = [SCHEMAS + "*.xsd"]
KIT = [("keys", ["platform/truv/include/truv/model_dictionary.def", "platform/truv/src/stream/klv.cpp",
                 "platform/truv/src/model/master_metadata.cpp", "platform/truv/src/model/acquisition_metadata.cpp"]),
       ("tags", ["platform/truv/include/truv/model_dictionary.def"])]
ESSENCE = ["core/essence/*.cpp", "core/essence/*/*.cpp", "core/mxf/*.cpp"]
MP4 = [("fourcc", ["core/mp4reader/*.cpp", "core/mp4reader/*.h"])]
QUICKTIME = [("fourcc", ["core/movie/*.cpp", "core/movie/quicktime/*.cpp"]),
             ("text", ["core/movie/quicktime_*.cpp", "core/movie/movie_metadata.cpp"])]
WRITER_XML = [("names", ["writer/xml/*.cpp", "writer/metalib/meta_*xml*.cpp", "writer/metalib/meta_keywords.cpp",
                         "writer/metafiles/mf_enum_texts.cpp"])]
MPEG2 = [("start", ["core/essence/mpeg2/mpeg2_parser.cpp:parseMPEG2Frame"])]
VALUES = [("text", ["core/sidecar/value_parsers.cpp", "core/sidecar/smpte_timecode.cpp", "core/sidecar/date_time.h",
                    "core/companion/umid_text.cpp"])]
ACQUISITION = [("keys", ["platform/truv/src/model/acquisition_metadata.cpp", "core/util/acquisition_payload.cpp",
                         "core/util/anc_data.cpp"]),
               ("tags", ["platform/truv/src/model/acquisition_metadata.cpp", "core/util/acquisition_payload.cpp"])]

# target -> [(kind, [sources])]
RULES = {
    "fuzz_kit_reader": KIT,
    "fuzz_kit_partial": KIT,
    "fuzz_check_read": KIT + [("keys", ESSENCE)],
    "fuzz_check_rewrap": KIT + [("keys", ["writer/recording/*.cpp", "writer/hdrftr/*.cpp"])],
    "fuzz_mxf_validator": KIT + [("keys", ESSENCE)],
    "fuzz_writer_import": KIT + [("keys", ["writer/hdrftr/*.cpp"])],
    "fuzz_writer_create": KIT + [("keys", ["writer/hdrftr/*.cpp"]), ("xsd", NRT)],
    "fuzz_sidecar_xml": [("xsd", ALL_SCHEMAS)],
    "fuzz_sidecar_read": [("xsd", ALL_SCHEMAS)] + VALUES,
    "fuzz_movie_nrt": [("xsd", NRT)] + VALUES,
    "fuzz_companion": [("xsd", NRT + [SCHEMAS + "MediaProfileV230.xsd", SCHEMAS + "edl_editlistV210.xsd"])] + VALUES,
    "fuzz_sidecar_values": [("xsd", ALL_SCHEMAS)] + VALUES,
    "fuzz_checksum": [("text", ["core/essence/checksum_validator.cpp"])],
    "fuzz_avc": [("nal", ["core/essence/avc/avc_parser.cpp:parseAccessUnit"])],
    "fuzz_avc_intra": [("u32", ["core/essence/avc/avc_intra.cpp"])],
    "fuzz_mpeg2": MPEG2,
    "fuzz_frames": [("keys", ["core/essence/dv/*.cpp", "core/essence/vc3/*.cpp", "core/essence/prores/*.cpp",
                              "core/essence/raw/*.cpp", "core/essence/vral/*.cpp", "core/essence/qrlm/*.cpp"]),
                    ("fourcc", ["core/essence/prores/*.cpp", "core/essence/raw/*.cpp"]),
                    ("start", ["core/essence/qrlm/qrlm_bitstream_validator.cpp"])],
    "fuzz_anc": ACQUISITION,
    "fuzz_realtime": ACQUISITION + [("tags", ["core/movie/realtime_metadata.cpp"])],
    "fuzz_zq7": MP4,
    "fuzz_movie": MP4 + QUICKTIME,
    "fuzz_movapi": QUICKTIME,
    "fuzz_writer_xml": WRITER_XML + [("xsd", NRT)],
    "fuzz_writer_nrt_srlz": WRITER_XML + [("xsd", NRT)],
    "fuzz_discfs_state": [("text", ["platform/discfs/state.cpp"])],
    "fuzz_clip_writer": KIT + [("keys", ["writer/recording/*.cpp", "writer/hdrftr/*.cpp"])],
    "fuzz_writer_mpeg2": MPEG2 + [("start", ["writer/recording/rec_mpeg2_pictures.cpp"])],
    "fuzz_writer_metafiles": [("names", ["writer/metafiles/*.cpp"])] + WRITER_XML,
    "fuzz_writer_index": WRITER_XML,
    "fuzz_writer_alias": WRITER_XML,
    "fuzz_writer_discmeta": WRITER_XML + [("xsd", [SCHEMAS + "DiscMetaV200.xsd"])],
    "fuzz_writer_smil": WRITER_XML + [("xsd", [SCHEMAS + "edl_editlistV210.xsd", SCHEMAS + "edl_takeinfoV210.xsd"])],
    "fuzz_writer_m01": WRITER_XML + [("xsd", NRT)],
    "fuzz_component_writer": KIT + [("keys", ["writer/component/*.cpp", "writer/hdrftr/*.cpp"])],
}


class RuleError(Exception):
    pass


def sources(pattern):
    """Files of a pattern (product sources only: tests and test support are left out)."""
    path, _, function = pattern.partition(":")
    found = sorted(f for f in glob.glob(os.path.join(ROOT, path))
                   if not re.search(r"(_test|_test_support|test_support)\.(cpp|h)$", f))
    if not found:
        raise RuleError("no source " + path)
    return [(f, function) for f in found]


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"^\s*#\s*include[^\n]*", " ", text, flags=re.M)
    return re.sub(r"//[^\n]*", " ", text)


def function_body(text, name):
    """The braced body of the first definition of a function, for rules that read one switch."""
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*\([^;{]*\)\s*(const\s*)?\{", text):
        depth, i = 0, m.end() - 1
        while i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            if depth == 0:
                return text[m.end():i]
            i += 1
    raise RuleError("no function " + name)


def literals(text):
    for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', without_comments(text)):
        yield m.group(1)


def xsd_tokens(paths):
    tokens, seen, queue = set(), set(), list(paths)
    while queue:
        path = os.path.normpath(queue.pop())
        if path in seen:
            continue
        seen.add(path)
        root = ET.parse(path).getroot()
        if root.get("targetNamespace"):
            tokens.add('"' + root.get("targetNamespace") + '"')
        for node in root.iter():
            tag, name = node.tag, node.get("name")
            if tag in (XS + "import", XS + "include") and node.get("schemaLocation"):
                location = node.get("schemaLocation")
                # A schema named by its web address is read from the copy beside it.
                if "://" in location:
                    location = location.rsplit("/", 1)[-1]
                queue.append(os.path.join(os.path.dirname(path), location))
            elif tag == XS + "element" and name:
                tokens.add("<" + name)
            elif tag == XS + "attribute" and name:
                tokens.add(name + '="')
            elif tag == XS + "enumeration" and node.get("value") is not None:
                tokens.add('"' + node.get("value") + '"')
    return {t.encode() for t in tokens}


def byte_lists(text):
    """Braced lists of hex bytes; a -1 (a free byte) splits the list, except at byte 7 (the
    version byte no key comparison reads), which becomes 01."""
    out = set()
    for m in re.finditer(r"\{\{?\s*((?:(?:0x[0-9a-fA-F]{1,2}|-1)\s*,\s*){2,15}(?:0x[0-9a-fA-F]{1,2}|-1))\s*\}", text):
        values = [v.strip() for v in m.group(1).split(",")]
        run = b""
        for i, v in enumerate(values):
            if v == "-1" and i != 7:
                if len(run) >= 3:
                    out.add(run)
                run = b""
            else:
                run += bytes([1 if v == "-1" else int(v, 16)])
        if len(run) >= 3:
            out.add(run)
    return out


def tokens_of(kind, patterns):
    tokens = set()
    for path, function in [source for pattern in patterns for source in sources(pattern)]:
        text = read(path)
        code = without_comments(text)
        if function:
            code = function_body(code, function)
        if kind == "xsd":
            tokens |= xsd_tokens([path])
        elif kind == "names":
            for s in literals(code):
                if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.-]*(:[A-Za-z_][A-Za-z0-9_.-]*)?", s) and 2 <= len(s) <= 40:
                    tokens |= {("<" + s).encode(), (s + '="').encode()}
        elif kind == "text":
            for s in literals(code):
                if 1 <= len(s) <= 40 and "\\" not in s and "%" not in s:
                    tokens.add(s.encode())
        elif kind == "keys":
            for m in re.finditer(r'"((?:[0-9a-fA-F]{2}\.){15}[0-9a-fA-F]{2})"', code):
                tokens.add(bytes.fromhex(m.group(1).replace(".", "")))
            tokens |= byte_lists(code)
        elif kind == "tags":
            for m in re.finditer(r"\b0x([0-9a-fA-F]{4})\b", code):
                if int(m.group(1), 16) >= 0x0100:
                    tokens.add(bytes.fromhex(m.group(1)))
        elif kind == "fourcc":
            for m in re.finditer(r"[\"']([a-zA-Z0-9 ]{3}[a-zA-Z0-9 ])[\"']", code):
                if m.group(1).strip():
                    tokens.add(m.group(1).encode())
        elif kind == "start":
            for m in re.finditer(r"(?:\bcase\s+|\bcode\s*==\s*)0x([0-9a-fA-F]{2})\b|\b0x000001([0-9a-fA-F]{2})u?\b", code):
                tokens.add(b"\x00\x00\x01" + bytes.fromhex(m.group(1) or m.group(2)))
        elif kind == "nal":
            for m in re.finditer(r"\bcase\s+([0-9]{1,2})\s*:", code):
                nal_type = int(m.group(1))
                if nal_type < 32:
                    tokens |= {b"\x00\x00\x01" + bytes([nal_type]), b"\x00\x00\x01" + bytes([0x60 | nal_type])}
            tokens.add(b"\x00\x00\x00\x01")
        elif kind == "u32":
            for m in re.finditer(r"\b([0-9]{2,10})\b", code):
                value = int(m.group(1))
                if value < 1 << 32:
                    tokens.add(value.to_bytes(4, "big"))
        else:
            raise RuleError("no kind " + kind)
    if not tokens:
        raise RuleError("no %s token in %s" % (kind, " ".join(patterns)))
    return tokens


def escaped(token):
    out = ""
    for b in token:
        c = chr(b)
        out += "\\" + c if c in '"\\' else c if 0x20 <= b < 0x7f else "\\x%02X" % b
    return '"' + out + '"'


def targets():
    with open(os.path.join(ROOT, "fuzz", "targets.txt")) as f:
        return [line.split()[0] for line in f if line.startswith("fuzz_")]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    failed = False
    for target in targets():
        if target not in RULES:
            print("fuzz-dict: no dictionary rule for %s" % target, file=sys.stderr)
            failed = True
            continue
        tokens = set()
        try:
            for kind, patterns in RULES[target]:
                tokens |= tokens_of(kind, patterns)
        except (RuleError, ET.ParseError, OSError) as error:
            print("fuzz-dict: %s: %s" % (target, error), file=sys.stderr)
            failed = True
            continue
        # libFuzzer takes tokens of at most 64 bytes.
        lines = sorted(escaped(t) for t in tokens if 0 < len(t) <= 64)
        text = "# Made by scripts/fuzz-dict.py from the sources; not edited by hand.\n" + "\n".join(lines) + "\n"
        path = os.path.join(out, target + ".dict")
        current = read(path) if os.path.exists(path) else None
        if current != text:
            with open(path, "w") as f:
                f.write(text)
    stale = set(os.listdir(out)) - {t + ".dict" for t in targets()}
    for name in stale:
        if name.endswith(".dict"):
            os.remove(os.path.join(out, name))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
