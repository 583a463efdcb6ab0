/*
 * Records one component in three calls made in order: begin, put as often as needed, then end.
 * Each of them runs its steps inside guarded, which on an exception drops the writers, gives up
 * the working folder, has the volume repaired and then lets the exception go on to the caller.
 * begin checks the format and the limits and opens the stream, put feeds it, and end closes it,
 * writes the metadata files and renames the folder. The mark in m_writing is the shared state that
 * tells whether there is a working folder to repair.
 */
#include "writer/component/comp_driver.h"

#include <algorithm>

#include "platform/discfs/discfs.h"
#include "writer/base/UtilFiles.h"
#include "writer/disc/volume_common.h"
#include "writer/component/comp_framing.h"
#include "writer/volume/vol_repair.h"

namespace NorlWriter {

namespace {
// The macro picks up a local called function where it is used, so a method has to declare one
// before its first check.
#define DRIVER_FAIL(text, code) throw ComponentDriverException(text, code, function, __LINE__)
}  // namespace

ComponentDriver::ComponentDriver(ComponentTarget target, std::shared_ptr<ComponentVolume> volume)
    : m_target(std::move(target)), m_volume(std::move(volume)) {}

ComponentDriver::~ComponentDriver() {
    // After a successful end, or a failure that cleanUp has dealt with, the mark is gone and there
    // is nothing to repair here.
    if (!hasWorkingFolder()) return;
    dropWriters();
    leaveWorkingFolder();
    try {
        m_volume->checkAndRepair();
    } catch (...) {
        // A destructor must not throw; the next volume check repairs what is left.
    }
}

std::wstring ComponentDriver::workingFolderPath() const {
    return m_target.basePath() + makeWritingName(L"", m_target.componentId) + L"/";
}
std::wstring ComponentDriver::finalFolderPath() const { return m_target.basePath() + m_target.componentId + L"/"; }

void ComponentDriver::dropWriters() {
    // The stream was built on *m_manager, so it goes first.
    m_stream.reset();
    m_manager.reset();
}

// The mark has to be released before the check, since a check leaves a marked folder alone.
// Without a working folder the repair status in e stays as it was constructed.
void ComponentDriver::cleanUp(ComponentDriverException& e) {
    dropWriters();
    if (!hasWorkingFolder()) return;
    leaveWorkingFolder();
    e.setRepairStatus(m_volume->checkAndRepair());
}

// ComponentDriverException is itself a std::exception, so its handler has to come first or its
// code would be replaced by kDrvStdException. It is caught by reference and rethrown as the same
// object, so the repair status set by cleanUp reaches the caller.
template <class Step>
void ComponentDriver::guarded(const wchar_t* function, Step step) {
    try {
        step();
    } catch (ComponentDriverException& e) {
        cleanUp(e);
        throw;
    } catch (const std::exception& e) {
        ComponentDriverException wrapped(std::string("C++ exception:") + e.what(), kDrvStdException, function, __LINE__);
        cleanUp(wrapped);
        throw wrapped;
    } catch (...) {
        ComponentDriverException wrapped("unknown exception", kDrvUnknownException, function, __LINE__);
        cleanUp(wrapped);
        throw wrapped;
    }
}

void ComponentDriver::createWorkingFolder() {
    const wchar_t* function = L"ComponentDriver::begin";
    // Made and marked in one hold of the volume: a check between the two would take the
    // folder for an unfinished write and roll it back.
    const discfs::VolumeHold hold(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(workingFolderPath())));
    // On this failure m_writing is still null, so cleanUp starts no repair.
    if (!Util::createFolder(workingFolderPath())) DRIVER_FAIL("createFolder error", kDrvCreateFolder);
    m_writing = std::make_unique<discfs::WritingMark>(AnnulusFileIO::nativePath(workingFolderPath()));
    // Here the mark object exists even though it is not held, so hasWorkingFolder is true and
    // cleanUp has the new folder repaired.
    if (!m_writing->held()) DRIVER_FAIL("createFolder error", kDrvCreateFolder);
}

void ComponentDriver::leaveWorkingFolder() { m_writing.reset(); }

void ComponentDriver::begin(const ComponentMasterMetadata& meta) {
    guarded(L"ComponentDriver::begin", [&] { beginSteps(meta); });
}

void ComponentDriver::beginSteps(const ComponentMasterMetadata& meta) {
    const wchar_t* function = L"ComponentDriver::begin";
    m_info.meta = meta;
    const bool writeOnce = m_volume->isWriteOnce();
    // A write-once volume gets its folder only after the checks below, so a component they refuse
    // leaves no folder on it. On other volumes the folder comes first and cleanUp undoes it.
    if (!writeOnce) createWorkingFolder();
    const std::optional<bool> format = m_volume->formatCheck(meta.fps, meta.param.mixedRecordingMode != 0);
    // An empty result means the check itself failed; false means it ran and the format may not be
    // mixed in.
    if (!format) DRIVER_FAIL("ComponentTableInfo::formatCheck error", kDrvFormatCheck);
    if (!*format) DRIVER_FAIL("format can not intermingle", kDrvFormatMix);
    // Every recorded channel must be one of the sound tracks the header analysis found.
    const std::int32_t soundTracks = meta.work ? meta.work->common.audioChannels : 0;
    // With 2 channels and 1 sound track, track 1 is refused. Without meta.work the count is 0, so
    // a single channel is already too many.
    for (std::int32_t track = 0; track < meta.channels; ++track)
        if (track >= soundTracks) DRIVER_FAIL("NonAudio can not write", kDrvNonAudio);
    if (meta.param.umidMode == 2 && m_volume->isUmidUsed(meta.umid)) DRIVER_FAIL("UMID is already exist.", kDrvUmidUsed);
    const std::int64_t rate = componentCountingRate(meta.fps);
    // Code 8 has to be named here because componentCountingRate gives it 48, not 0.
    if (rate == 0 || meta.fps == 8) DRIVER_FAIL("unknown MasterMetadata::video.fps", kDrvUnknownFps);
    // The rate doubles as the least duration: code 6 gives 50, so 49 frames are refused and 50
    // pass.
    if (meta.duration < rate) DRIVER_FAIL("Duration too short", kDrvTooShort);
    const auto max = m_volume->maxRecordableFrames(meta.fps);
    if (!max) DRIVER_FAIL("CalcRecordableFrame::getMaxRecordableFrame error", kDrvMaxFrames);
    // Both values of the pair are upper bounds, so the smaller one decides.
    const std::int64_t limit = std::min(max->first, max->second);
    if (meta.duration > limit) DRIVER_FAIL("Disc Full(Over max recordable frame)", kDrvDiscFull);
    m_info.maxRecordableFrames = limit;
    const std::optional<std::wstring> lastClip = m_volume->lastClipId();
    if (!lastClip) DRIVER_FAIL("ClipTableInfo::getLastClipId error", kDrvLastClipId);
    m_manager = std::make_shared<AnnulusFileIO::ComponentWriteManager>();
    AnnulusFileIO::ComponentWriteParams params;
    params.folderPath = m_target.qarinPath() + L"CLPR/";
    params.basePath = m_target.basePath();
    params.componentId = m_target.componentId;
    params.lastClipId = *lastClip;
    if (const std::uint32_t rc = m_manager->setup(params))
        throw ComponentDriverException("ComponentWriteManager::create error", rc, function, __LINE__);
    if (m_manager->getRemainBytes() == 0)
        DRIVER_FAIL("Disc Full(remaining size is less than disc margin)", kDrvDiscFull);
    if (writeOnce) createWorkingFolder();
    // Set before create is called, so that a refused body leaves both writers for cleanUp to drop.
    m_stream = std::make_shared<ComponentStreamWriter>(*m_manager);
    m_info.componentId = m_target.componentId;
    // A refused body (too short, too long, no whole frame) must stop the component here.
    if (const std::uint32_t rc = m_stream->create(m_info))
        throw ComponentDriverException("ComponentStreamWriter::create error", rc, function, __LINE__);
}

void ComponentDriver::put(const std::uint8_t* data, std::uint32_t length) {
    guarded(L"ComponentDriver::put", [&] {
        const wchar_t* function = L"ComponentDriver::put";
        // Both pointers are null before begin, after end and after a failed call, so a put at
        // those times ends here.
        if (!m_manager || !m_stream) DRIVER_FAIL("ComponentStreamWriter::putBodyData() error", kCompStreamNotCreated);
        if (m_manager->getRemainBytes() == 0)
            DRIVER_FAIL("Disc Full(remaining size is less than disc margin)", kDrvDiscFull);
        if (const std::uint32_t rc = m_stream->putBodyData(data, length, 0))
            throw ComponentDriverException("ComponentStreamWriter::putBodyData() error", rc, function, __LINE__);
    });
}

void ComponentDriver::end() {
    guarded(L"ComponentDriver::end", [&] { endSteps(); });
}

// The order matters: the stream is closed and the writers are dropped before the folder moves, and
// the metadata goes in while the folder still has its working name. The final name therefore
// appears only on a folder that has all its files.
void ComponentDriver::endSteps() {
    const wchar_t* function = L"ComponentDriver::end";
    if (!m_stream) DRIVER_FAIL("ComponentStreamWriter::close() error", kCompStreamNotCreated);
    if (const std::uint32_t rc = m_stream->close())
        throw ComponentDriverException("ComponentStreamWriter::close() error", rc, function, __LINE__);
    dropWriters();
    // The documents and the folder's move are what other writers and checks of the volume read.
    const discfs::VolumeHold hold(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(finalFolderPath())));
    const ComponentStepResult files = m_volume->writeMetadataFiles(m_info);
    if (files.code != 0) throw ComponentDriverException(files.text, files.code, function, __LINE__);
    // Through the stand-in, which carries the files' books with the folder.
    if (discfs::renameFile(AnnulusFileIO::nativePath(workingFolderPath()), AnnulusFileIO::nativePath(finalFolderPath())) != 0)
        DRIVER_FAIL("::MoveFile error", kDrvMoveFile);
    // Released only after the rename has succeeded; until then a failure still finds the mark, and
    // cleanUp repairs the folder.
    leaveWorkingFolder();
}

}  // namespace NorlWriter
