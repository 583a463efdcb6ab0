/*
 * Gives file writer tests a manager whose notices are only counted or listed in call order; all
 * three notices return the same settable answer, so changing one field makes every later notice
 * look refused or accepted.
 */
#pragma once
// A write manager that only records what its file writers tell it.

#include <string>
#include <vector>
#include "writer/recording/annulus_records.h"

namespace annulustest {

struct RecordingManager : AnnulusFileIO::WriteManagerBase {
    struct Error {
        std::uint32_t code;
        std::string source;
        std::int32_t line;
    };
    int annulusNotices = 0;
    std::vector<std::int32_t> headerSlots, footerSlots;
    std::vector<Error> errors;
    std::uint32_t answer = 0;  // what every notice answers

    std::uint32_t notifyAnnulusComplete(AnnulusFileIO::AnnulusFileWriterImpl*) override {
        ++annulusNotices;
        return answer;
    }
    std::uint32_t notifyHeaderComplete(const AnnulusFileIO::HeaderData&, std::int32_t slot) override {
        headerSlots.push_back(slot);
        return answer;
    }
    std::uint32_t notifyFooterComplete(const AnnulusFileIO::FooterData&, std::int32_t slot) override {
        footerSlots.push_back(slot);
        return answer;
    }
    void setError(std::uint32_t code, const char* source, std::int32_t line) override {
        // A null source is stored as an empty text, because building a std::string from a null
        // pointer is undefined.
        errors.push_back({code, source ? source : "", line});
    }
};

}  // namespace annulustest
