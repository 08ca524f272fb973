#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace qn {

// Opens web addresses in the user's browser.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the address could not be handed to a browser.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};

// The desktop's browser. Only web addresses (http, https) are opened: anything else could start a
// local program, so it is refused.
class DesktopUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;

    static bool isWebAddress(const QUrl& url);
};

} // namespace qn
