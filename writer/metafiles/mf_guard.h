#pragma once
// The boundary of a writer operation: DOM, XML and binder failures become its return code.

#include <cstdint>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

template <class F>
std::uint32_t guardedCall(F&& body) {
    try {
        body();
    } catch (const ImplException& e) {
        return e.code();
    } catch (const xercesc::DOMException&) {
        return kErrDomException;
    } catch (const xercesc::XMLException&) {
        return kErrXmlException;
    }
    return 0;
}

}  // namespace NorlWriter
