/*
 * Funnels findings of every severity through the virtual report(), whose base form only raises the
 * highest level, and keeps a stack of locators for nested streams.
 */
#include "core/api/error_logger.h"

#include <algorithm>

namespace velk {
namespace veridane {

// Keeps only the address, so the locator must outlive its use here.
void ErrorLogger::setLocator(const truv::Locator& locator) { m_locator = &locator; }

void ErrorLogger::startStream() { m_saved.push_back(m_locator); }

// Expects setLocator before startStream: with A then B stacked, ending B's stream makes A current
// again; ending the last leaves null.
void ErrorLogger::endStream() {
    if (!m_saved.empty()) m_saved.pop_back();
    m_locator = m_saved.empty() ? nullptr : m_saved.back();
}

void ErrorLogger::warning(const util::uuid& id, const std::string& text) { report(id, Warning, text); }

void ErrorLogger::error(const util::uuid& id, const std::string& text) { report(id, Error, text); }

// Reports before throwing, so the level is already noted when the read unwinds.
void ErrorLogger::fatalError(const util::uuid& id, const std::string& text) {
    report(id, Fatal, text);
    throw FatalErrorException(text);
}

// An Info level is raised to a warning here.
void ErrorLogger::finding(const util::uuid& id, int level, const std::string& text, truv::FindingKind) {
    if (level <= Warning) warning(id, text);
    else if (level == Error) error(id, text);
    else fatalError(id, text);
}

void ErrorLogger::info(const std::string& text) { report(util::uuid(), Info, text); }

void ErrorLogger::report(const util::uuid&, int level, const std::string&) { noteLevel(level); }

bool ErrorLogger::showsNextLine(const util::uuid&) const { return true; }

void ErrorLogger::countLines(const util::uuid&, int level, std::uint64_t) { noteLevel(level); }

void ErrorLogger::noteLevel(int level) { m_highestLevel = std::max(m_highestLevel, level); }

}  // namespace veridane
}  // namespace velk
