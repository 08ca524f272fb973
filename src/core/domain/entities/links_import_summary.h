#pragma once

#include <QHash>

#include <cstddef>
#include <functional>

namespace qn {

// Result of importing an export document. A local import for a guest fills only the first two.
struct LinksImportSummary {
    int imported = 0;
    int skipped = 0;
    int gotContent = 0;
    int aiProcessed = 0;

    bool operator==(const LinksImportSummary& other) const = default;
};

inline size_t qHash(const LinksImportSummary& summary, size_t seed = 0) {
    return qHashMulti(seed, summary.imported, summary.skipped, summary.gotContent, summary.aiProcessed);
}

} // namespace qn

template <>
struct std::hash<qn::LinksImportSummary> {
    size_t operator()(const qn::LinksImportSummary& summary) const noexcept { return qHash(summary); }
};
