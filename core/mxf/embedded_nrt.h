#pragma once
// The embedded NRT document after the read: parsed, classified, validated against its schema,
// then handed to the checks of the NRT against the clip.

#include <memory>
#include <string>
#include <libxml/tree.h>
#include "core/api/error_logger.h"
#include "core/mxf/nrt_mxf_data_handler.h"
#include "truv/ErrorHandler.h"

namespace lumbra {
class ClipCompanionCheck;
}

namespace velk {
namespace veridane {

// Where the clip companion check and the NRT validator join: they receive a schema-valid
// document. The default finds and reads the clip's companion files, then hands them on.
class EmbeddedNRTChecks {
public:
    virtual ~EmbeddedNRTChecks() = default;
    // handler may be null.
    virtual void validate(const std::string& documentName, const std::shared_ptr<xmlDoc>& document,
                          const std::string& mxfPath, const std::shared_ptr<lumbra::NonRealtimeMetaMXFData>& data,
                          truv::ErrorHandler* handler);
    // The comparisons of the NRT with itself and its companions.
    virtual void validateCompanions(const lumbra::ClipCompanionCheck& check, truv::ErrorHandler* handler);
};

extern const char* const kNRTSchemaName;

// text: the NRT XML in UTF-8. Schema findings go to the handler, the info texts and the
// unrecognised-schema error to the logger; either may be null.
void validateEmbeddedNRT(const std::string& text, const std::string& mxfPath,
                         const std::shared_ptr<lumbra::NonRealtimeMetaMXFData>& data, truv::ErrorHandler* handler,
                         ErrorLogger* logger, EmbeddedNRTChecks& checks);

// The path without its extension, then the suffix: "D:\clip\C0001.MXF" + "M01.XML" gives
// "D:\clip\C0001M01.XML". A dot before the last separator is not an extension.
std::string appendToStem(const std::string& path, const std::string& suffix);

}  // namespace veridane
}  // namespace velk
