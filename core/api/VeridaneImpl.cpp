/*
 * Sets a checker up with its relay and statistics, clears what one check leaves behind, and gives
 * callers C functions to create and destroy it.
 */
#include "core/api/VeridaneImpl.h"

#include "core/api/FormatRules.h"
#include "core/api/MXFStatistics.h"
#include "core/api/catalogue.h"
#include "core/api/validator_handler.h"

namespace velk {
namespace veridane {

VeridaneImpl::VeridaneImpl()
    : m_callBack(std::make_shared<VeridaneCallBack>()), m_statistics(std::make_shared<MXFStatistics>()) {}

VeridaneImpl::~VeridaneImpl() = default;

void VeridaneImpl::setCallback(CheckCallback* callback) { m_callBack->setCallback(callback); }

void VeridaneImpl::setLanguage(const char* code) {
    // A null code becomes an empty string, which selects Japanese. The choice applies to the whole
    // process, not to this checker alone.
    veridane::setLanguage(languageIndex(code ? std::string(code) : std::string()));
}

// A checker may serve several checks: nothing of an earlier file may colour the next one.
void VeridaneImpl::resetCheckState() {
    m_callBack->clearFindings();
    m_systemClass.reset();
    m_resolutionClass.reset();
    m_statistics->resetForCheck();
    // Assigning a fresh state also restores the defaults that are not zero, such as packageIndex
    // -1 and lengthForm 0x83.
    m_streamChecks = StreamCheckState{};
}

void VeridaneImpl::checkIndexStartPositions() {
    FormatRules(*m_callBack, m_options, *m_statistics)
        .checkIndexStartPositions(m_streamChecks.distinctIndexSegments, m_streamChecks.cbeIndex);
}

}  // namespace veridane
}  // namespace velk

extern "C" {

velk::veridane::Veridane* createVelkVeridane() { return new velk::veridane::VeridaneImpl(); }

void destroyVelkVeridane(velk::veridane::Veridane* checker) { delete checker; }
}
