/*
 * Runs a reader over a stream and hands back what it reported. One trace object is registered in
 * several handler roles, while findings and metadata sets go to two recorders of their own. The
 * helpers that take a path or a byte string build a FullRead, set its acceptance flag before the
 * read starts, and return it by value.
 */
#pragma once
// Test support: running the readers over files and bytes.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include "testing/samples/external_samples.h"
#include "platform/truv/src/stream/trace_recorder.h"
#include "truv/TRUVReader.h"

namespace truv {
namespace test {

// Members are built in declaration order and trace binds to *errors, so errors must stay first.
// Returning a FullRead by value moves only the shared pointers; the recorders stay where they are
// and the reference inside trace stays valid.
struct FullRead {
    std::shared_ptr<RecordingErrorHandler> errors = std::make_shared<RecordingErrorHandler>();
    std::shared_ptr<TraceRecorder> trace = std::make_shared<TraceRecorder>(*errors);
    std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
};

inline void readStream(std::shared_ptr<std::istream> in, FullRead& r) {
    auto reader = createTRUVReader(std::move(in), TRUVValidationMode::Standard);
    reader->setErrorHandler(r.errors);
    reader->setMetadataFactory(r.factory);
    reader->setStructureHandler(r.trace);
    reader->setMetadataHandler(r.trace);
    reader->setIndexHandler(r.trace);
    reader->setGCStructureHandler(r.trace);
    reader->setSDTICPSystemHandler(r.trace);
    reader->setProxySystemHandler(r.trace);
    reader->setGCEssenceHandler(r.trace);
    reader->read();
}

inline FullRead readFile(const std::string& path, bool acceptAll = false) {
    FullRead r;
    r.trace->acceptAll = acceptAll;
    readStream(std::make_shared<std::ifstream>(path, std::ios::binary), r);
    return r;
}

inline FullRead readBytes(const std::string& bytes, bool acceptAll = true) {
    FullRead r;
    r.trace->acceptAll = acceptAll;
    readStream(std::make_shared<std::istringstream>(bytes), r);
    return r;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

inline std::string externalFixture(const std::string& name) { return vdntest::externalSample(name); }

}  // namespace test
}  // namespace truv
