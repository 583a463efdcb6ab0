#pragma once
// The kit's reporting interface: every reader and validator finding goes through it.

#include <ios>
#include <string>
#include "truv/uuid.h"

namespace truv {

// Where a finding lies: a byte offset in the stream, or a line in an XML document.
class Locator {
public:
    virtual ~Locator() = default;
    virtual const std::streampos& streampos() const = 0;
};

// What a finding tells beyond its identifier, for the handler that routes findings: one
// identifier covers findings of more than one weight.
enum class FindingKind {
    Plain,
    IllegalPicture,  // a picture the clip cannot hold
    CutShort,        // the stream ends inside a KLV
};

// Report levels: 0 info, 1 warning, 2 error, 3 fatal (fatal ends the read).
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual void setLocator(const Locator& locator) = 0;
    virtual void startStream() = 0;
    virtual void endStream() = 0;
    virtual void warning(const util::uuid& id, const std::string& text) = 0;
    virtual void error(const util::uuid& id, const std::string& text) = 0;
    virtual void fatalError(const util::uuid& id, const std::string& text) = 0;
    // A warning (level 1), error (2) or fatal error (3) of a kind; a handler that does not route
    // by kind takes it as any other.
    virtual void finding(const util::uuid& id, int level, const std::string& text, FindingKind) {
        if (level == 1)
            warning(id, text);
        else if (level == 2)
            error(id, text);
        else
            fatalError(id, text);
    }
};

}  // namespace truv
