#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// Opens web addresses in the user's browser.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the address could not be handed to a browser.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
    // Hands a local file to the application the desktop opens its kind with. False when it is not
    // an existing regular file, could start a program, or could not be handed over.
    virtual QCoro::Task<bool> openLocalFile(QString path) = 0;
};

// The desktop's browser. Only web addresses (http, https) are opened: anything else could start a
// local program, so it is refused.
class DesktopUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;
    // Only an existing regular file (a link is followed to one) that is neither executable nor a
    // desktop entry, a program, a library or a script: opening one of those would run it.
    QCoro::Task<bool> openLocalFile(QString path) override;

    static bool isWebAddress(const QUrl& url);
    // The file that openLocalFile would hand over (its resolved path), or absent.
    static std::optional<QString> openableLocalFile(const QString& path);
};

} // namespace qn
