#pragma once
// A locator that follows the reader's locator unless a validator points it elsewhere for a while
// (at an element's value start, at a set's end), and the error handler that reports through it.

#include <ios>
#include <memory>
#include <string>
#include "truv/ErrorHandler.h"

namespace truv {

class TRUVOverridableLocator : public Locator {
public:
    const std::streampos& streampos() const override;

    // The locator followed while no override is on (the reader's); null: position -1.
    void setLocator(const Locator* base) { base_ = base; }
    const Locator* baseLocator() const { return base_; }

    void beginOverride(std::streampos position);
    void endOverride();
    bool overriding() const { return active_; }

    // Switches an override on for one scope.
    class Scope {
    public:
        Scope(TRUVOverridableLocator* locator, std::streampos position);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TRUVOverridableLocator* locator_;
    };

    // Passes every report to the next handler, which sees this locator in place of the reader's.
    class ErrorHandler : public truv::ErrorHandler {
    public:
        ErrorHandler(std::shared_ptr<truv::ErrorHandler> next, std::shared_ptr<TRUVOverridableLocator> locator);
        void setLocator(const Locator& locator) override;
        void startStream() override;
        void endStream() override;
        void warning(const util::uuid& id, const std::string& text) override;
        void error(const util::uuid& id, const std::string& text) override;
        void fatalError(const util::uuid& id, const std::string& text) override;
        void finding(const util::uuid& id, int level, const std::string& text, FindingKind kind) override;

    private:
        std::shared_ptr<truv::ErrorHandler> next_;
        std::shared_ptr<TRUVOverridableLocator> locator_;
    };

private:
    const Locator* base_ = nullptr;
    bool active_ = false;
    std::streampos override_ = std::streampos(-1);
    std::streampos none_ = std::streampos(-1);
};

}  // namespace truv
