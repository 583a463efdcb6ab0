#pragma once
// The metadata library's and header/footer engine's diagnostics go into the writer library's log:
// a library inside a checking program must never print on the process's standard output.

namespace NorlWriter {

// Installs the trace, error and log callbacks once per process, before the first clip's analysis.
void routeMetaLibLog();

}  // namespace NorlWriter
