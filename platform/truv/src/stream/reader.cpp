/*
 * Connects the public full reader and partial reader to the engine that walks the stream. Both
 * gather their handlers in one Handlers value, bracket a read with startStream and endStream on
 * the error handler, and share a locator between engine and handler so that findings carry a
 * place. The full reader makes one pass from the stream's current position and reports a missing
 * header as a fatal error. The partial reader measures the stream and seeks for every call, and
 * its partition reads turn fatal findings into exceptions. Its header read also stores the run-in
 * length that later partition reads use, so it belongs first when a file has a run-in.
 */
#include <stdexcept>
#include "platform/truv/src/stream/engine.h"
#include "truv/TRUVReader.h"
#include "truv/kit_message_ids.h"

namespace truv {

namespace {

// A stream that cannot tell its position, such as a pipe, counts from 0. Only failbit is cleared
// then, so that reading can go on; badbit and eofbit stay as they were.
std::int64_t startPosition(std::istream& in) {
    const std::streampos p = in.tellg();
    if (p == std::streampos(-1)) {
        in.clear(in.rdstate() & ~std::ios_base::failbit);
        return 0;
    }
    return static_cast<std::int64_t>(static_cast<std::streamoff>(p));
}

// setLocator and startStream on the error handler for one read, endStream when it ends.
class StreamScope {
public:
    // The locator goes in before startStream, so the handler has it from the first event on. A
    // null handler is allowed and turns the whole scope into a no-op.
    StreamScope(ErrorHandler* handler, const Locator& locator) : handler_(handler) {
        if (handler_) {
            handler_->setLocator(locator);
            handler_->startStream();
        }
    }
    void end() {
        if (handler_) handler_->endStream();
        // Dropping the handler makes a second end() send nothing.
        handler_ = nullptr;
    }

private:
    ErrorHandler* handler_;
};

class Reader : public TRUVReader {
public:
    Reader(std::shared_ptr<std::istream> stream, TRUVValidationMode::Enum mode) : stream_(std::move(stream)), mode_(mode) {}

    void setMetadataFactory(std::shared_ptr<MXFMetadataFactory> f) override { h_.factory = std::move(f); }
    void setDarkNRTMetadataKey(const KLVKey& key) override {
        h_.darkKey = key;
        // The flag tells a key the caller has set from the default one.
        h_.hasDarkKey = true;
    }
    void setStructureHandler(std::shared_ptr<MXFStructureHandler> x) override { h_.structure = std::move(x); }
    void setMetadataHandler(std::shared_ptr<TRUVMetadataHandler> x) override { h_.metadata = std::move(x); }
    void setIndexHandler(std::shared_ptr<MXFIndexHandler> x) override { h_.index = std::move(x); }
    void setGCStructureHandler(std::shared_ptr<MXFGCStructureHandler> x) override { h_.gcStructure = std::move(x); }
    void setSDTICPSystemHandler(std::shared_ptr<MXFSDTICPSystemHandler> x) override { h_.system = std::move(x); }
    void setProxySystemHandler(std::shared_ptr<MXFLMProxySystemHandler> x) override { h_.proxy = std::move(x); }
    void setGCEssenceHandler(std::shared_ptr<MXFGCEssenceHandler> x) override { h_.essence = std::move(x); }
    void setErrorHandler(std::shared_ptr<ErrorHandler> x) override { h_.error = std::move(x); }

    void read() override {
        if (!stream_) throw std::invalid_argument("no stream to read");
        StreamLocator locator;
        StreamScope scope(h_.error.get(), locator);
        // The -1 takes the place of the stream size, which the partial reader passes here; this
        // path never measures it and so does not need to seek to the end.
        Engine engine(*stream_, startPosition(*stream_), -1, h_, locator);
        const std::int64_t header = engine.findHeaderPartition();
        // Without a header partition the structure handler gets no call at all, not even
        // startStream; the error handler still gets its endStream.
        if (header < 0) {
            if (h_.error) h_.error->fatalError(E_MXF_RUN_IN, "no header partition pack in the first 65536 bytes");
            scope.end();
            return;
        }
        // Moved to the header before the first structure callback, so a finding raised there
        // points past the run-in.
        locator.set(header);
        if (h_.structure) {
            h_.structure->runIn(header);
            h_.structure->startStream();
        }
        engine.run(Engine::Scope::Stream, header);
        if (h_.structure) h_.structure->endStream();
        scope.end();
    }

private:
    std::shared_ptr<std::istream> stream_;
    TRUVValidationMode::Enum mode_;
    Handlers h_;
};

class PartialReader : public TRUVPartialReader {
public:
    explicit PartialReader(std::shared_ptr<std::istream> stream) : stream_(std::move(stream)) {}

    void setMetadataFactory(std::shared_ptr<MXFMetadataFactory> f) override {
        h_.factory = std::move(f);
        // Set even when the caller passes null, so that an explicit "no factory" is kept and not
        // replaced by the default one.
        factorySet_ = true;
    }
    void setStructureHandler(std::shared_ptr<MXFStructureHandler> x) override { h_.structure = std::move(x); }
    void setMetadataHandler(std::shared_ptr<TRUVMetadataHandler> x) override { h_.metadata = std::move(x); }
    void setIndexHandler(std::shared_ptr<MXFIndexHandler> x) override { h_.index = std::move(x); }
    void setErrorHandler(std::shared_ptr<ErrorHandler> x) override { h_.error = std::move(x); }

    void readHeaderPartition() override {
        // Rewinds as well as measures, so this call works whatever was read before it.
        const std::int64_t size = seek(0);
        StreamLocator locator;
        StreamScope scope(h_.error.get(), locator);
        Engine engine(*stream_, 0, size, handlers(), locator);
        const std::int64_t header = engine.findHeaderPartition();
        if (header < 0) throw std::runtime_error("not an MXF file: no header partition pack in the first 65536 bytes");
        // Kept for readPartitionAt, which hands it to the engine.
        runIn_ = header;
        locator.set(header);
        if (h_.structure) h_.structure->runIn(header);
        engine.run(Engine::Scope::HeaderContents, header);
        scope.end();
        // Comes after scope.end(), so the error handler gets its endStream before the exception
        // leaves.
        failOnFatal(engine);
    }

    bool readRandomIndexPack() override {
        const std::int64_t size = seek(0);
        if (size < 24) return false;
        // The pack's last four bytes hold its whole length, which leads back to its key. In a
        // stream of 1000 bytes a length of 45 puts the key at 955.
        seek(size - 4);
        unsigned char b[4] = {};
        stream_->read(reinterpret_cast<char*>(b), 4);
        if (stream_->gcount() != 4) return false;
        // The first byte is widened before the shift, as a value of 0x80 or more would not fit a
        // 32-bit int when moved up 24 bits.
        const std::int64_t length = (std::int64_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        // A length larger than the stream would make the next seek target negative. Such bytes
        // mean that there is no pack here, which is an answer of false and not an exception.
        if (length < 24 || length > size) return false;
        seek(size - length);
        StreamLocator locator;
        StreamScope scope(h_.error.get(), locator);
        Engine engine(*stream_, size - length, size, handlers(), locator);
        const bool found = engine.readRandomIndexPack();
        scope.end();
        return found;
    }

    void readPartitionAt(std::int64_t offset) override {
        const std::int64_t size = seek(0);
        // The offset counts from the start of the stream, run-in included, so callers add the
        // run-in to offsets taken from a random index pack.
        if (offset < 0 || offset >= size)
            throw std::runtime_error("partition offset " + std::to_string(offset) + " lies outside the file");
        seek(offset);
        StreamLocator locator;
        StreamScope scope(h_.error.get(), locator);
        Engine engine(*stream_, offset, size, handlers(), locator);
        locator.set(offset);
        // This exception is for a place where no partition pack was found. If one was seen and the
        // read failed later, failOnFatal reports the engine's own text.
        if (!engine.run(Engine::Scope::OnePartition, runIn_) && !engine.sawPartition())
            throw std::runtime_error("no partition pack at byte offset " + std::to_string(offset));
        scope.end();
        failOnFatal(engine);
    }

private:
    // The caller learns why the read ended early, also when it gave no error handler.
    static void failOnFatal(const Engine& engine) {
        if (engine.fatalText().empty()) return;
        // An end inside a KLV gets its own exception type, so a caller can tell a cut-off stream
        // from other faults.
        if (engine.endedInsideKlv()) throw StreamEndError(engine.fatalText());
        throw std::runtime_error(engine.fatalText());
    }

    // Seeks to an absolute offset and answers the stream's size.
    std::int64_t seek(std::int64_t offset) {
        if (!stream_) throw std::invalid_argument("no stream to read");
        // An earlier read may have left eofbit or failbit set, and seeking fails while failbit is
        // on.
        stream_->clear();
        stream_->seekg(0, std::ios_base::end);
        const std::streampos end = stream_->tellg();
        if (!*stream_ || end == std::streampos(-1)) throw std::runtime_error("cannot position the MXF stream");
        stream_->seekg(offset, std::ios_base::beg);
        return static_cast<std::int64_t>(static_cast<std::streamoff>(end));
    }

    const Handlers& handlers() {
        // The default factory is made on first need and only if the setter was never called; later
        // reads find it in h_ and use it again.
        if (!factorySet_ && !h_.factory) {
            h_.factory = createTRUVDefaultMetadataFactory();
            if (h_.factory) h_.factory->setErrorHandler(h_.error.get());
        }
        return h_;
    }

    std::shared_ptr<std::istream> stream_;
    Handlers h_;
    bool factorySet_ = false;
    // Stays 0 until readHeaderPartition has found a header.
    std::int64_t runIn_ = 0;
};

}  // namespace

// The reader shares ownership of the stream. A null stream is accepted here and refused with
// invalid_argument once a read starts.
std::shared_ptr<TRUVReader> createTRUVReader(std::shared_ptr<std::istream> stream, TRUVValidationMode::Enum mode) {
    return std::make_shared<Reader>(std::move(stream), mode);
}

std::shared_ptr<TRUVPartialReader> createTRUVPartialReader(std::shared_ptr<std::istream> stream) {
    return std::make_shared<PartialReader>(std::move(stream));
}

}  // namespace truv
