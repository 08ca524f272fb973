#include "core/utils/content_type_detector.h"

#include "core/constants/app_constants.h"

#include <QRegularExpression>
#include <QUrl>

#include <initializer_list>

namespace qn {

namespace {

// The domain itself or any subdomain of it; "notyoutube.com" is neither.
bool isDomainOrSubdomain(const QString& host, const QString& domain) {
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool matchesAny(const QString& host, std::initializer_list<const char*> domains) {
    for (const char* d : domains) {
        if (isDomainOrSubdomain(host, QString::fromLatin1(d))) {
            return true;
        }
    }
    return false;
}

// "file:///podcast.mp3" has an authority, only an empty one; QUrl reports that as no authority at
// all, so the "//" after the scheme is looked for in the text itself.
bool hasAuthority(const QUrl& parsed, const QString& text) {
    if (!parsed.authority().isEmpty()) {
        return true;
    }
    static const QRegularExpression emptyAuthority(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.\\-]*:)?//"));
    return emptyAuthority.match(text).hasMatch();
}

} // namespace

QString ContentTypeDetector::detect(const std::optional<QString>& localMediaPath, const QString& sourceType,
                                    const std::optional<QString>& url) {
    if (AppConstants::isDocumentType(sourceType)) {
        return sourceType;
    }
    if (localMediaPath) {
        const QString lower = localMediaPath->toLower();
        for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".heic", ".heif"}) {
            if (lower.endsWith(QLatin1String(ext))) {
                return QStringLiteral("image");
            }
        }
    }
    if (!url || url->isEmpty()) {
        return QStringLiteral("text");
    }
    const QUrl parsed(*url, QUrl::TolerantMode);
    if (!parsed.isValid() || !hasAuthority(parsed, *url)) {
        return QStringLiteral("website");
    }
    const QString host = parsed.host().toLower();
    if (host == QLatin1String("youtu.be") || isDomainOrSubdomain(host, QStringLiteral("youtube.com"))) {
        return QStringLiteral("video_youtube");
    }
    if (matchesAny(host, {"tiktok.com"})) {
        return QStringLiteral("video_tiktok");
    }
    if (matchesAny(host, {"x.com", "twitter.com"})) {
        return QStringLiteral("social_x");
    }
    if (matchesAny(host, {"facebook.com", "fb.watch"})) {
        return QStringLiteral("social_facebook");
    }
    if (matchesAny(host, {"instagram.com"})) {
        return QStringLiteral("social_instagram");
    }
    const QString lowerUrl = url->toLower();
    if (lowerUrl.contains(QLatin1String("podcast")) || lowerUrl.contains(QLatin1String("anchor.fm")) ||
        lowerUrl.contains(QLatin1String("spotify.com/episode"))) {
        return QStringLiteral("podcast");
    }
    return QStringLiteral("website");
}

} // namespace qn
