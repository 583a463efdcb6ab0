#pragma once
// Small pieces the DOM-building writers share: a child in its parent's namespace, an attribute
// whose enumerated text may not exist, and the turning of DOM failures into codes
// (guardedCall, in mf_dom.h).

#include <cstdint>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

inline xercesc::DOMElement& appendChildElement(xercesc::DOMElement& parent, const wchar_t* name) {
    const std::u16string n = toXmlText(name);
    xercesc::DOMElement* child = parent.getOwnerDocument()->createElementNS(
        parent.getNamespaceURI(), reinterpret_cast<const XMLCh*>(n.c_str()));
    parent.appendChild(child);
    return *child;
}

// A value without text leaves its attribute out.
template <class F>
void setAttributeIfText(xercesc::DOMElement& element, const wchar_t* name, F text) {
    try {
        XMLTemplate::setAttribute(element, name, text());
    } catch (const EnumTextError&) {
    }
}

}  // namespace NorlWriter
