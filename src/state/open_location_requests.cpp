/*
 * Builds the name filter for an open dialog and passes each pick on to the attached host, failing
 * when there is none.
 */
#include "state/open_location_requests.h"

namespace qn {

QStringList OpenLocationRequests::nameFilters() const {
    QStringList names;
    QStringList globs;
    for (const QString& extension : m_extensions) {
        names << extension.toUpper();
        globs << QStringLiteral("*.") + extension;
    }
    if (globs.isEmpty()) {
        return {};
    }
    // The extensions pdf and txt give one filter, "PDF, TXT (*.pdf *.txt)".
    return {names.join(QStringLiteral(", ")) + QStringLiteral(" (") + globs.join(u' ') + u')'};
}

QCoro::Task<std::optional<QString>> OpenLocationRequests::pickOpenLocation(QString dialogTitle, QStringList extensions) {
    if (!hostAttached()) {
        throw OpenLocationUnavailable();
    }
    // Set before asking, so nameFilters() already fits the request when it goes out.
    m_extensions = extensions;
    co_return co_await ask(std::move(dialogTitle));
}

} // namespace qn
