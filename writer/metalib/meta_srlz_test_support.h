#pragma once
// Test support: a serialized document checked on the core library's road (parse, kind detection,
// embedded schema). Kept apart from libxml2's headers, whose memory names clash with the pool's.

#include <string>

// Empty when the text is valid against the embedded schema of its kind, else what was found.
std::string schemaFindings(const std::string& text);
