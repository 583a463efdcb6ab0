#pragma once
// The UMIDs a recording writes: the material UMID of a new clip or edit list and the body UMID of
// every frame, over the recording engine's process-wide UMID generator.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "truv/types.h"

namespace NorlWriter {

// The recording engine's UMID generator, as the builder drives it.
class UmidGenerator {
public:
    virtual ~UmidGenerator() = default;
    virtual std::int32_t generateBasicUmid(std::int32_t fpsCode) = 0;
    // Copies the generated 32 bytes into target (size 32 or 64) and sets the length byte to 0x13.
    virtual void copyBasicUmid(std::uint8_t* target, std::size_t size) = 0;
    virtual void setUmidNode(const std::uint8_t node[12]) = 0;
    virtual void getUmidSequence(std::uint8_t out[4]) = 0;
    virtual void finalizeUmid(std::uint8_t out64[64], const std::uint8_t* source, std::int64_t framePosition,
                              std::int32_t fpsCode, std::int32_t mode) = 0;
};

// What the builder reads and writes of the clip's master metadata.
class UmidBuilderMaster {
public:
    virtual ~UmidBuilderMaster() = default;
    virtual std::int32_t fpsType() const = 0;  // 1..8
    virtual std::int32_t umidMode() const = 0;
    // The header/footer work record's basic UMID (32 bytes) and body-UMID sequence (4 bytes).
    virtual const std::uint8_t* workBasicUmid() const = 0;
    virtual std::uint8_t* workBodyUmidSequence() = 0;
};

// A new UMID of kind 1 (64 bytes) or 0 (32 bytes) with a fresh material number.
truv::UMID makeFreshUmid(std::uint32_t kind, std::uint8_t materialType);
// The header/footer engine's frame-rate code of a master-metadata frame rate (0 outside 1..8).
std::int32_t toMehfFps(std::int32_t fpsType);

class UmidBuilder {
public:
    // Light form: serves generateMaterialUmid only.
    explicit UmidBuilder(UmidGenerator& generator);
    UmidBuilder(UmidGenerator& generator, UmidBuilderMaster& master);

    std::int32_t setNode(const std::uint8_t node[12]);
    std::int32_t generateMaterialUmid(truv::UMID& target);
    // The extended body UMID of a frame; empty in the light form.
    const truv::UMID& makeBodyUmid(truv::UMID& source, std::int64_t framePosition);

private:
    UmidGenerator& m_generator;
    UmidBuilderMaster* m_master = nullptr;
    std::unique_ptr<truv::UMID> m_extended;
    std::unique_ptr<truv::UMID> m_basic;
    // The light form has no frame rate; the interlaced 59.94 code is what the engine's own
    // header analysis asks the generator for.
    std::int32_t m_fpsCode = 3;
    truv::UMID m_none;
};

}  // namespace NorlWriter
