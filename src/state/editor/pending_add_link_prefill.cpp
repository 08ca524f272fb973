/*
 * Reduces a prefill to one string for comparison: the first source that is not blank after
 * trimming decides, and later ones are ignored.
 */
#include "state/editor/pending_add_link_prefill.h"

namespace qn {

QString PendingAddLinkPrefill::identityKey() const {
    const QString address = url.value_or(QString()).trimmed();
    if (!address.isEmpty()) {
        return QStringLiteral("url:") + address.toLower();
    }
    const QString path = mediaPath.value_or(QString()).trimmed();
    if (!path.isEmpty()) {
        // The path keeps its letter case, so paths differing only in case give different keys.
        return QStringLiteral("media:") + path;
    }
    const QString heading = title.value_or(QString()).trimmed();
    const QString body = description.value_or(QString()).trimmed();
    if (!heading.isEmpty() || !body.isEmpty()) {
        return QStringLiteral("text:") + heading + u'|' + body;
    }
    return QStringLiteral("manual:empty");
}

} // namespace qn
