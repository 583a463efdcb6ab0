#pragma once
// A clip writer that stands in for the re-wrap: it hashes what it receives, writes log lines
// from a thread of its own and fails or shortens the clip when the script says so.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "writer/api/ClipWriter.h"

namespace fakewriter {

struct Script {
    // What the double does.
    std::optional<std::uint64_t> failAtByte;  // Write throws once this many bytes were accepted
    util::uuid failErrorPoint;
    std::int32_t failRepairStatus = 0;
    bool failOnCreate = false;
    bool failOnClose = false;
    NORL_TRUNCATE_STATUS closeStatus = NORL_TRUNCATE_NONE;
    // A log line written from another thread after every Nth write (0: none).
    int logEveryWrites = 0;

    // What the check did.
    std::mutex mutex;
    std::vector<std::string> calls;  // "create", "setLoggerCallBack", "Close"
    std::vector<_Clip_Param> params;
    std::uint64_t writes = 0;
    std::uint64_t bytes = 0;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of every accepted byte
    int logLines = 0;
};

std::uint64_t fnv1a(const void* data, std::size_t length, std::uint64_t hash = 14695981039346656037ull);

class FakeClipWriter : public NorlWriter::ClipWriter {
public:
    explicit FakeClipWriter(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    void Write(const void* data, std::uint32_t length, std::uint32_t* written) override;
    void Close(NORL_TRUNCATE_STATUS& status) override;
    std::int64_t GetFileSize() const override;

private:
    std::shared_ptr<Script> m_script;
};

// Makes the check create FakeClipWriters that follow the script.
void install(const std::shared_ptr<Script>& script);
void uninstall();

}  // namespace fakewriter
