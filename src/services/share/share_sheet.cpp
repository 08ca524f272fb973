/*
 * Supplies the share sheet that reports itself unavailable without reading its arguments, and the
 * default folder text with native separators.
 */
#include "services/share/share_sheet.h"

#include <QDir>
#include <QFileInfo>

namespace qn {

QCoro::Task<ShareSheetOutcome> UnavailableShareSheet::share(std::optional<QString>, QList<ShareSheetFile>) {
    co_return ShareSheetOutcome::unavailable;
}

QString SaveFileDialog::shownFolder(const QString& filePath) const {
    return QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
}

} // namespace qn
