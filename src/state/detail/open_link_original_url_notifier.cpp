/*
 * Checks the claim first and compares after trimming, so a stale claim or an address differing
 * only in outer blanks emits nothing.
 */
#include "state/detail/open_link_original_url_notifier.h"

namespace qn {

void OpenLinkOriginalUrlNotifier::setUrl(int claim, const QString& url) {
    if (claim != m_claims) {
        return;
    }
    const QString trimmed = url.trimmed();
    const std::optional<QString> next = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    if (next == m_url) {
        return;
    }
    m_url = next;
    emit urlChanged();
}

} // namespace qn
