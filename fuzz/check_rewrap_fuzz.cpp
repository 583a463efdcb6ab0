// The check's re-wrap without its validator chain: the format read (the AVC flag and the facts a
// refusal line names), the file's bytes through the writer tee into the library's clip writer,
// the close, and the lines the check makes of what the writer threw. fuzz_check_read has the
// rest of the check; together they are the whole check, each fast enough to fuzz.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include "core/api/MXFStatistics.h"
#include "core/api/VeridaneCallBack.h"
#include "core/api/norl_handler.h"
#include "core/api/stream_filters.h"
#include "core/api/writer_handoff.h"
#include "core/api/writer_refusal.h"
#include "fuzz/fuzz_support.h"
#include "testing/samples/quiet_callback.h"

namespace {

using namespace velk::veridane;
using NorlTee = basic_norl_stream_filter<NorlWriter::ClipWriter, NORLHandler, NorlWriterException>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuietCallback caller;
    const auto callBack = std::make_shared<VeridaneCallBack>();
    callBack->setCallback(&caller);
    const auto statistics = std::make_shared<MXFStatistics>();
    try {
        readFormatStatistics(statistics, fuzzsupport::streamOf(data, size));
    } catch (const std::exception&) {
    }
    if (!statistics->hasHeaderMetadata()) return 0;

    const CheckOptions options{7, 3, 0};
    const auto relay = std::make_shared<NORLHandler>(callBack, statistics, options);
    relay->setRefusalFacts([statistics] { return refusalFactsOf(*statistics); });
    try {
        WriterSession session(clipWriterFactory(), statistics->isAVC(), relay);
        boost::iostreams::filtering_istream stream;
        stream.push(NorlTee(session.writer(), relay), 0x10000);
        stream.push(boost::iostreams::array_source(reinterpret_cast<const char*>(data), size), 0x10000);
        // The validator skips what it does not read (most of the essence); the tee still gives
        // the writer every byte. The skip's length comes from the input's last byte.
        const std::streamoff skip = size ? std::streamoff{data[size - 1]} * 64 : 0;
        std::vector<char> buffer(0x4000);
        const NorlTee* tee = stream.component<NorlTee>(0);
        while (stream.good() && !tee->stopped()) {
            stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (skip && stream.good()) stream.seekg(skip, std::ios_base::cur);
        }
        // What the check's drain gives the writer after the validators end.
        stream.clear();
        while (stream.good() && !tee->stopped()) stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        closeWriter(session.writer().get(), callBack.get());
    } catch (const NorlWriterException& e) {
        relay->writerException(e, true);
    } catch (const std::exception&) {
    }
    relay->drainLog(true);
    return 0;
}
