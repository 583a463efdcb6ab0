/*
 * Runs operations on a disc volume and turns their result codes into log lines and exceptions. The
 * close functions hand a KobResult back to the caller, while most of the NorlWriter functions log
 * the call, run it, log the outcome and throw NorlWriterException on a non-zero code. The usual
 * path is runOperation, which builds a manager for the root, wraps it in a commit or contents Ops
 * object and reads the repair status once the operation has returned. CreateVolume takes another
 * path: it passes settings to static setters, so they belong to no single root, and
 * CreateVolumeEnd must follow to switch the create flag off.
 */
#include "writer/api/volume_functions.h"

#include <cstdio>

#include "platform/discfs/discfs.h"
#include "writer/base/NorlLogger.h"
#include "writer/base/NorlWriterException.h"
#include "writer/base/UtilFiles.h"
#include "writer/volume/obase.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_ops_commit.h"
#include "writer/volume/vol_ops_contents.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace VolumeManagerWrapper {

namespace {

// One manager for one operation, and the repair status it holds afterwards.
template <class Ops, typename Op>
KobResult runOperation(const std::wstring& root, Op op) {
    // The documents are read through the metadata library, which a library user may not have started.
    getMetaLibInitializer();
    // Declared before ops, so it is destroyed after it; ops works on this manager for the whole
    // call.
    VolumeManagerImpl manager(root);
    Ops ops(manager);
    // The operation has to finish before the repair status is read, and the status is copied out
    // before the manager goes out of scope.
    const std::uint32_t result = op(ops);
    return {result, static_cast<std::int32_t>(manager.repairStatus())};
}


// Lower case and without padding: 0x92000006 gives "92000006" and 5 gives "5". Eight digits and
// the terminator are the longest case.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The writer's bytes as the commit takes them; false for a view that cannot be one.
bool textOf(const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, std::string& text) {
    // No buffer counts as an empty document: text stays as the caller passed it, which is empty
    // for the callers here.
    if (!buffer) return true;
    const std::int64_t size = buffer->size();
    // Exactly 268435456 bytes still passes and one more is refused. A null pointer is accepted
    // only together with size 0.
    if (size < 0 || size > kMaxDocumentBytes || (size > 0 && !buffer->get())) return false;
    // Copied by length, so zero bytes inside the document are kept.
    text.assign(reinterpret_cast<const char*>(buffer->get()), static_cast<std::size_t>(size));
    return true;
}


// New edit lists and user metadata are told from rewrites by the target's write mode.
VolumeOps::WriterContent contentOf(const OBase& target) {
    // Gives the commit the write mode, naming mode and alias as well as the id; the commit helper
    // below passes the id alone.
    return {target.getTargetId(), target.getWriteMode(), static_cast<int>(target.getNamingMode()),
            target.getAliasName()};
}

// Shared path of the closers that need only the target's id. A refused document returns before a
// manager is built, with repair status 0. The lambda may hold references to content and text
// because runOperation calls it before returning.
template <typename Op>
KobResult commit(const std::wstring& root, const OBase& target, const std::shared_ptr<TRUVKOB::DataBuffer>& buffer,
                 Op op) {
    std::string text;
    if (!textOf(buffer, text)) return {kErrDocumentTooLarge, 0};
    const VolumeOps::WriterContent content{target.getTargetId()};
    return runOperation<VolumeOps::VolumeCommitOps>(root, [&](auto& ops) { return op(ops, content, text); });
}

}  // namespace

// As with the other closers, a failing code comes back in the KobResult and is not thrown here, so
// the caller has to look at it.
KobResult closeAliasFile(const std::wstring& root, const OBase& target,
                         const std::shared_ptr<TRUVKOB::DataBuffer>& buffer) {
    return commit(root, target, buffer, [](auto& ops, const auto& c, const std::string& t) {
        return ops.closeAliasFile(c, t);
    });
}

// The name and naming mode arguments are not used; the document is identified by the target's id.
KobResult closeClipNRTMetaFile(const std::wstring& root, const std::wstring&, const OBase& target,
                               const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE) {
    return commit(root, target, buffer, [](auto& ops, const auto& c, const std::string& t) {
        return ops.closeClipNRTMetaFile(c, t);
    });
}

KobResult closeDiscMetaFile(const std::wstring& root, const OBase& target,
                            const std::shared_ptr<TRUVKOB::DataBuffer>& buffer) {
    return commit(root, target, buffer, [](auto& ops, const auto& c, const std::string& t) {
        return ops.closeDiscMetaFile(c, t);
    });
}

// The naming mode that reaches the operation is the target's own, through contentOf, and not the
// argument. Only umidMode is passed on from the call.
KobResult closeEditlistFile(const std::wstring& root, const std::wstring&, const OBase& target,
                            const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE,
                            std::int32_t umidMode) {
    std::string text;
    if (!textOf(buffer, text)) return {kErrDocumentTooLarge, 0};
    const VolumeOps::WriterContent content = contentOf(target);
    return runOperation<VolumeOps::VolumeCommitOps>(
        root, [&](auto& ops) { return ops.closeEditlistFile(content, text, umidMode); });
}

KobResult closeEdlNRTMetaFile(const std::wstring& root, const std::wstring&, const OBase& target,
                              const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE) {
    return commit(root, target, buffer, [](auto& ops, const auto& c, const std::string& t) {
        return ops.closeEdlNRTMetaFile(c, t);
    });
}

KobResult closeUserMetaFile(const std::wstring& root, const std::wstring& name, const OBase& target,
                            const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE) {
    std::string text;
    if (!textOf(buffer, text)) return {kErrDocumentTooLarge, 0};
    // Needed before the name is chosen, since its id is the fallback: with id "C1", an empty name
    // becomes "C1" while the name "A" stays "A".
    const VolumeOps::WriterContent content = contentOf(target);
    // The caller's name is the clip's id, or its alias in naming mode 2.
    const std::wstring targetName = name.empty() ? content.targetId : name;
    return runOperation<VolumeOps::VolumeCommitOps>(
        root, [&](auto& ops) { return ops.closeUserMetaFile(targetName, content, text); });
}

std::wstring statusText(const KobResult& r) {
    // The longest text is 45 characters: 12 + 8 for the result, then 14 + 11 for a negative
    // ten-digit status.
    wchar_t text[64];
    std::swprintf(text, 64, L"kobresult=0x%08X repairStatus=%d", r.result, r.repairStatus);
    return text;
}

// FlushVolume failing with 0x92000006 reads "TRUVKOB::FlushVolume : KOB_RESULT=0x92000006". The
// code is not padded here, unlike in the log lines.
std::string resultMessage(const std::string& text, std::uint32_t result) {
    return text + " : KOB_RESULT=0x" + hex(result);
}

// The status is printed as unsigned hex, so -1 appears as ffffffff here but as -1 in the log line.
std::string statusMessage(const std::string& text, const KobResult& r) {
    return resultMessage(text, r.result) + " KOBREPAIR_STATUS=0x" + hex(static_cast<std::uint32_t>(r.repairStatus));
}

}  // namespace VolumeManagerWrapper

namespace NorlWriter {

using VolumeManagerWrapper::KobResult;
using VolumeManagerWrapper::runOperation;

namespace {

// The file name given in log lines and exceptions; it is a fixed text and does not follow the name
// of the source file.
const wchar_t kFile[] = L"VolumeManagerWrapper.cpp";

// A macro rather than a function, so that __LINE__ is the line of the place that logs.
#define WRAPPER_LOG(function, ...) NorlLogger::logWrite(2, 1, false, kFile, (function), __LINE__, __VA_ARGS__)

// The macro expands here, so the status lines all carry this function's line number; the function
// name is what tells the callers apart.
void logStatus(const wchar_t* function, const KobResult& r) {
    WRAPPER_LOG(function, L"TRUVKOB::VolumeManagerStatus=%ls\n", VolumeManagerWrapper::statusText(r).c_str());
}

// Does nothing for result 0. The line comes from the caller, so the exception points there, and
// the last argument is 0 because this form has no repair status to carry.
void raiseResult(const char* text, std::uint32_t result, const wchar_t* function, int line) {
    if (result != 0)
        throw NorlWriterException(VolumeManagerWrapper::resultMessage(text, result), result, kFile, function, line, 0);
}

// Only the result decides whether to throw: a non-zero repair status with result 0 passes without
// an exception, though logStatus has recorded it.
void raiseStatus(const char* text, const KobResult& r, const wchar_t* function, int line) {
    if (r.result != 0)
        throw NorlWriterException(VolumeManagerWrapper::statusMessage(text, r), r.result, kFile, function, line,
                                  r.repairStatus);
}

}  // namespace

void CheckQarinFile(const std::wstring& root, const _Volume_Param& param, std::string& text) {
    const wchar_t* fn = L"NorlWriter::CheckQarinFile";
    WRAPPER_LOG(fn, L"TRUVKOB::CheckQarinFile(\"%ls\")\n", root.c_str());
    std::uint32_t result;
    {
        // The check is a method of the manager itself, so runOperation is not used and its
        // preparation is repeated here. The block ends the manager before the result is logged and
        // perhaps thrown.
        getMetaLibInitializer();
        VolumeManagerImpl manager(root);
        result = manager.checkQarinFile(param, text);
    }
    WRAPPER_LOG(fn, L"result=0x%08X\n", result);
    raiseResult("TRUVKOB::CheckQarinFile", result, fn, __LINE__);
}

// Without repair, kErrCheck1 and kErrCheck2 are reported only through result and the log, while
// kErrIsolated and other non-zero codes throw. With repair, kErrCheck1 and kErrIsolated lead to
// the repair run. A caller passing a null result cannot tell the two check codes from success.
void CheckVolume(const std::wstring& root, bool repair, std::uint32_t* result) {
    const wchar_t* fn = L"NorlWriter::CheckVolume";
    WRAPPER_LOG(fn, L"TRUVKOB::CheckVolume(\"%ls\")\n", root.c_str());
    std::uint32_t code;
    {
        getMetaLibInitializer();
        VolumeManagerImpl manager(root);
        code = manager.checkVolume();
    }
    WRAPPER_LOG(fn, L"result=0x%08X\n", code);
    // Stored before anything below can throw, so the caller has the code even when an exception
    // follows.
    if (result) *result = code;
    // An isolated volume is reported by the check; a repair may clear it.
    const bool repairs =
        repair && (code == VolumeManagerImpl::kErrCheck1 || code == VolumeManagerImpl::kErrIsolated);
    // For example, kErrIsolated throws when repair is false but goes on to the repair when it is
    // true; kErrCheck2 does neither.
    if (code != 0 && code != VolumeManagerImpl::kErrCheck1 && code != VolumeManagerImpl::kErrCheck2 && !repairs)
        raiseResult("TRUVKOB::CheckVolume", code, fn, __LINE__);
    if (!repairs) {
        // A sound volume's books still follow its files: a kill between a change on disk and its
        // books leaves nothing the check would repair.
        ZymaCtrlVolume volume(root);
        // The order of the tests matters: the volume is opened for change only when a repair was
        // asked for and the check found nothing, and the books are reconciled only if that opening
        // returned 0. A failed opening is skipped without an exception, and volume stays alive
        // during the reconciling.
        if (repair && code == 0 && volume.openVolumeHandleForChange() == 0)
            discfs::reconcileBooks(AnnulusFileIO::volumeRootFor(AnnulusFileIO::nativePath(root)));
        // Also the way out for kErrCheck2, with or without repair; result keeps the code of the
        // check.
        return;
    }
    WRAPPER_LOG(fn, L"TRUVKOB::RepairVolume(\"%ls\")\n", root.c_str());
    KobResult r;
    {
        // A new manager for the repair; the one that ran the check is already gone. The metadata
        // library was started above.
        VolumeManagerImpl manager(root);
        r.result = manager.checkAndRepairVolume(false);
        r.repairStatus = static_cast<std::int32_t>(manager.repairStatus());
    }
    logStatus(fn, r);
    // Replaces the code of the check: kErrCheck1 followed by a repair that returns 0 leaves 0.
    if (result) *result = r.result;
    raiseStatus("TRUVKOB::RepairVolume", r, fn, __LINE__);
}

// The root is not used and no manager is built; the call only prepares settings for the creation
// that follows. Pair it with CreateVolumeEnd.
void CreateVolume(const std::wstring&, const _Volume_Param& volumeParam, const Media_Param_& mediaParam,
                  NORLCacheReader* reader) {
    const wchar_t* fn = L"NorlWriter::CreateVolume";
    WRAPPER_LOG(fn, L"TRUVKOB::CreateVolume()");
    ZymaCtrlVolume::setDriveType(mediaParam.DriveType);
    ZymaCtrlVolume::setMaxWriteRetryR(volumeParam.maxWriteRetryR);
    ZymaCtrlVolume::setFwVersion(mediaParam.FwVersion);
    // Both conditions are needed: a non-zero norl23Test with media 'S' or 'W' turns the mode on,
    // while any other character turns it off whatever the test flag says.
    ZymaCtrlVolume::setNorl23Mode(volumeParam.norl23Test != 0 &&
                                  (mediaParam.MediaCharacter == 'S' || mediaParam.MediaCharacter == 'W'));
    ZymaCtrlVolume::setCreateVolume(true);
    ZymaCtrlVolume::setTESKMode(volumeParam.teskMode != 0);
    ZymaCtrlVolume::setRefOP(volumeParam.refOP);
    ZymaCtrlVolume::setSECDeleteMode(volumeParam.secDeleteMode != 0);
    // A constant zero, as no step here yields a result code.
    WRAPPER_LOG(fn, L"result=0x%08X\n", 0u);
    Util::setCacheReader(reader);
}

// Resets only the create flag; the other settings and the cache reader are not touched here.
void CreateVolumeEnd() { ZymaCtrlVolume::setCreateVolume(false); }

namespace {

// Delete of one kind of contents: log, run, status line, status form.
template <typename Op>
void deleteContents(const wchar_t* fn, const wchar_t* entryLine, const char* text, const std::wstring& root,
                    const std::wstring& name, _NORL_NAMING_MODE mode, Op op) {
    // entryLine must hold two %ls and one %d in this order, because the arguments are fixed here
    // and the format comes from the caller.
    WRAPPER_LOG(fn, entryLine, root.c_str(), name.c_str(), static_cast<int>(mode));
    const KobResult r = runOperation<VolumeOps::VolumeContentsOps>(root, op);
    logStatus(fn, r);
    // Throws after the status line is written, so a failed delete is in the log too.
    raiseStatus(text, r, fn, __LINE__);
}

// Same steps as deleteContents, but entryLine needs three %ls, for the root, the old and the new
// name, before the %d.
template <typename Op>
void renameContents(const wchar_t* fn, const wchar_t* entryLine, const char* text, const std::wstring& root,
                    const std::wstring& oldName, const std::wstring& newName, _NORL_NAMING_MODE mode, Op op) {
    WRAPPER_LOG(fn, entryLine, root.c_str(), oldName.c_str(), newName.c_str(), static_cast<int>(mode));
    const KobResult r = runOperation<VolumeOps::VolumeContentsOps>(root, op);
    logStatus(fn, r);
    raiseStatus(text, r, fn, __LINE__);
}

}  // namespace

void DeleteClipFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE mode) {
    // The first text names the function in the log and the exception, the second is the log format
    // and the third begins the exception's message. The lambda is generic because runOperation
    // supplies the Ops object.
    deleteContents(L"NorlWriter::DeleteClipFile", L"TRUVKOB::DeleteClipFile(\"%ls\",\"%ls\",%d)\n",
                   "TRUVKOB::DeleteClipFile", root, name, mode,
                   [&](auto& ops) { return ops.deleteClipFile(name, mode); });
}

void DeleteComponentFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE mode) {
    deleteContents(L"NorlWriter::DeleteComponentFile", L"TRUVKOB::DeleteComponentFile(\"%ls\",\"%ls\",%d)\n",
                   "TRUVKOB::DeleteComponentFile", root, name, mode,
                   [&](auto& ops) { return ops.deleteComponentFile(name, mode); });
}

void DeleteEdlFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE mode) {
    deleteContents(L"NorlWriter::DeleteEdlFile", L"TRUVKOB::DeleteEdlFile(\"%ls\",\"%ls\",%d)\n",
                   "TRUVKOB::DeleteEdlFile", root, name, mode,
                   [&](auto& ops) { return ops.deleteEdlFile(name, mode); });
}

void DeleteUserMetaFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE mode) {
    deleteContents(L"NorlWriter::DeleteUserMetaFile", L"TRUVKOB::DeleteUserMetaFile(\"%ls\",\"%ls\",%d)\n",
                   "TRUVKOB::DeleteUserMetaFile", root, name, mode,
                   [&](auto& ops) { return ops.deleteUserMetaFile(name, mode); });
}

// Reports the result code alone; the repair status in r is neither logged nor put in the
// exception.
void FlushVolume(const std::wstring& root) {
    const wchar_t* fn = L"NorlWriter::FlushVolume";
    WRAPPER_LOG(fn, L"TRUVKOB::FlushVolume(\"%ls\")\n", root.c_str());
    const KobResult r =
        runOperation<VolumeOps::VolumeCommitOps>(root, [](auto& ops) { return ops.flushVolumeImpl(); });
    WRAPPER_LOG(fn, L"result=0x%08X\n", r.result);
    raiseResult("TRUVKOB::FlushVolume", r.result, fn, __LINE__);
}

// Like FlushVolume, logs and raises the result without the repair status, whereas
// LockComponentFile reports both.
void LockClipFile(const std::wstring& root, const std::wstring& name, bool lock, _NORL_NAMING_MODE mode) {
    const wchar_t* fn = L"NorlWriter::LockClipFile";
    WRAPPER_LOG(fn, L"TRUVKOB::LockClipFile(\"%ls\",\"%ls\",%d,%d)\n", root.c_str(), name.c_str(),
                static_cast<int>(lock), static_cast<int>(mode));
    const KobResult r = runOperation<VolumeOps::VolumeContentsOps>(
        root, [&](auto& ops) { return ops.lockClipFile(name, lock, mode); });
    WRAPPER_LOG(fn, L"KOB_RESULT=0x%08X\n", r.result);
    raiseResult("TRUVKOB::LockClipFile", r.result, fn, __LINE__);
}

void LockComponentFile(const std::wstring& root, const std::wstring& name, bool lock, _NORL_NAMING_MODE mode) {
    const wchar_t* fn = L"NorlWriter::LockComponentFile";
    // The mode is not part of this log line, though it is passed to the operation below; lock is
    // logged as 1 or 0.
    WRAPPER_LOG(fn, L"TRUVKOB::LockComponentFile(\"%ls\",\"%ls\",%d)\n", root.c_str(), name.c_str(),
                static_cast<int>(lock));
    const KobResult r = runOperation<VolumeOps::VolumeContentsOps>(
        root, [&](auto& ops) { return ops.lockComponentFile(name, lock, mode); });
    logStatus(fn, r);
    raiseStatus("TRUVKOB::LockComponentFile", r, fn, __LINE__);
}

void RenameClipFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                    _NORL_NAMING_MODE mode) {
    renameContents(L"NorlWriter::RenameClipFile", L"TRUVKOB::RenameClipFile(\"%ls\",\"%ls\",\"%ls\",%d)\n",
                   "TRUVKOB::RenameClipFile", root, oldName, newName, mode,
                   [&](auto& ops) { return ops.renameClipFile(oldName, newName, mode); });
}

void RenameComponentFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                         _NORL_NAMING_MODE mode) {
    renameContents(L"NorlWriter::RenameComponentFile", L"TRUVKOB::RenameComponentFile(\"%ls\",\"%ls\",\"%ls\",%d)\n",
                   "TRUVKOB::RenameComponentFile", root, oldName, newName, mode,
                   [&](auto& ops) { return ops.renameComponentFile(oldName, newName, mode); });
}

void RenameEdlFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                   _NORL_NAMING_MODE mode) {
    renameContents(L"NorlWriter::RenameEdlFile", L"TRUVKOB::RenameEdlFile(\"%ls\",\"%ls\",\"%ls\",%d)\n",
                   "TRUVKOB::RenameEdlFile", root, oldName, newName, mode,
                   [&](auto& ops) { return ops.renameEdlFile(oldName, newName, mode); });
}

// Runs on the commit operations, unlike the deletes, locks and renames, which use the contents
// operations.
void SetVolumeLabel(const std::wstring& root, const std::wstring& label) {
    const wchar_t* fn = L"NorlWriter::SetVolumeLabel";
    WRAPPER_LOG(fn, L"TRUVKOB::SetVolumeLabel(\"%ls\",\"%ls\")\n", root.c_str(), label.c_str());
    const KobResult r =
        runOperation<VolumeOps::VolumeCommitOps>(root, [&](auto& ops) { return ops.setVolumeLabel(label); });
    logStatus(fn, r);
    raiseStatus("TRUVKOB::SetVolumeLabel", r, fn, __LINE__);
}

int getRecordableFrame(const std::wstring& root) {
    const wchar_t* fn = L"NorlWriter::getRecordableFrame";
    int frame = 0;
    WRAPPER_LOG(fn, L"TRUVKOB::GetRecordableFrame(\"%ls\", %p)\n", root.c_str(), static_cast<void*>(&frame));
    std::uint32_t result;
    {
        getMetaLibInitializer();
        VolumeManagerImpl manager(root);
        // frame is filled through the pointer, so its value is used only after the result has been
        // tested.
        result = manager.getRecordableFrame(&frame);
    }
    if (result != 0) {
        WRAPPER_LOG(fn, L"result=0x%08X\n", result);
        // Throws here because the result is non-zero, so the lines below run only on success.
        raiseResult("TRUVKOB::GetRecordableFrame", result, fn, __LINE__);
    }
    WRAPPER_LOG(fn, L"result=0x%08X frame=%u\n", result, static_cast<unsigned>(frame));
    return frame;
}

// Reports bad input and a failed start of the XML platform as false. On those early returns norl23
// is left as it was, so read it only after true.
bool parseDiscmeta(const char* text, int size, const std::string& discId, bool& norl23) {
    // A negative size must stop here, as the cast to size_t below would turn it into a huge
    // length.
    if (!text || size <= 0) return false;
    try {
        // Has to succeed before the parse. The try block covers only this start, so an exception
        // thrown by the parse itself would reach the caller.
        ensureXmlPlatform();
    } catch (...) {
        return false;
    }
    return XMLImpl::parseDiscmeta(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(size), discId,
                                  norl23);
}

}  // namespace NorlWriter
