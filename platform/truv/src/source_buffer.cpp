/*
 * Defines the defaulted constructor and destructor of TRUVSourceBuffer out of line.
 */
#include "truv/TRUVSourceBuffer.h"

namespace truv {

TRUVSourceBuffer::TRUVSourceBuffer() = default;
TRUVSourceBuffer::~TRUVSourceBuffer() = default;

}  // namespace truv
