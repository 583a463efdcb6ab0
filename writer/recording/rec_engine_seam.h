#pragma once
// What the clip intake needs of the recording engine and of the clip object, and the one place
// where both are made.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include "writer/base/refusal_detail.h"
#include "writer/metafiles/clip_param.h"
#include "truv/uuid.h"

class ZymaCtrlVolume;

namespace NorlWriter {

class TRUVSource2;

// A failure of the recording engine, carried to the caller's thread by the clip writer.
class TRUVDriver2Exception : public std::runtime_error {
public:
    TRUVDriver2Exception(const std::string& message, std::uint32_t result, std::int32_t repairStatus = 0,
                         std::wstring file = {}, std::wstring function = {}, std::int32_t line = 0)
        : std::runtime_error(message), m_result(result), m_repairStatus(repairStatus), m_file(std::move(file)),
          m_function(std::move(function)), m_line(line) {}
    std::uint32_t result() const { return m_result; }
    std::int32_t repairStatus() const { return m_repairStatus; }
    const std::wstring& file() const { return m_file; }
    const std::wstring& function() const { return m_function; }
    std::int32_t line() const { return m_line; }

private:
    std::uint32_t m_result;
    std::int32_t m_repairStatus;
    std::wstring m_file;
    std::wstring m_function;
    std::int32_t m_line;
};

inline constexpr std::uint32_t kEngineDiscFull = 0x89000007;

// The disc takes fewer frames (recordable) than the clip has (frames): the step's text and the
// code; its error point is recorded with what was counted.
std::uint32_t discFull(std::int64_t frames, std::int64_t recordable, std::string& step);

// The engine's own failures: the step's text with " : result=0x<code>" behind it, the code and the
// error point, recorded before it is thrown.
std::string engineFailureText(const std::string& step, std::uint32_t code);
[[noreturn]] void engineFail(const std::string& step, std::uint32_t code, const util::uuid* point = nullptr);
// The same, with what the refusing check read.
[[noreturn]] void engineFail(const std::string& step, std::uint32_t code, const util::uuid* point,
                             const RefusalDetail& detail);

// The engine is driven on the worker thread: one write per edit unit, one at the end.
class TRUVDriver2 {
public:
    virtual ~TRUVDriver2() = default;
    virtual void write() = 0;
    // Start frame of a regenerated timecode; dropFrame receives the flag the engine chose.
    virtual std::int64_t setupTimecode(std::int32_t fps, std::uint32_t dfMode, bool* dropFrame) = 0;
    virtual void kill() = 0;
    virtual std::int32_t checkRepair() = 0;
};

// The clip object the worker opens: its state and the target id that names the clip.
class ClipObject {
public:
    virtual ~ClipObject() = default;
    virtual std::uint32_t good() const = 0;
    virtual std::wstring getTargetId() const = 0;
    // The volume the clip is recorded on; empty: none, nothing reaches a disc.
    virtual std::wstring getRoot() const { return {}; }
    // In naming mode 2 the name the caller gave is the clip's alias.
    virtual std::int32_t getNamingMode() const { return 1; }
    virtual std::wstring getAliasName() const { return {}; }
    // The control of the clip's volume; null: none.
    virtual ZymaCtrlVolume* getZymaCtrlVolume() { return nullptr; }
    // The clip's writing folder is written no more (its repair may take it).
    virtual void endWriting() {}
};

std::shared_ptr<ClipObject> createClipObject(const std::wstring& root, const std::wstring& name,
                                             std::uint32_t namingMode);
std::shared_ptr<TRUVDriver2> createTRUVDriver2(std::shared_ptr<TRUVSource2> source, std::shared_ptr<ClipObject> clip);

// The clip object and engine the intake makes are the library's own unless a test put fakes in
// their place (through testing/writeraccess/engine_access.h; the library never does).
class EngineSeam {
public:
    // A test's refusal of the worker thread, as when the system has no thread left.
    static bool threadRefused();

private:
    friend struct EngineTestAccess;
    friend std::shared_ptr<ClipObject> createClipObject(const std::wstring&, const std::wstring&, std::uint32_t);
    friend std::shared_ptr<TRUVDriver2> createTRUVDriver2(std::shared_ptr<TRUVSource2>, std::shared_ptr<ClipObject>);
    struct Fakes {
        std::function<std::shared_ptr<ClipObject>(const std::wstring& root, const std::wstring& name,
                                                  std::uint32_t namingMode)>
            makeClip;
        std::function<std::shared_ptr<TRUVDriver2>(std::shared_ptr<TRUVSource2>, std::shared_ptr<ClipObject>)>
            makeEngine;
        bool refuseThread = false;
    };
    // Empty fakes restore the library's own makers.
    static void setFakes(Fakes fakes);
    static Fakes fakes();
    static Fakes& slot();
};

}  // namespace NorlWriter
