/*
 * Lets a stream position be replaced for a while and passes error handler calls on with that
 * locator in place. While an override is active streampos() returns it, otherwise the base
 * locator's position, or none_ without a base. Scope ties an override to a block, and the nested
 * ErrorHandler hands its successor the overridable locator instead of the one it was given.
 */
#include "truv/TRUVOverridableLocator.h"

namespace truv {

const std::streampos& TRUVOverridableLocator::streampos() const {
    if (active_) return override_;
    return base_ ? base_->streampos() : none_;
}

void TRUVOverridableLocator::beginOverride(std::streampos position) {
    override_ = position;
    active_ = true;
}

// Overrides do not stack: this ends the override whichever beginOverride() call set it.
void TRUVOverridableLocator::endOverride() { active_ = false; }

TRUVOverridableLocator::Scope::Scope(TRUVOverridableLocator* locator, std::streampos position)
    : locator_(locator) {
    // A null locator makes the whole scope do nothing.
    if (locator_) locator_->beginOverride(position);
}

TRUVOverridableLocator::Scope::~Scope() {
    if (locator_) locator_->endOverride();
}

// The truv:: prefix is needed because the plain name means this nested class here.
TRUVOverridableLocator::ErrorHandler::ErrorHandler(std::shared_ptr<truv::ErrorHandler> next,
                                                   std::shared_ptr<TRUVOverridableLocator> locator)
    : next_(std::move(next)), locator_(std::move(locator)) {}

void TRUVOverridableLocator::ErrorHandler::setLocator(const Locator& locator) {
    if (!locator_) {
        if (next_) next_->setLocator(locator);
        return;
    }
    // Keeps the locator from being handed itself as its own source.
    if (&locator != locator_.get()) locator_->setLocator(&locator);
    if (next_) next_->setLocator(*locator_);
}

void TRUVOverridableLocator::ErrorHandler::startStream() {
    if (next_) next_->startStream();
}
void TRUVOverridableLocator::ErrorHandler::endStream() {
    if (next_) next_->endStream();
}
void TRUVOverridableLocator::ErrorHandler::warning(const util::uuid& id, const std::string& text) {
    if (next_) next_->warning(id, text);
}
void TRUVOverridableLocator::ErrorHandler::error(const util::uuid& id, const std::string& text) {
    if (next_) next_->error(id, text);
}
void TRUVOverridableLocator::ErrorHandler::fatalError(const util::uuid& id, const std::string& text) {
    if (next_) next_->fatalError(id, text);
}
void TRUVOverridableLocator::ErrorHandler::finding(const util::uuid& id, int level, const std::string& text,
                                                   FindingKind kind) {
    if (next_) next_->finding(id, level, text, kind);
}

}  // namespace truv
