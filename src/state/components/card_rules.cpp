/*
 * Computes what link cards and small shared views display from plain strings, numbers and dates,
 * keeping no mutable state between calls. The address helpers reduce a URL to a host or brand, and
 * the favicon, title and meta-line rules build on those answers. Tag layout works on estimated
 * widths: fitTagRow() and fitTagLines() take leading candidates in order and report the rest as
 * overflow. Where several rules could match, the order of the checks decides.
 */
#include "state/components/card_rules.h"

#include "core/constants/app_constants.h"
#include "core/utils/web_url_policy.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qn::card_rules {

namespace {

QString withoutWww(const QString& host) {
    return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
}

// The host of a leniently parsed address; empty when there is none.
QString hostOf(const QString& url) {
    if (url.isEmpty()) {
        return {};
    }
    const QUrl parsed(url, QUrl::TolerantMode);
    return parsed.isValid() ? webUrlDisplayHost(parsed) : QString();
}

// The match is case-sensitive and the fragments are lower case, so callers pass an already
// lower-cased text.
bool containsAny(const QString& lower, std::initializer_list<const char*> fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](const char* fragment) { return lower.contains(QLatin1String(fragment)); });
}

} // namespace

std::optional<QString> extractDomain(const QString& url) {
    const QString host = hostOf(url);
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return withoutWww(host);
}

bool isYouTubeUrl(const QString& url) { return containsAny(url.toLower(), {"youtube.com", "youtu.be"}); }
bool isTikTokUrl(const QString& url) { return containsAny(url.toLower(), {"tiktok.com", "vm.tiktok"}); }
bool isVideoUrl(const QString& url) { return url.toLower().contains(QLatin1String("vimeo.com")); }

std::optional<Brand> detectBrand(const QString& url) {
    if (url.isEmpty()) {
        return std::nullopt;
    }
    if (isYouTubeUrl(url)) {
        return Brand::youtube;
    }
    if (isTikTokUrl(url)) {
        return Brand::tiktok;
    }
    return std::nullopt;
}

bool isImageEntry(const QString& localMediaPath) {
    if (localMediaPath.isEmpty()) {
        return false;
    }
    const QString lower = localMediaPath.toLower();
    static const std::array<const char*, 8> kExtensions{".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".heic", ".heif"};
    return std::any_of(kExtensions.begin(), kExtensions.end(),
                       [&](const char* ext) { return lower.endsWith(QLatin1String(ext)); });
}

FaviconKind faviconKind(const QString& sourceType, const QString& localMediaPath, const QString& url) {
    if (AppConstants::isDocumentType(sourceType)) {
        return FaviconKind::document;
    }
    if (isImageEntry(localMediaPath)) {
        return FaviconKind::imageThumbnail;
    }
    // The brand test comes before the host test, since an ordinary brand address has a host too
    // and would otherwise end as siteIcon.
    if (detectBrand(url)) {
        return FaviconKind::brand;
    }
    if (extractDomain(url)) {
        return FaviconKind::siteIcon;
    }
    return FaviconKind::letter;
}

QString domainOrTitle(const QString& url, const QString& title) {
    if (url.isEmpty()) {
        return title;
    }
    const QString host = hostOf(url);
    return host.isEmpty() ? title : withoutWww(host);
}

QString initialLetter(const QString& url, const QString& title) {
    const QString host = withoutWww(hostOf(url));
    if (!host.isEmpty()) {
        return host.left(1).toUpper();
    }
    return title.isEmpty() ? QStringLiteral("?") : title.left(1).toUpper();
}

int hashColorIndex(const QString& text) {
    // Unsigned arithmetic wraps the way the two's-complement hash is defined; the sign is read
    // back afterwards.
    std::uint64_t h = 0;
    // For "ab" this gives 97 × 31 + 98 = 3105, hence index 5.
    for (const QChar c : text) {
        h = h * 31u + c.unicode();
    }
    auto signedHash = static_cast<std::int64_t>(h);
    // INT64_MIN has no positive counterpart and stays negative; its remainder is -8, which the
    // return line lifts to 2.
    if (signedHash < 0 && signedHash != INT64_MIN) {
        signedHash = -signedHash;
    }
    const std::int64_t remainder = signedHash % 10;
    return static_cast<int>(remainder < 0 ? remainder + 10 : remainder);
}

QColor hashColor(const QString& text) {
    // The index lies in 0 … 9, so the number of colours must stay in step with the modulus in
    // hashColorIndex().
    static const std::array<QRgb, 10> kPalette{0xFF5C6BC0, 0xFF26A69A, 0xFFEF5350, 0xFFAB47BC, 0xFF42A5F5,
                                               0xFFFF7043, 0xFF66BB6A, 0xFFEC407A, 0xFF8D6E63, 0xFF78909C};
    return QColor::fromRgba(kPalette.at(static_cast<size_t>(hashColorIndex(text))));
}

double relativeLuminance(const QColor& color) {
    // Undoes the sRGB transfer curve for one channel, linear near black and a power curve above.
    // The three weights add up to 1, so white comes out as 1.
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

int faviconPixelSize(double size, double devicePixelRatio) {
    return static_cast<int>(std::clamp(size * devicePixelRatio, 16.0, 256.0));
}

// Document types win over whatever the address says, and YouTube and TikTok addresses win over a
// "video" or image source type. An empty address counts as none: a local path with no address is
// an image, while the same path with an ordinary address is a link unless the source type says
// otherwise.
ContentKind resolveContentKind(const QString& sourceType, const std::optional<QString>& url,
                               const QString& localMediaPath) {
    if (sourceType == AppConstants::kSourceTypeDocumentPdf) {
        return ContentKind::pdf;
    }
    if (sourceType == AppConstants::kSourceTypeDocumentText) {
        return ContentKind::docText;
    }
    if (sourceType == AppConstants::kSourceTypeDocumentMarkdown) {
        return ContentKind::markdown;
    }
    if (url) {
        if (isYouTubeUrl(*url)) {
            return ContentKind::youtube;
        }
        if (isTikTokUrl(*url)) {
            return ContentKind::tiktok;
        }
    }
    if (sourceType == QLatin1String("video") || (url && isVideoUrl(*url))) {
        return ContentKind::video;
    }
    const bool noUrl = !url || url->isEmpty();
    if (sourceType == AppConstants::kSourceTypeImage || (!localMediaPath.isEmpty() && noUrl)) {
        return ContentKind::image;
    }
    if (!noUrl || !localMediaPath.isEmpty()) {
        return ContentKind::link;
    }
    return ContentKind::text;
}

QString contentKindName(ContentKind kind) {
    switch (kind) {
    case ContentKind::link: return QStringLiteral("link");
    case ContentKind::youtube: return QStringLiteral("youtube");
    case ContentKind::tiktok: return QStringLiteral("tiktok");
    case ContentKind::video: return QStringLiteral("video");
    case ContentKind::image: return QStringLiteral("image");
    case ContentKind::text: return QStringLiteral("text");
    case ContentKind::pdf: return QStringLiteral("pdf");
    case ContentKind::docText: return QStringLiteral("docText");
    case ContentKind::markdown: return QStringLiteral("markdown");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind is not handled above.
    return QStringLiteral("text");
}

bool showsProcessingBadge(const QString& state) {
    return state == QLatin1String("pending") || state == QLatin1String("processing") || state == QLatin1String("failed");
}

PendingReason pendingReason(const QString& state, bool consentGranted, bool offline) {
    if (state != QLatin1String("pending")) {
        return PendingReason::none;
    }
    if (!consentGranted) {
        return PendingReason::needsConsent;
    }
    return offline ? PendingReason::offline : PendingReason::none;
}

RelativeAge relativeAge(const QDateTime& now, const QDateTime& time) {
    // Positive for a past time; a future one gives a negative count and so falls under the first
    // test. Each division truncates: 119 seconds are 1 minute.
    const qint64 seconds = time.secsTo(now);
    const qint64 minutes = seconds / 60;
    if (minutes < 1) {
        return {AgeUnit::now, 0};
    }
    if (minutes < 60) {
        return {AgeUnit::minutes, minutes};
    }
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        return {AgeUnit::hours, hours};
    }
    const qint64 days = hours / 24;
    if (days < 7) {
        return {AgeUnit::days, days};
    }
    if (days < 30) {
        return {AgeUnit::weeks, days / 7};
    }
    // Months are what remains, 30 to 364 days: 45 days read as 1 month, 364 as 12 months and 365
    // as 1 year.
    if (days > 364) {
        return {AgeUnit::years, days / 365};
    }
    return {AgeUnit::months, days / 30};
}

QString fileRowFilename(const QString& localMediaPath, const QString& remoteMediaPath, const QString& title) {
    for (const QString& path : {localMediaPath, remoteMediaPath}) {
        if (path.isEmpty()) {
            continue;
        }
        QString normalized = path;
        normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString name = normalized.section(QLatin1Char('/'), -1);
        // A path ending in a slash has an empty last piece, so the loop goes on to the next path.
        if (!name.isEmpty()) {
            return name;
        }
    }
    return title;
}

bool isInvalidLinkTagName(QStringView name) {
    return name.trimmed().compare(QLatin1String("invalid-link"), Qt::CaseInsensitive) == 0;
}

bool hasInvalidLinkTag(const QStringList& tagNames) {
    return std::any_of(tagNames.begin(), tagNames.end(), [](const QString& name) { return isInvalidLinkTagName(name); });
}

QString compactMetaText(const QString& sourceType, const QString& url, const QString& fileName,
                        const QString& categoryName, const QStringList& tagNames) {
    QStringList parts;
    if (AppConstants::isFileCapture(sourceType)) {
        parts << fileName;
    } else if (const auto domain = extractDomain(url)) {
        parts << *domain;
    }
    parts << categoryName;
    if (!tagNames.isEmpty()) {
        parts << tagNames.first();
    }
    // Removes empty pieces, so a missing file name or category leaves no stray separator in the
    // joined line.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString tagLabel(const QString& name, int linkCount, bool detailed) {
    if (detailed) {
        return linkCount > 0 ? name + QStringLiteral(" (") + QString::number(linkCount) + QLatin1Char(')') : name;
    }
    return name.size() > 10 ? name.left(9) + QStringLiteral("…") : name;
}

double estimatedBadgeWidth(const QString& label, bool highlighted) {
    // Four characters give 4 × 6.2 + 12 = 36.8, or 39.2 when highlighted.
    return label.size() * (highlighted ? 6.8 : 6.2) + 12;
}

// With width 100, category "Work" (36.8) and tags "news" (39.2) and "later" (43), the category
// fits at 36.8 + 36.4 = 73.2. Adding "news" would need 80 + 36.4 = 116.4, so the result is 1 taken
// and 2 overflow.
TagRowFit fitTagRow(double maxWidth, const std::optional<QString>& categoryName, const QStringList& tagLabels) {
    QList<double> widths;
    if (categoryName) {
        widths << estimatedBadgeWidth(*categoryName, false);
    }
    for (int i = 0; i < tagLabels.size(); ++i) {
        widths << estimatedBadgeWidth(tagLabels.at(i), i == 0);
    }
    const int total = static_cast<int>(widths.size());
    double sum = 0;
    int taken = 0;
    for (int i = 0; i < total; ++i) {
        const double gap = i == 0 ? 0 : 4;
        // Room for the overflow badge is required while candidates remain, but never added to the
        // sum, because the next candidate may take that place. The last candidate needs none: once
        // it fits, nothing overflows.
        const double reserve = i + 1 < total ? kOverflowReserve : 0;
        if (sum + gap + widths.at(i) + reserve > maxWidth) {
            break;
        }
        sum += gap + widths.at(i);
        ++taken;
    }
    // The first candidate shows even when it alone is too wide (the row clips it).
    if (taken == 0 && total > 0) {
        taken = 1;
    }
    return {taken, total - taken};
}

// Fills lines greedily: a candidate goes on the current line, else opens the next one, else ends
// the count. With width 100, two lines and the labels "Work", "news" and "later", the first two
// end at 36.8 + 4 + 39.2 = 80; "later" would reach 127, so it opens line two and all three are
// taken. With zero or fewer lines everything is overflow.
TagRowFit fitTagLines(double maxWidth, int lines, const std::optional<QString>& categoryName,
                      const QStringList& tagLabels, int tagCount) {
    const int offset = categoryName ? 1 : 0;
    const int total = offset + std::max(tagCount, static_cast<int>(tagLabels.size()));
    const int known = offset + static_cast<int>(tagLabels.size());
    int line = 1;
    double x = 0;
    int taken = 0;
    for (int i = 0; i < known && lines > 0; ++i) {
        const double width = i < offset ? estimatedBadgeWidth(*categoryName, false)
                                        : estimatedBadgeWidth(tagLabels.at(i - offset), i == offset);
        // Compared with the full total, not the known labels, so the last known label still leaves
        // room for the badge when further tags exist.
        const bool more = i + 1 < total;
        const auto fits = [&](double start, int onLine) {
            // Only the last allowed line gives up room for the overflow badge; earlier lines may
            // be filled to the edge.
            const double reserve = more && onLine == lines ? kOverflowReserve : 0;
            return start + width + reserve <= maxWidth;
        };
        if (x > 0 && fits(x + 4, line)) {
            x += 4 + width;
        } else if (x > 0 && line < lines && fits(0, line + 1)) {
            // x restarts at the bare width, as the first badge on a line has no gap before it.
            // Every badge is at least 12 wide, so x is 0 only before the first candidate.
            ++line;
            x = width;
        } else if (x == 0 && (fits(0, line) || taken == 0)) {
            // The first candidate shows even when it alone is too wide (the area clips it).
            x = width;
        } else {
            break;
        }
        ++taken;
    }
    return {taken, total - taken};
}

int tagLinesCapacity(double maxWidth, int lines) {
    // One character plus the gap takes 6.2 + 12 + 4 = 22.2. For width 100 that is 104 / 22.2,
    // truncated to 4, plus 2 spare, so 6 per line and 12 on two lines. The 4 added to the width
    // offsets the gap the last badge does not need.
    const double narrowest = estimatedBadgeWidth(QStringLiteral("x"), false) + 4;
    return std::max(1, lines) * (static_cast<int>(std::max(0.0, maxWidth + 4) / narrowest) + 2);
}

QString avatarInitialsFromName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("?");
    }
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QStringList words = trimmed.split(kSpaces, Qt::SkipEmptyParts);
    // The trimmed name is not empty, so there is at least one word here and at(1) below is valid.
    // "design" gives "DE", and "green tea club" gives "GT".
    if (words.size() == 1) {
        return words.first().left(2).toUpper();
    }
    return (words.at(0).left(1) + words.at(1).left(1)).toUpper();
}

QString lucideIconFile(const QString& name) {
    static const QStringList kKnown{
        QStringLiteral("arrow-left"),  QStringLiteral("camera"),        QStringLiteral("check"),
        QStringLiteral("chevron-down"), QStringLiteral("circle-plus"),  QStringLiteral("copy"),
        QStringLiteral("ellipsis-vertical"), QStringLiteral("folder-input"), QStringLiteral("info"),
        QStringLiteral("lock"),        QStringLiteral("log-out"),       QStringLiteral("mail"),
        QStringLiteral("qr-code"),     QStringLiteral("share-2"),       QStringLiteral("trash-2"),
        QStringLiteral("user"),        QStringLiteral("users"),         QStringLiteral("x"),
        QStringLiteral("settings"),
    };
    if (name == QLatin1String("move")) {
        return QStringLiteral("folder-input");
    }
    return kKnown.contains(name) ? name : QStringLiteral("circle");
}

int selectorCurrentIndex(const QStringList& optionIds, const QString& currentId) {
    if (optionIds.isEmpty()) {
        return -1;
    }
    const auto at = optionIds.indexOf(currentId);
    // An id that is not in the list selects the first option instead of leaving the selector
    // without one.
    return at < 0 ? 0 : static_cast<int>(at);
}

} // namespace qn::card_rules
