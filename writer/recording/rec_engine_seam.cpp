/*
 * Makes the clip object and the recording engine for the intake, and turns engine failures into
 * recorded error points, result codes and exceptions. Both makers first take a copy of the current
 * fakes and call the matching fake if one is set. Otherwise an empty root decides for the clip
 * without a volume, and the engine comes from makeRecordingEngine. The fakes are the state the
 * calls share, read and replaced under one mutex.
 */
#include "writer/recording/rec_engine_seam.h"

#include <cstdio>
#include <mutex>

#include "writer/volume/contents_objects.h"
#include "writer/base/error_points.h"
#include "writer/recording/rec_engine_output.h"

namespace NorlWriter {

namespace {

// Built on first use, so a caller that runs during static initialisation still finds a constructed
// mutex.
std::mutex& seamLock() {
    static std::mutex m;
    return m;
}

// Without a volume nothing is written: the clip keeps the name it was given.
class NamedClip : public ClipObject {
public:
    NamedClip(std::wstring root, std::wstring name) : m_root(std::move(root)), m_name(std::move(name)) {}
    std::uint32_t good() const override { return 0; }
    std::wstring getTargetId() const override { return m_name; }
    std::wstring getRoot() const override { return m_root; }

private:
    std::wstring m_root;
    std::wstring m_name;
};

// On a volume the clip is named by the volume's naming rules.
class VolumeClip : public ClipObject {
public:
    VolumeClip(const std::wstring& root, const std::wstring& name, std::uint32_t namingMode)
        : m_clip(root, name, static_cast<_NORL_NAMING_MODE>(namingMode)) {}
    std::uint32_t good() const override { return m_clip.good(); }
    std::wstring getTargetId() const override { return m_clip.getTargetId(); }
    std::wstring getRoot() const override { return m_clip.getQarinRootPath(); }
    std::int32_t getNamingMode() const override { return static_cast<std::int32_t>(m_clip.getNamingMode()); }
    std::wstring getAliasName() const override { return m_clip.getAliasName(); }
    ZymaCtrlVolume* getZymaCtrlVolume() override { return &m_clip.getZymaCtrlVolume(); }
    void endWriting() override { m_clip.endWriting(); }

private:
    ORecordingClip m_clip;
};

}  // namespace

void engineFail(const std::string& step, std::uint32_t code, const util::uuid* point) {
    engineFail(step, code, point, RefusalDetail());
}

std::string engineFailureText(const std::string& step, std::uint32_t code) {
    // Eight hex digits are the most a 32-bit code needs, so the text fits. There is no padding:
    // code 5 ends in "result=0x5".
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return step + " : result=0x" + hex;
}

void engineFail(const std::string& step, std::uint32_t code, const util::uuid* point, const RefusalDetail& detail) {
    // Recording comes first because the throw leaves the function. A null point records nothing,
    // but the exception is still thrown.
    if (point) recordErrorPoint(*point, detail);
    throw TRUVDriver2Exception(engineFailureText(step, code), code);
}

// Unlike engineFail this does not throw: the caller gets the code back and the text through step.
std::uint32_t discFull(std::int64_t frames, std::int64_t recordable, std::string& step) {
    static const util::uuid point = errorpoint::A(21, 2);
    RefusalDetail d;
    d.kind = RefusalDetail::Kind::DiscFull;
    d.value = frames;
    d.value2 = recordable;
    recordErrorPoint(point, d);
    step = "Disc Full(Over max recordable frame)";
    return kEngineDiscFull;
}

// Hands out the bare reference, so callers must hold seamLock() while they use it.
EngineSeam::Fakes& EngineSeam::slot() {
    static Fakes s;
    return s;
}

void EngineSeam::setFakes(Fakes fakes) {
    std::lock_guard<std::mutex> lock(seamLock());
    slot() = std::move(fakes);
}

// Returns a copy so that the lock is released before a fake is called. A fake that came back here
// under the held, non-recursive mutex would deadlock.
EngineSeam::Fakes EngineSeam::fakes() {
    std::lock_guard<std::mutex> lock(seamLock());
    return slot();
}

bool EngineSeam::threadRefused() { return fakes().refuseThread; }

std::shared_ptr<ClipObject> createClipObject(const std::wstring& root, const std::wstring& name,
                                             std::uint32_t namingMode) {
    const EngineSeam::Fakes seam = EngineSeam::fakes();
    // The fake is asked before the root is looked at, so it receives empty roots too.
    if (seam.makeClip) return seam.makeClip(root, name, namingMode);
    if (root.empty()) return std::make_shared<NamedClip>(root, name);
    return std::make_shared<VolumeClip>(root, name, namingMode);
}

std::shared_ptr<TRUVDriver2> createTRUVDriver2(std::shared_ptr<TRUVSource2> source, std::shared_ptr<ClipObject> clip) {
    const EngineSeam::Fakes seam = EngineSeam::fakes();
    if (seam.makeEngine) return seam.makeEngine(std::move(source), std::move(clip));
    return makeRecordingEngine(std::move(source), std::move(clip));
}

}  // namespace NorlWriter
