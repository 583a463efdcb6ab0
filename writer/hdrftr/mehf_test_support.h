/*
 * Collects or drops the metadata library's error and trace callbacks, and builds a zeroed import
 * area over a test's bytes. Both diagnostics types install their callbacks on construction and
 * remove them on destruction, so the one created last is in force. The collected texts are static,
 * because the callbacks are plain functions without an object, and so outlive the instance that
 * installed them.
 */
#pragma once
// Test support of the engine: a zeroed import area over a byte buffer, and diagnostics counted
// instead of printed.

#include <memory>
#include <string>
#include <vector>

#include "writer/hdrftr/mehf_info.h"
#include "writer/metalib/meta_log.h"

namespace mehftest {

struct Diagnostics {
    static std::vector<std::string>& errors() {
        static std::vector<std::string> e;
        return e;
    }
    static std::vector<std::string>& traces() {
        static std::vector<std::string> t;
        return t;
    }
    static std::int32_t onError(const char* msg, std::uint32_t a, std::uint32_t b, std::uint32_t c, const char*,
                                int line) {
        // The text is the message, the three values and the line, as in "MetaErr 7 0 0 @12"; tests
        // match its beginning.
        errors().emplace_back(std::string(msg) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                              std::to_string(c) + " @" + std::to_string(line));
        return 0;
    }
    static std::int32_t onTrace(const char* msg, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t, const char*, int) {
        traces().emplace_back(msg);
        return 0;
    }
    Diagnostics() {
        // Starts each instance with empty lists, since the texts of an earlier test would
        // otherwise still be there.
        errors().clear();
        traces().clear();
        install();
    }
    // Again after a metadata library reset, which forgets the callbacks.
    static void install() {
        MetaDebugCallbacks cb{onTrace, onError, nullptr};
        metaSetDebugCallbacks(&cb);
    }
    ~Diagnostics() { metaSetDebugCallbacks(nullptr); }
    bool traced(const std::string& text) const {
        for (const std::string& t : traces())
            if (t == text) return true;
        return false;
    }
};

// Diagnostics dropped, for runs over damaged input where they are expected (fuzz targets).
struct QuietDiagnostics {
    static std::int32_t onError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }
    static std::int32_t onTrace(const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                const char*, int) {
        return 0;
    }
    QuietDiagnostics() {
        MetaDebugCallbacks cb{onTrace, onError, nullptr};
        metaSetDebugCallbacks(&cb);
    }
    ~QuietDiagnostics() { metaSetDebugCallbacks(nullptr); }
};

inline std::unique_ptr<MxfImpModInfo> importArea(std::vector<std::uint8_t>& bytes) {
    auto imp = std::make_unique<MxfImpModInfo>();
    // Only the address is kept: the vector must outlive the area and must not grow while it is in
    // use.
    imp->input.srcAdrs = bytes.data();
    imp->input.srcSize = static_cast<std::int32_t>(bytes.size());
    return imp;
}

}  // namespace mehftest
