#pragma once

#include <QHash>

#include <cstddef>
#include <functional>

namespace qn {

// Result of importing an export document. A local import for a guest fills only the first two, and
// says why it skipped what it skipped; the server's import gives no reasons.
struct LinksImportSummary {
    int imported = 0;
    int skipped = 0;
    int gotContent = 0;
    int aiProcessed = 0;
    // Of the skipped: entries already saved (or repeated in the document), and records whose address
    // is no web address the application may open.
    int skippedAlreadySaved = 0;
    int skippedNotWebAddress = 0;

    bool operator==(const LinksImportSummary& other) const = default;
};

inline size_t qHash(const LinksImportSummary& summary, size_t seed = 0) {
    return qHashMulti(seed, summary.imported, summary.skipped, summary.gotContent, summary.aiProcessed,
                      summary.skippedAlreadySaved, summary.skippedNotWebAddress);
}

} // namespace qn

template <>
struct std::hash<qn::LinksImportSummary> {
    size_t operator()(const qn::LinksImportSummary& summary) const noexcept { return qHash(summary); }
};
