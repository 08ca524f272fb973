#pragma once

namespace qn {

// Result of importing an export document. A local import for a guest fills only the first two.
struct LinksImportSummary {
    int imported = 0;
    int skipped = 0;
    int gotContent = 0;
    int aiProcessed = 0;
};

} // namespace qn
