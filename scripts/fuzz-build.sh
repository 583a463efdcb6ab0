#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and makes their seed corpora there.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERIDANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build/fuzz -j "${FUZZ_JOBS:-${VERIDANE_JOBS:-$(nproc)}}" --target \
  fuzz_kit_reader fuzz_kit_partial fuzz_check fuzz_sidecar_xml fuzz_avc fuzz_mpeg2 fuzz_zq7 fuzz_writer_xml fuzz_movapi fuzz_movie fuzz_writer_import fuzz_make_seeds >/dev/null
seeds=build/fuzz/seeds
if [ ! -f "$seeds/.made" ] || [ ! -d "$seeds/mp4" ] || [ ! -d "$seeds/mov" ]; then
  rm -rf "$seeds"
  mkdir -p "$seeds/mxf" "$seeds/xml" "$seeds/avc" "$seeds/mpeg2" "$seeds/work" "$seeds/mp4" "$seeds/wxml" "$seeds/mov"
  build/fuzz/fuzz/fuzz_make_seeds "$seeds/mxf" "$seeds/xml" "$seeds/avc" "$seeds/mpeg2" "$seeds/work" "$seeds/mp4" "$seeds/wxml" "$seeds/mov"
  # A tiny ProRes movie with sound, timecode and mdta keys, when ffmpeg is there.
  if command -v ffmpeg >/dev/null; then
    ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.08 \
      -c:v prores_ks -c:a pcm_s24le -timecode 01:00:00:00 -fflags +bitexact -flags:v +bitexact \
      -movflags use_metadata_tags -metadata com.apple.proapps.reel=R1 "$seeds/mov/ffmpeg.mov" || true
  fi
  rm -rf "$seeds/work"
  # The independent writer's samples, when they are beside the checkout; read in place, not kept.
  if [ -d ../shared/fixtures/external ]; then
    for f in ../shared/fixtures/external/*.mxf; do ln -sf "$(realpath "$f")" "$seeds/mxf/"; done
  fi
  touch "$seeds/.made"
fi
