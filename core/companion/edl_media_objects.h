#pragma once
// The media objects of an edit list's top-level group with their frame ranges, the fades
// checked against them, and the length of the edited result.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "core/companion/media_object.h"
#include "core/sidecar/edl.h"
#include "core/sidecar/media_profile.h"
#include "truv/TimecodeCalculator.h"

namespace lumbra {

// "clipInfo", "editList", "takeInfo" or "unknown".
std::string edlKindName(XmlFileType kind);

class EdlMediaObjectCalculator {
public:
    EdlMediaObjectCalculator() = default;
    virtual ~EdlMediaObjectCalculator();

    // clipFolder: the folder of the clip's NRT file, with a final separator; paths of the list are
    // found below its parent. UMID references are found beside the media profile file.
    void calculate(XmlFileType kind, const std::string& clipFolder, const std::string& mediaProfilePath,
                   const Positioned<Edl::ParPrototype>& par, const MediaProfile* mediaProfile,
                   std::vector<CollectedMessage>& messages);

    // Frames of the edited result; empty when the list does not tell (a finding said why).
    std::optional<std::uint32_t> duration() const;

    XmlFileType kind() const { return m_kind; }
    const std::optional<smptetimecode::Type>& timecodeType() const { return m_timecodeType; }
    const std::vector<MediaObject>& videoObjects() const { return m_videoObjects; }
    const std::vector<MediaObject>& audioObjects() const { return m_audioObjects; }
    const std::vector<MediaObject>& metastreamObjects() const { return m_metastreamObjects; }
    const std::vector<MediaObject>& refObjects() const { return m_refObjects; }

private:
    struct Context;
    MediaObject build(const Context& context, std::shared_ptr<Edl::MediaProtoAttrs> prototype,
                      std::streampos position, const std::string& element);
    void checkAnimate(const Context& context, const MediaObject& object, const std::string& element,
                      const Positioned<Edl::AnimateType>& animate);
    // what: the text that names the value in a finding.
    std::uint32_t frames(const Context& context, const Edl::Timing& timing, const std::string& what,
                         std::streampos position);
    std::string timecodeText(std::uint32_t frames) const;

    XmlFileType m_kind = XmlFileType::None;
    std::optional<smptetimecode::Type> m_timecodeType;
    std::unique_ptr<truv::TimecodeCalculator> m_timecodeCalculator;
    std::vector<MediaObject> m_videoObjects;
    std::vector<MediaObject> m_audioObjects;
    std::vector<MediaObject> m_metastreamObjects;
    std::vector<MediaObject> m_refObjects;
};

}  // namespace lumbra
