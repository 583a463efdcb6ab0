#pragma once
// Positions handed to an error handler: a line in an XML document or an offset in a stream.

#include <ios>
#include "truv/ErrorHandler.h"

// A line number in an XML document; -1 means no position.
class XMLLocator : public truv::Locator {
public:
    const std::streampos& streampos() const override { return position; }
    std::streampos position{std::streamoff(-1)};
};

// A byte offset in the input, or the source line of a value read from XML; -1 means none.
class InputLocator : public truv::Locator {
public:
    const std::streampos& streampos() const override { return position; }
    std::streampos position{std::streamoff(-1)};
};
