#pragma once
// Records bound to XML elements and attributes by constant binder trees, both ways: the element
// binders; the attribute binders are in mf_binding_attributes.h.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_binding_attributes.h"

namespace NorlWriter {
namespace XMLTemplate {

// An element binder as its parent sees it.
template <class P>
class ElementBase {
public:
    ElementBase(const wchar_t* name, bool required) : m_name(name), m_required(required) {}
    virtual ~ElementBase() = default;
    // newChild of the parent, then fromXML of the node into it.
    virtual void readChild(const DOMElement& node, P& parent) const = 0;
    // Every child record of the parent in turn; answers whether all were empty.
    virtual bool writeChildren(DOMDocument& document, DOMNode& parentNode, const P& parent) const = 0;
    virtual void resetChildren(P&) const {}
    bool isName(const std::wstring& name) const { return name == m_name; }
    const wchar_t* name() const { return m_name; }
    bool required() const { return m_required; }

private:
    const wchar_t* m_name;
    bool m_required;
};

template <class C, class P>
class Element : public ElementBase<P> {
public:
    Element(const wchar_t* name, std::vector<const Attribute<C>*> attributes,
            std::vector<const ElementBase<C>*> children, bool required = true)
        : ElementBase<P>(name, required), m_attributes(std::move(attributes)), m_children(std::move(children)) {}

    virtual C* newChild(P& parent) const = 0;
    virtual const C* childAt(const P& parent, int k) const = 0;
    virtual void initChild(C&) const {}

    void fromXML(const DOMElement& node, C& record) const {
        const xercesc::DOMNamedNodeMap* map = node.getAttributes();
        if (!m_attributes.empty() && map) {
            for (XMLSize_t i = 0; i < map->getLength(); ++i) {
                const DOMNode* attribute = map->item(i);
                const std::wstring name = fromXmlText(attribute->getNodeName());
                for (const Attribute<C>* binder : m_attributes)
                    if (name == binder->name()) {
                        binder->fromXML(fromXmlText(attribute->getNodeValue()), record);
                        break;
                    }
            }
        }
        for (const ElementBase<C>* child : m_children) child->resetChildren(record);
        for (DOMNode* n = node.getFirstChild(); n; n = n->getNextSibling()) {
            if (n->getNodeType() != DOMNode::ELEMENT_NODE) continue;
            const std::wstring name = fromXmlText(n->getNodeName());
            for (const ElementBase<C>* child : m_children)
                if (child->isName(name)) {
                    child->readChild(*static_cast<DOMElement*>(n), record);
                    break;
                }
        }
    }

    // Attributes, then children, into an element the caller made; answers empty.
    bool fill(DOMDocument& document, DOMElement& element, const C& record, int item) const {
        for (const Attribute<C>* binder : m_attributes) binder->toXML(element, record, item);
        bool childrenEmpty = true;
        for (const ElementBase<C>* child : m_children)
            childrenEmpty &= child->writeChildren(document, element, record);
        return m_attributes.empty() && childrenEmpty;
    }

    bool toXML(DOMDocument& document, DOMNode& parentNode, const C& record, int item) const {
        // In the namespace its prefix (or none, the default) has at the parent.
        const std::wstring qualified = this->name();
        const std::size_t colon = qualified.find(L':');
        const std::u16string name = toXmlText(qualified);
        const std::u16string prefix = toXmlText(colon == std::wstring::npos ? L"" : qualified.substr(0, colon));
        const XMLCh* uri = parentNode.lookupNamespaceURI(prefix.empty() ? nullptr : prefix.c_str());
        DOMElement* element = document.createElementNS(uri, name.c_str());
        const bool empty = fill(document, *element, record, item);
        if (this->required() || !empty)
            parentNode.appendChild(element);
        else
            element->release();
        return empty;
    }

    void readChild(const DOMElement& node, P& parent) const override {
        if (C* child = newChild(parent)) fromXML(node, *child);
    }
    bool writeChildren(DOMDocument& document, DOMNode& parentNode, const P& parent) const override {
        bool empty = true;
        for (int k = 0;; ++k) {
            const C* child = childAt(parent, k);
            if (!child) break;
            empty &= toXML(document, parentNode, *child, k);
        }
        return empty;
    }

private:
    std::vector<const Attribute<C>*> m_attributes;
    std::vector<const ElementBase<C>*> m_children;
};

// One child record at a fixed place of the parent.
template <class C, class P>
class ElementS : public Element<C, P> {
public:
    ElementS(const wchar_t* name, C P::*member, std::vector<const Attribute<C>*> attributes,
             std::vector<const ElementBase<C>*> children, bool required = true)
        : Element<C, P>(name, std::move(attributes), std::move(children), required), m_member(member) {}
    C* newChild(P& parent) const override { return &(parent.*m_member); }
    const C* childAt(const P& parent, int k) const override { return k == 0 ? &(parent.*m_member) : nullptr; }

protected:
    C P::*member() const { return m_member; }

private:
    C P::*m_member;
};

// A vector of child records in the parent.
template <class C, class P>
class ElementV : public Element<C, P> {
public:
    ElementV(const wchar_t* name, std::vector<C> P::*member, std::vector<const Attribute<C>*> attributes,
             std::vector<const ElementBase<C>*> children, bool required = true)
        : Element<C, P>(name, std::move(attributes), std::move(children), required), m_member(member) {}
    C* newChild(P& parent) const override {
        auto& items = parent.*m_member;
        items.emplace_back();
        this->initChild(items.back());
        return &items.back();
    }
    const C* childAt(const P& parent, int k) const override {
        const auto& items = parent.*m_member;
        return (k >= 0 && static_cast<std::size_t>(k) < items.size()) ? &items[static_cast<std::size_t>(k)] : nullptr;
    }

private:
    std::vector<C> P::*m_member;
};

// At most N child records in an array of the parent: as many are written as its count field
// says (at most N); reading hands them out in order and a record past N fails.
template <class C, class P, std::size_t N>
class ElementArray : public Element<C, P> {
public:
    ElementArray(const wchar_t* name, std::array<C, N> P::*items, std::uint32_t P::*count,
                 std::size_t P::*readCount, std::vector<const Attribute<C>*> attributes,
                 std::vector<const ElementBase<C>*> children)
        : Element<C, P>(name, std::move(attributes), std::move(children)), m_items(items), m_count(count),
          m_readCount(readCount) {}
    C* newChild(P& parent) const override {
        std::size_t& read = parent.*m_readCount;
        if (read >= N) throw ImplException(kErrTableFull);
        return &(parent.*m_items)[read++];
    }
    const C* childAt(const P& parent, int k) const override {
        const std::size_t limit = std::min<std::size_t>(parent.*m_count, N);
        return (k >= 0 && static_cast<std::size_t>(k) < limit) ? &(parent.*m_items)[static_cast<std::size_t>(k)]
                                                               : nullptr;
    }
    void resetChildren(P& parent) const override { parent.*m_readCount = 0; }

private:
    std::array<C, N> P::*m_items;
    std::uint32_t P::*m_count;
    std::size_t P::*m_readCount;
};

// The record is its own child.
template <class R>
class SelfElement : public Element<R, R> {
public:
    using Element<R, R>::Element;
    R* newChild(R& parent) const override { return &parent; }
    const R* childAt(const R& parent, int k) const override { return k == 0 ? &parent : nullptr; }
};

// The document root: no parent record.
template <class R>
class RootElement : public Element<R, int> {
public:
    using Element<R, int>::Element;
    R* newChild(int&) const override { return nullptr; }
    const R* childAt(const int&, int) const override { return nullptr; }
    // Reads the document element when it bears the root's name; otherwise leaves the record.
    void read(const DOMDocument& document, R& record) const {
        const DOMElement* root = document.getDocumentElement();
        if (root && this->isName(fromXmlText(root->getNodeName()))) this->fromXML(*root, record);
    }
};

// The index tree's own element binders. Each names the record members it sets.

// Clips of the clip table; a new clip has ch 0, is playable, has no aspect ratio and no video or
// real-time metadata entry (members ch, playable, aspectRatio, video, rtMeta).
template <class C, class P>
class ClipElement : public ElementV<C, P> {
public:
    using ElementV<C, P>::ElementV;
    void initChild(C& clip) const override {
        clip.ch = 0;
        clip.playable = 1;
        clip.aspectRatio = 0;
        clip.video = decltype(clip.video){};
        clip.rtMeta = decltype(clip.rtMeta){};
    }
};

// Edit lists of the edit-list table; a new one has no aspect ratio (member aspectRatio).
template <class C, class P>
class EditlistElement : public ElementV<C, P> {
public:
    using ElementV<C, P>::ElementV;
    void initChild(C& editlist) const override { editlist.aspectRatio = 0; }
};

// Components of the component table; a new one has ch 0, is playable, and has an empty audio
// entry with no destinations (members ch, playable, audio).
template <class C, class P>
class ComponentElement : public ElementV<C, P> {
public:
    using ElementV<C, P>::ElementV;
    void initChild(C& component) const override {
        component.ch = 0;
        component.playable = 1;
        component.audio = decltype(component.audio){};
    }
};

// The component table of the index: its path is cleared before the index is read, so that a
// document without the table leaves it empty (member path: wide text field or string).
template <class C, class P>
class ComponentTableElement : public ElementS<C, P> {
public:
    using ElementS<C, P>::ElementS;
    void resetChildren(P& parent) const override { clearText((parent.*this->member()).path); }

private:
    template <std::size_t N>
    static void clearText(wchar_t (&text)[N]) {
        std::fill(text, text + N, L'\0');
    }
    static void clearText(std::wstring& text) { text.clear(); }
};

template <class C, class P>
using VideoElement = ElementS<C, P>;
template <class C, class P>
using SubStreamElement = ElementS<C, P>;
template <class C, class P>
using ComponentAudioElement = ElementS<C, P>;
// A clip's audio entries: as many written as its ch says, at most 8; a ninth read fails.
template <class C, class P>
using IndexAudioElement = ElementArray<C, P, 8>;

}  // namespace XMLTemplate
}  // namespace NorlWriter
