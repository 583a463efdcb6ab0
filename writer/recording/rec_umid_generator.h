#pragma once
// The recording engine's UMID generator over the metadata library: one basic UMID per recording
// and the extended body UMID of each of its frames. Process-wide, one recording at a time.

#include "writer/metafiles/mf_umid_builder.h"

namespace NorlWriter {

UmidGenerator& engineUmidGenerator();

}  // namespace NorlWriter
