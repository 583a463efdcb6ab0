#include "writer/hdrftr/mehf_info.h"

#include <mutex>
#include <new>
#include <sanitizer/asan_interface.h>

namespace {

// As many as a clip, its master metadata and a component writer hold at once.
constexpr std::size_t kSpareRecords = 4;

struct SpareRecords {
    std::mutex lock;
    void* records[kSpareRecords] = {};
    std::size_t count = 0;
};

SpareRecords& spares() {
    static SpareRecords* s = new SpareRecords;  // lives past every static record's destruction
    return *s;
}

}  // namespace

void* _MehfInfo::operator new(std::size_t size) {
    if (size == sizeof(_MehfInfo)) {
        SpareRecords& s = spares();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.count > 0) {
            void* record = s.records[--s.count];
            ASAN_UNPOISON_MEMORY_REGION(record, sizeof(_MehfInfo));
            return record;
        }
    }
    return ::operator new(size);
}

void _MehfInfo::operator delete(void* record) noexcept {
    if (!record) return;
    {
        SpareRecords& s = spares();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.count < kSpareRecords) {
            // A record used after its release is still caught where the build looks for it.
            ASAN_POISON_MEMORY_REGION(record, sizeof(_MehfInfo));
            s.records[s.count++] = record;
            return;
        }
    }
    ::operator delete(record);
}
