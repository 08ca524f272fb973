/*
 * Holds the current request's extensions, which both build the dialog's filter and decide which
 * answered file is accepted.
 */
#include "state/files/open_location_requests.h"

#include <QFileInfo>

#include <algorithm>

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
    return {names.join(QStringLiteral(", ")) + QStringLiteral(" (") + globs.join(u' ') + u')'};
}

bool OpenLocationRequests::offers(const QString& path) const {
    if (m_extensions.isEmpty()) {
        return true;
    }
    // Only what follows the last dot counts: "a.tar.gz" matches "gz", not "tar.gz".
    const QString suffix = QFileInfo(path).suffix();
    return std::any_of(m_extensions.cbegin(), m_extensions.cend(),
                       [&](const QString& extension) { return extension.compare(suffix, Qt::CaseInsensitive) == 0; });
}

QCoro::Task<std::optional<QString>> OpenLocationRequests::pickOpenLocation(QString dialogTitle, QStringList extensions) {
    // Thrown inside a coroutine, this reaches the caller when the task is awaited.
    if (!hostAttached()) {
        throw OpenLocationUnavailable();
    }
    // Set before `ask` emits `requestChanged`, so that `nameFilters` already gives the new filter.
    m_extensions = extensions;
    co_return co_await ask(std::move(dialogTitle));
}

} // namespace qn
