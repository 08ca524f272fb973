#include "services/launcher/url_launcher.h"

#include <QDesktopServices>

namespace qn {

bool DesktopUrlLauncher::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QCoro::Task<bool> DesktopUrlLauncher::openUrl(QUrl url) {
    if (!isWebAddress(url)) {
        co_return false;
    }
    co_return QDesktopServices::openUrl(url);
}

} // namespace qn
