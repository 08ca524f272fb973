#include "core/utils/link_title.h"

#include "core/utils/web_url_policy.h"

#include <QUrl>

namespace qn {

QString linkTitleOrFallback(const std::optional<QString>& title, const QString& url) {
    if (title) {
        const QString trimmed = title->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    const QString address = url.trimmed();
    const QUrl parsed(address, QUrl::StrictMode);
    if (!address.isEmpty() && parsed.isValid() && !parsed.host().isEmpty()) {
        // As it is shown: a host that reads as another stands in its ASCII form.
        return webUrlDisplayHost(parsed);
    }
    return QStringLiteral("Untitled");
}

} // namespace qn
