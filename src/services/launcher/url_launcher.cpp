/*
 * Decides which addresses and files may be handed to the desktop, and hands them over. Both open
 * methods first ask a static check and return false on a refusal, without calling the desktop.
 */
#include "services/launcher/url_launcher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace qn {

bool DesktopUrlLauncher::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

std::optional<QString> DesktopUrlLauncher::openableLocalFile(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo given(path);
    // A relative path would depend on the working directory of the process.
    if (!given.isAbsolute()) {
        return std::nullopt;
    }
    // Resolves links and "..", and is empty if the file does not exist. The tests below thus judge
    // the target: a link named notes.txt that leads to a program is refused.
    const QString resolved = given.canonicalFilePath();
    if (resolved.isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo file(resolved);
    if (!file.isFile() || file.isExecutable() || file.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    // What the desktop would run rather than show, whatever the file's permissions say.
    static const QSet<QString> runnable = {
        QStringLiteral("application/x-desktop"),          QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),   QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),      QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),       QStringLiteral("application/x-msi"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-appimage"),         QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-java-archive"),     QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"),                  QStringLiteral("text/x-python3"),
    };
    const QMimeDatabase types;
    // Asked by name and by content, because either can miss: a shell script saved as notes.txt
    // shows only in its content, an empty file named run.py only in its name.
    for (const QMimeType& type : {types.mimeTypeForFile(file, QMimeDatabase::MatchExtension),
                                  types.mimeTypeForFile(file, QMimeDatabase::MatchContent)}) {
        if (runnable.contains(type.name())) {
            return std::nullopt;
        }
        // Also refuses a type that is not listed itself but derives from a listed one.
        for (const QString& parent : type.allAncestors()) {
            if (runnable.contains(parent)) {
                return std::nullopt;
            }
        }
    }
    // The resolved path, not the given one, so the file opened is the one that was tested.
    return resolved;
}

QCoro::Task<bool> DesktopUrlLauncher::openLocalFile(QString path) {
    const std::optional<QString> file = openableLocalFile(path);
    if (!file) {
        co_return false;
    }
    // fromLocalFile keeps characters such as # and ? as part of the file name, where parsing the
    // path as an address would split it.
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(*file));
}

QCoro::Task<bool> DesktopUrlLauncher::openUrl(QUrl url) {
    if (!isWebAddress(url)) {
        co_return false;
    }
    co_return QDesktopServices::openUrl(url);
}

} // namespace qn
