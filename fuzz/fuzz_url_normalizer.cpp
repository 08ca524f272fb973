// The URL normaliser sees every shared, pasted, imported and synced address.

#include "core/utils/content_hash_generator.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString url = QString::fromUtf8(qn::fuzz::bytes(data, size));
    try {
        const auto normalized = qn::ContentHashGenerator::normalizeUrlForHash(url);
        if (normalized) {
            (void)qn::ContentHashGenerator::normalizeUrlForHash(*normalized);
        }
    } catch (const qn::UrlFormatException&) {
    }
    return 0;
}
