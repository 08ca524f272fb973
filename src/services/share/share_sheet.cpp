#include "services/share/share_sheet.h"

namespace qn {

QCoro::Task<ShareSheetOutcome> UnavailableShareSheet::share(std::optional<QString>, QList<ShareSheetFile>) {
    co_return ShareSheetOutcome::unavailable;
}

} // namespace qn
