#pragma once
// The system's own kit error handler: keeps the current locator across stream nesting and the
// highest level reported; subclasses decide where a report goes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>
#include "truv/ErrorHandler.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

class ErrorLogger : public truv::ErrorHandler {
public:
    // Thrown after a fatal report has been made; it ends the kit's read.
    class FatalErrorException : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    enum Level : int { Info = 0, Warning = 1, Error = 2, Fatal = 3 };

    ~ErrorLogger() override = default;

    void setLocator(const truv::Locator& locator) override;
    void startStream() override;
    void endStream() override;
    void warning(const util::uuid& id, const std::string& text) override;
    void error(const util::uuid& id, const std::string& text) override;
    void fatalError(const util::uuid& id, const std::string& text) override;

    // Reported as any other finding (a fatal one throws); a logger that routes by kind overrides it.
    void finding(const util::uuid& id, int level, const std::string& text, truv::FindingKind kind) override;

    virtual void info(const std::string& text);
    virtual void report(const util::uuid& id, int level, const std::string& text);

    // For a run of like findings too long to report one by one: whether the next report of `id`
    // would still be sent as a line, and, once it would not, `count` more reports of it that are
    // only counted. This logger sends every line.
    virtual bool showsNextLine(const util::uuid& id) const;
    virtual void countLines(const util::uuid& id, int level, std::uint64_t count);

    // The current locator, or null when there is none.
    const truv::Locator* locator() const { return m_locator; }
    // -1 until something is reported.
    int highestLevel() const { return m_highestLevel; }

protected:
    void noteLevel(int level);

private:
    int m_highestLevel = -1;
    const truv::Locator* m_locator = nullptr;
    std::vector<const truv::Locator*> m_saved;
};

}  // namespace veridane
}  // namespace velk
