/*
 * Turns the Device, Lens, Camera, maker-extension, GPS, acquisition and user metadata elements of
 * a document into records under the builder's NrtMeta. An open function reads the attributes,
 * fills a record and passes it on through *record, which child elements then receive as their
 * parent. Faults are reported to the builder, and those that make a record unusable also mark an
 * element id there. The close function looks at that mark, after the children are done, and takes
 * the record out again. List removals go by the last entry, so a record has to be closed before
 * its next sibling is opened. nrtAddEquipmentHandlers enters the handlers in the table by id.
 */
#include <cstring>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_lib.h"
#include "writer/xml/xml_nrt_elements.h"
#include "writer/xml/xml_nrt_values.h"

using nrtelem::copyText;
using nrtelem::readAttributes;
using nrtelem::room;

namespace {
// Compared with the builder's counter for one element id, so Device, Lens and Camera elements each
// have their own limit, and CamElement has another.
constexpr std::int32_t kElementsMax = 32;
// Checked twice in openItem, against the total of the whole acquisition record and against the
// builder's counter.
constexpr std::int32_t kItemsMax = 128;


// A text into its field; too long raises META_E_INVLD_VALUE (META_E_NEWER in a newer document) and stores nothing.
bool store(NrtMetaBuilder& b, char* field, std::int32_t max, const NrtAttribute& a) {
    if (copyText(field, max, a)) return true;
    b.reportOrNewer(META_E_INVLD_VALUE);
    return false;
}

// ---- Device, Camera, Lens and their elements ----

NrtEquipment** equipmentSlot(NrtMeta* m, std::int32_t id) {
    // Gives the address of the pointer inside NrtMeta. Any id other than Device or Camera ends up
    // at the lens, so callers must pass one of the three equipment ids.
    return id == NRT_ID_DEVICE ? &m->device : id == NRT_ID_CAMERA ? &m->camera : &m->lens;
}

// The record is already in *record on entry and is only filled here. A Device needs all three
// texts stored, while a Lens or Camera needs only to have been given a modelName.
void openEquipment(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    auto* e = static_cast<NrtEquipment*>(*record);
    if (!e) return;
    const bool device = id == NRT_ID_DEVICE;
    int stored = 0;
    bool model = false;
    // The callback's first argument is the position of the name in this list, so the order of the
    // names and the tests on which must change together.
    readAttributes(b, atts, NS_NRT, {"manufacturer", "modelName", "serialNo"}, [&](int which, const NrtAttribute& a) {
        bool ok = which == 0   ? store(b, e->manufacturer, room(e->manufacturer), a)
                  : which == 1 ? store(b, e->modelName, room(e->modelName), a)
                               : store(b, e->serialNo, room(e->serialNo), a);
        if (ok) ++stored;
        if (which == 1) model = true;  // a model name too long still counts as given
    });
    // After a stop the attributes may not all have been seen, so nothing can be said about missing
    // ones.
    if (b.stopped()) return;
    // A text that was too long is not counted, so it weighs the same as an absent one. A Device
    // with a good manufacturer and modelName but an overlong serialNo has stored == 2 and is
    // marked.
    if (device && stored < 3) {
        b.reportKeepingNewer(META_E_NEXST_F_ATTR);
        b.mark(id);
    } else if (!device && !model) {
        // An overlong modelName on a Lens or Camera does not come here: store has reported it,
        // model is true, and the record stays.
        b.reportMissing();
        b.mark(id);
    }
}

// Acts only on a mark, which openEquipment sets. Unmarked equipment stays in the NrtMeta as it is.
void closeEquipment(NrtMetaBuilder& b, std::int32_t id, void*) {
    if (!b.invalid(id)) return;
    if (id == NRT_ID_DEVICE)
        nrtFreeDevice(b.meta());
    else if (id == NRT_ID_CAMERA)
        nrtFreeCamera(b.meta());
    else
        nrtFreeLens(b.meta());
}

// Returns a reference, so that openElement and closeElement can move the pointer as well as read
// it. The three kinds have separate pointers because their lists belong to different owners.
NrtElement*& lastElement(NrtMetaBuilder& b, std::int32_t id) {
    return id == NRT_ID_DEVICE_ELEMENT ? b.last().deviceElement
           : id == NRT_ID_LENS_ELEMENT ? b.last().lensElement
                                       : b.last().cameraElement;
}

// The close function is not given the parent, so closeElement uses this to get from the element's
// id to the equipment that holds its list.
std::int32_t ownerOf(std::int32_t elementId) {
    return elementId == NRT_ID_DEVICE_ELEMENT ? NRT_ID_DEVICE
           : elementId == NRT_ID_LENS_ELEMENT ? NRT_ID_LENS
                                              : NRT_ID_CAMERA;
}

// Shared by NrtElement and CamElement. True only if both texts were stored, so a missing one and
// an overlong one both make the element incomplete. The last parameter chooses how an overlong
// text is reported: through reportOrNewer for equipment elements, through report for the maker
// extension.
template <class E>
bool hardwareSoftware(NrtMetaBuilder& b, const AttributeList& atts, std::int32_t nsId, E* e, bool or245) {
    int stored = 0;
    readAttributes(b, atts, nsId, {"hardware", "software"}, [&](int which, const NrtAttribute& a) {
        char* field = which == 0 ? e->hardware : e->software;
        if (copyText(field, room(e->hardware), a))
            ++stored;
        else if (or245)
            b.reportOrNewer(META_E_INVLD_VALUE);
        else
            b.report(META_E_INVLD_VALUE);
    });
    return stored == 2;
}

// Adds the new element behind the last one of its kind, then reads its texts. An incomplete
// element is still linked in and handed on; the mark makes closeElement take it out.
void openElement(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* owner = static_cast<NrtEquipment*>(parent);
    if (!owner) return;
    // The counter does not yet include the element being opened, so 32 are taken and the 33rd
    // finds 32 here. It gets a warning and no record, and it is not marked.
    if (b.counter(id) >= kElementsMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    NrtElement* e = nullptr;
    if (nrtAllocElement(owner, lastElement(b, id), &e) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    // Must follow the allocation at once: the next element is linked behind this pointer, and a
    // stop further down would otherwise leave it at the older element.
    lastElement(b, id) = e;
    const bool complete = hardwareSoftware(b, atts, NS_NRT, e, true);
    if (b.stopped()) return;
    if (!complete) {
        b.reportKeepingNewer(META_E_NEXST_F_ATTR);
        b.mark(id);
    }
    *record = e;
}

// Removes a marked element and sets the last pointer back to the one before it, so that the next
// element is linked to a live record and not to the freed one.
void closeElement(NrtMetaBuilder& b, std::int32_t id, void* record) {
    if (!b.invalid(id)) return;
    NrtEquipment* owner = *equipmentSlot(b.meta(), ownerOf(id));
    if (!owner) return;
    NrtElement* previous = nullptr;
    // The elements are linked forwards only, so the predecessor is found by walking from the
    // start. It stays null when the marked element is the first one, and nrtFreeElement and the
    // last pointer then both get null.
    for (NrtElement* e = owner->firstElement; e && e != record; e = e->next) previous = e;
    nrtFreeElement(owner, previous);
    lastElement(b, id) = previous;
}

// ---- the maker-extension camera ----

bool number(NrtMetaBuilder& b, const NrtAttribute& a, std::uint64_t min, std::uint64_t max, std::uint64_t* v) {
    // The limits are checked in 64 bits before the callers narrow the value to their field. A
    // failure marks the whole extension camera, not the CameraLayout, so closeExtCamera later
    // frees everything read for it.
    if (nrtParseDecimal(a.value, a.valueLength, min, max, v) == NrtNumber::Ok) return true;
    b.report(META_E_INVLD_VALUE);
    b.mark(NRT_ID_EXT_CAMERA);
    return false;
}

void openCameraLayout(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* cam = static_cast<ExtCamera*>(parent);
    // Only the first CameraLayout is read. A further one leaves the camera's values alone and is
    // reported in closeExtCamera through the counter.
    if (!cam || b.counter(id) >= 1) return;
    bool seen[3] = {};
    readAttributes(b, atts, NS_EXTENSION, {"pixel", "numOfVerticalLine", "blackSetUpLevel", "ImageRev"},
                   [&](int which, const NrtAttribute& a) {
                       std::uint64_t v = 0;
                       // Set before the number is parsed, so a bad value is reported as invalid
                       // and not also as missing. ImageRev, at position 3, is optional and has no
                       // flag.
                       if (which < 3) seen[which] = true;
                       switch (which) {
                       case 0:
                           // For example, pixel="1920" is stored, while pixel="4096" is above
                           // 2048, leaves the field alone and marks the camera.
                           if (number(b, a, 1, 2048, &v)) cam->pixel = static_cast<std::uint16_t>(v);
                           break;
                       case 1:
                           // The upper limit is the largest value a 16-bit field holds, so the
                           // cast loses nothing.
                           if (number(b, a, 0, 65535, &v)) cam->numOfVerticalLine = static_cast<std::uint16_t>(v);
                           break;
                       case 2:
                           if (number(b, a, 0, 255, &v)) cam->blackSetUpLevel = static_cast<std::int32_t>(v);
                           break;
                       default:
                           // A result of 0 counts as an invalid value and marks the camera, so a
                           // camera that is kept with an ImageRev has a nonzero value here.
                           cam->imageRev = static_cast<std::uint32_t>(metaStrToBool(a.value, a.valueLength));
                           if (cam->imageRev == 0) {
                               b.report(META_E_INVLD_VALUE);
                               b.mark(NRT_ID_EXT_CAMERA);
                           }
                           break;
                       }
                   });
    if (b.stopped()) return;
    if (!seen[0] || !seen[1] || !seen[2]) {
        b.reportMissing();
        b.mark(NRT_ID_EXT_CAMERA);
    }
    *record = cam;
}

// Writes straight into the camera. A missing or overlong value is reported but does not mark the
// camera, unlike a fault in CameraLayout.
void openLenz(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* cam = static_cast<ExtCamera*>(parent);
    if (!cam || b.counter(id) >= 1) return;
    bool stored = false;
    readAttributes(b, atts, NS_EXTENSION, {"value"}, [&](int, const NrtAttribute& a) {
        stored = copyText(cam->lenz, 16, a);
        if (!stored) b.report(META_E_INVLD_VALUE);
    });
    if (b.stopped()) return;
    if (!stored) b.reportMissing();
    *record = cam;
}

// Has no record of its own: it passes the camera through, so that openCamElement gets the
// ExtCamera as its parent. A second CamDevice does not pass it on.
void openCamDevice(NrtMetaBuilder& b, std::int32_t id, const AttributeList&, void* parent, void** record) {
    if (parent && b.counter(id) < 1) *record = parent;
}

// Works as openElement does, but for the camera's own list and with a single last pointer, since
// there is just one kind of owner.
void openCamElement(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* cam = static_cast<ExtCamera*>(parent);
    if (!cam) return;
    if (b.counter(id) >= kElementsMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    CamElement* e = nullptr;
    if (nrtAllocCamElement(cam, b.last().camElement, &e) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    b.last().camElement = e;
    const bool complete = hardwareSoftware(b, atts, NS_EXTENSION, e, false);
    if (b.stopped()) return;
    if (!complete) {
        b.reportMissing();
        b.mark(id);
    }
    *record = e;
}

void closeCamElement(NrtMetaBuilder& b, std::int32_t id, void* record) {
    // The camera is fetched from the NrtMeta because the parent is not passed to close functions.
    // The walk below finds the predecessor as in closeElement.
    ExtCamera* cam = b.meta()->extCamera;
    if (!b.invalid(id) || !cam) return;
    CamElement* previous = nullptr;
    for (CamElement* e = cam->firstElement; e && e != record; e = e->next) previous = e;
    nrtFreeCamElement(cam, previous);
    b.last().camElement = previous;
}

void closeExtCamera(NrtMetaBuilder& b, std::int32_t id, void*) {
    // Runs once the children have been counted. No CameraLayout at all costs the camera, while a
    // repeated child is only reported: with two Lenz elements the camera stays, holding the values
    // of the first.
    if (b.counter(NRT_ID_CAMERA_LAYOUT) == 0) {
        b.report(META_E_INVLD_ELM_N);
        b.mark(id);
    } else if (b.counter(NRT_ID_CAMERA_LAYOUT) > 1 || b.counter(NRT_ID_LENZ) > 1 || b.counter(NRT_ID_CAM_DEVICE) > 1) {
        b.report(META_E_INVLD_ELM_N);
    }
    // Has to come last, since the mark may have been set just above as well as by the layout's
    // attributes.
    if (b.invalid(id)) nrtFreeExtCamera(b.meta());
}

void openGps(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void*, void** record) {
    // On entry *record holds the NrtMeta, not a GPS record. It is cleared at once so that no early
    // return leaves the NrtMeta behind as this element's record.
    NrtMeta* m = static_cast<NrtMeta*>(*record);
    *record = nullptr;
    if (!m) return;
    const NrtAttribute* ref = nullptr;
    NrtAttribute value{};
    readAttributes(b, atts, NS_EXTENSION, {"ref"}, [&](int, const NrtAttribute& a) {
        // A text of 31 is accepted and one of 32 is not. The rejected one leaves ref null, so the
        // element then also counts as having no ref.
        if (a.valueLength > 31) {
            b.report(META_E_INVLD_VALUE);
            return;
        }
        // The attribute is copied into a local because it is used after the callback has ended.
        value = a;
        ref = &value;
    });
    if (b.stopped()) return;
    if (!ref) {
        b.reportMissing();
        b.mark(id);
        return;
    }
    // Allocated only when the text is known to be good, so a faulty element leaves an earlier GPS
    // record in place.
    auto* gps = static_cast<NrtGps*>(metaAllocZero(sizeof(NrtGps)));
    if (!gps) {
        nrtelem::outOfMemory(b);
        return;
    }
    copyText(gps->text, 31, *ref);
    // The NrtMeta owns a single GPS record, so the earlier one is freed before its pointer is
    // overwritten.
    if (m->gps) xmlMemFree(m->gps);
    m->gps = gps;
    *record = gps;
}

// ---- acquisition record ----

AcquisitionRecord* acquisition(NrtMetaBuilder& b) { return b.meta()->acquisitionRecord; }

// Groups are appended, so the last entry is the one being read. Null when there is no acquisition
// record.
AcqGroup* lastGroup(NrtMetaBuilder& b) {
    AcquisitionRecord* a = acquisition(b);
    return a ? static_cast<AcqGroup*>(metaLLGetData(&a->groups, metaLLGetSize(&a->groups) - 1)) : nullptr;
}

// Required texts: too long marks but counts as given.
template <class Fields>
void requiredTexts(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts,
                   std::initializer_list<const char*> names, int required, Fields fields) {
    // Sized for three names, the longest list passed in; a longer list needs more flags.
    bool seen[3] = {};
    readAttributes(b, atts, NS_NRT, names, [&](int which, const NrtAttribute& a) {
        seen[which] = true;
        std::int32_t max = 0;
        char* field = fields(which, &max);
        if (!copyText(field, max, a)) {
            b.reportOrNewer(META_E_INVLD_VALUE);
            // The first required names are compulsory and the rest optional. For a Package, with 2
            // of 3, an overlong file is reported but the package is kept.
            if (which < required) b.mark(id);
        }
    });
    if (b.stopped()) return;
    for (int i = 0; i < required; ++i)
        if (!seen[i]) {
            b.reportMissing();
            b.mark(id);
            // One report is enough for the element, even if several names are missing.
            return;
        }
}

void openPackage(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* a = static_cast<AcquisitionRecord*>(parent);
    if (!a) return;
    if (b.counter(id) >= kNrtPackageMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    AcqPackage* p = nullptr;
    // Appended before its texts are read, so a package with faults is already in the list and
    // closePackage must delete it.
    if (nrtAllocPackage(&a->packages, metaLLGetSize(&a->packages), &p) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    requiredTexts(b, id, atts, {"type", "name", "file"}, 2, [&](int which, std::int32_t* max) {
        char* f = which == 0 ? p->type : which == 1 ? p->name : p->file;
        *max = which == 0 ? room(p->type) : which == 1 ? room(p->name) : room(p->file);
        return f;
    });
    if (!b.stopped()) *record = p;
}

void closePackage(NrtMetaBuilder& b, std::int32_t id, void*) {
    // The package just read is the last entry, so size minus one is its index.
    if (b.invalid(id) && acquisition(b)) nrtDelPackage(&acquisition(b)->packages, metaLLGetSize(&acquisition(b)->packages) - 1);
}

void openGroup(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* a = static_cast<AcquisitionRecord*>(parent);
    if (!a) return;
    // Beyond the limit the group gets a warning and no record of its own.
    if (b.counter(id) >= kNrtGroupMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    AcqGroup* g = nullptr;
    if (nrtAllocGroup(&a->groups, metaLLGetSize(&a->groups), &g) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    requiredTexts(b, id, atts, {"name"}, 1, [&](int, std::int32_t* max) {
        *max = room(g->name);
        return g->name;
    });
    if (!b.stopped()) *record = g;
}

void closeGroup(NrtMetaBuilder& b, std::int32_t id, void* record) {
    AcquisitionRecord* a = acquisition(b);
    if (!a) return;
    auto* g = static_cast<AcqGroup*>(record);
    // Tested first so that a group already reported for its name is dropped without a second
    // report. A group left with no items, perhaps because closeItem deleted them all, is dropped
    // and reported.
    if (b.invalid(id)) {
        nrtDelGroup(&a->groups, metaLLGetSize(&a->groups) - 1);
    } else if (metaLLGetSize(&g->items) == 0) {
        nrtDelGroup(&a->groups, metaLLGetSize(&a->groups) - 1);
        b.reportOrNewer(META_E_INVLD_ELM_N);
    }
}

void openItem(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    auto* g = static_cast<AcqGroup*>(parent);
    AcquisitionRecord* a = acquisition(b);
    if (!g || !a) return;
    // The record's reserved word counts the items of all its groups.
    if (a->reserved >= kItemsMax || b.counter(id) >= kItemsMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    ++a->reserved;
    AcqItem* item = nullptr;
    if (nrtAllocItem(&g->items, metaLLGetSize(&g->items), &item) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    *item = AcqItem{};
    requiredTexts(b, id, atts, {"name", "value"}, 2, [&](int which, std::int32_t* max) {
        *max = which == 0 ? room(item->name) : room(item->value);
        return which == 0 ? item->name : item->value;
    });
    if (!b.stopped()) *record = item;
}

void closeItem(NrtMetaBuilder& b, std::int32_t id, void*) {
    if (!b.invalid(id)) return;
    // Takes the last item of the last group, which is the item that has just been read.
    if (AcqGroup* g = lastGroup(b)) metaLLDelete(&g->items, metaLLGetSize(&g->items) - 1, xmlMemFree);
}

void closeAcquisition(NrtMetaBuilder& b, std::int32_t, void*) {
    AcquisitionRecord* a = acquisition(b);
    // Either list is enough to keep the record. Packages and groups deleted by their own close
    // functions no longer count here.
    if (a && metaLLGetSize(&a->packages) == 0 && metaLLGetSize(&a->groups) == 0) {
        nrtFreeAcquisitionRecord(b.meta());
        b.reportOrNewer(META_E_INVLD_ELM_N);
    }
}

// ---- user descriptive metadata ----

void openMeta(NrtMetaBuilder& b, std::int32_t id, const AttributeList& atts, void* parent, void** record) {
    // The parent is the list itself, not a record that contains one.
    auto* list = static_cast<MetaLL*>(parent);
    if (!list) return;
    if (b.counter(id) >= kNrtMetaMax) {
        b.warn(META_E_EQUIP_LMT_DATA);
        return;
    }
    UserMeta* m = nullptr;
    if (nrtAllocMeta(list, metaLLGetSize(list), &m) != META_OK) {
        nrtelem::outOfMemory(b);
        return;
    }
    *m = UserMeta{};
    requiredTexts(b, id, atts, {"name", "content"}, 2, [&](int which, std::int32_t* max) {
        *max = which == 0 ? room(m->name) : room(m->content);
        return which == 0 ? m->name : m->content;
    });
    if (!b.stopped()) *record = m;
}

void closeMeta(NrtMetaBuilder& b, std::int32_t id, void*) {
    MetaLL* list = b.meta()->userDescriptiveMetadata;
    if (b.invalid(id) && list) metaLLDelete(list, metaLLGetSize(list) - 1, xmlMemFree);
}

void closeUserMeta(NrtMetaBuilder& b, std::int32_t id, void*) {
    MetaLL* list = b.meta()->userDescriptiveMetadata;
    if (!list) return;
    // An empty list is freed and reported, also when it is empty because closeMeta deleted its
    // entries. A marked list is freed without a further report.
    if (metaLLGetSize(list) == 0) {
        nrtFreeUserDescMeta(b.meta());
        b.report(META_E_INVLD_ELM_N);
    } else if (b.invalid(id)) {
        nrtFreeUserDescMeta(b.meta());
    }
}

// The name Element appears under three parents with a different id each. That lets one handler
// serve all three, as openElement and closeElement pick the list by id.
constexpr NrtChildCase kDeviceChildren[] = {{"Element", NS_NRT, NRT_ID_DEVICE_ELEMENT}};
constexpr NrtChildCase kLensChildren[] = {{"Element", NS_NRT, NRT_ID_LENS_ELEMENT}};
constexpr NrtChildCase kCameraChildren[] = {{"Element", NS_NRT, NRT_ID_CAMERA_ELEMENT}};
constexpr NrtChildCase kExtCameraChildren[] = {{"CameraLayout", NS_EXTENSION, NRT_ID_CAMERA_LAYOUT},
                                               {"Lenz", NS_EXTENSION, NRT_ID_LENZ},
                                               {"CamDevice", NS_EXTENSION, NRT_ID_CAM_DEVICE}};
constexpr NrtChildCase kCamDeviceChildren[] = {{"CamElement", NS_EXTENSION, NRT_ID_CAM_ELEMENT}};
constexpr NrtChildCase kAcquisitionChildren[] = {{"Package", NS_NRT, NRT_ID_PACKAGE},
                                                 {"Group", NS_NRT, NRT_ID_GROUP}};
constexpr NrtChildCase kGroupChildren[] = {{"Item", NS_NRT, NRT_ID_ITEM}};
constexpr NrtChildCase kUserMetaChildren[] = {{"Meta", NS_NRT, NRT_ID_META}};

// The number after a child table is its length and has to be changed along with the table.
// Handlers without children have a null table and 0.
const NrtElementHandler kDevice{kDeviceChildren, 1, true, openEquipment, nullptr, closeEquipment};
const NrtElementHandler kLens{kLensChildren, 1, true, openEquipment, nullptr, closeEquipment};
const NrtElementHandler kCamera{kCameraChildren, 1, true, openEquipment, nullptr, closeEquipment};
const NrtElementHandler kElement{nullptr, 0, true, openElement, nullptr, closeElement};
const NrtElementHandler kExtCamera{kExtCameraChildren, 3, false, nullptr, nullptr, closeExtCamera};
const NrtElementHandler kCameraLayout{nullptr, 0, true, openCameraLayout, nullptr, nullptr};
const NrtElementHandler kLenz{nullptr, 0, true, openLenz, nullptr, nullptr};
const NrtElementHandler kCamDevice{kCamDeviceChildren, 1, false, openCamDevice, nullptr, nullptr};
const NrtElementHandler kCamElement{nullptr, 0, true, openCamElement, nullptr, closeCamElement};
const NrtElementHandler kGps{nullptr, 0, true, openGps, nullptr, nullptr};
const NrtElementHandler kAcquisition{kAcquisitionChildren, 2, false, nullptr, nullptr, closeAcquisition};
const NrtElementHandler kPackage{nullptr, 0, true, openPackage, nullptr, closePackage};
const NrtElementHandler kGroup{kGroupChildren, 1, true, openGroup, nullptr, closeGroup};
const NrtElementHandler kItem{nullptr, 0, true, openItem, nullptr, closeItem};
const NrtElementHandler kUserMeta{kUserMetaChildren, 1, false, nullptr, nullptr, closeUserMeta};
const NrtElementHandler kMeta{nullptr, 0, true, openMeta, nullptr, closeMeta};
}  // namespace

// Fills only the slots of these ids and leaves the others as they are. The table keeps pointers,
// which stay valid because the handlers have static storage.
void nrtAddEquipmentHandlers(NrtHandlerTable& t) {
    t.byId[NRT_ID_DEVICE] = &kDevice;
    t.byId[NRT_ID_LENS] = &kLens;
    t.byId[NRT_ID_CAMERA] = &kCamera;
    t.byId[NRT_ID_DEVICE_ELEMENT] = t.byId[NRT_ID_LENS_ELEMENT] = t.byId[NRT_ID_CAMERA_ELEMENT] = &kElement;
    t.byId[NRT_ID_EXT_CAMERA] = &kExtCamera;
    t.byId[NRT_ID_CAMERA_LAYOUT] = &kCameraLayout;
    t.byId[NRT_ID_LENZ] = &kLenz;
    t.byId[NRT_ID_CAM_DEVICE] = &kCamDevice;
    t.byId[NRT_ID_CAM_ELEMENT] = &kCamElement;
    t.byId[NRT_ID_GPS] = &kGps;
    t.byId[NRT_ID_ACQUISITION] = &kAcquisition;
    t.byId[NRT_ID_PACKAGE] = &kPackage;
    t.byId[NRT_ID_GROUP] = &kGroup;
    t.byId[NRT_ID_ITEM] = &kItem;
    t.byId[NRT_ID_USER_META] = &kUserMeta;
    t.byId[NRT_ID_META] = &kMeta;
}
