/*
 * Stateless functions that turn an entry's fields into what its detail screen shows and offers:
 * mode, badge, labels, icons, dates, sizes and permitted actions. Classification tests for a
 * document first, then for a picture, and treats the rest as a link; detectMode and badgeFor both
 * keep that order, so the badge agrees with the mode on what is a picture. The labels and icons of
 * content kinds come from one table.
 */
#include "state/detail/link_detail_rules.h"

#include "core/constants/app_constants.h"
#include "core/utils/web_url_policy.h"
#include "services/speech/article_reader_script.h"
#include "state/components/card_rules.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace qn::link_detail_rules {

namespace {

bool detailRulesNonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// A picture: by source type, or a file without an address.
bool detailRulesIsPicture(const LinkEntity& link) {
    // The image type wins even when the entry has an address; any other type needs a file path and
    // no address, where an empty string counts as absent.
    return link.sourceType == AppConstants::kSourceTypeImage ||
           (detailRulesNonEmpty(link.localMediaPath) && !detailRulesNonEmpty(link.url));
}

// Processing has ended one way or the other: it may be asked for again.
bool detailRulesProcessingEnded(const LinkEntity& link) {
    return link.aiProcessingState == QLatin1String("completed") || link.aiProcessingState == QLatin1String("failed");
}

// How each kind shows on the detail screen: its label, icon, badge colour and brand mark.
struct DetailKindLook {
    const char* label;
    const char* icon;
    const char* color;
    const char* brand;
};

// Each kind has either an icon or a brand mark, the other being empty. Colours are in Qt's
// #AARRGGBB form, alpha first: 99 is 153/255, or 60 % opaque, and 66 is 102/255, or 40 %.
DetailKindLook detailKindLook(card_rules::ContentKind kind) {
    using card_rules::ContentKind;
    switch (kind) {
    case ContentKind::pdf: return {"PDF", "file-text", "#99DC2626", ""};
    case ContentKind::docText: return {"Text", "file-type", "#66000000", ""};
    case ContentKind::markdown: return {"Markdown", "file-code", "#66000000", ""};
    case ContentKind::image: return {"Picture", "image", "#66000000", ""};
    case ContentKind::youtube: return {"YouTube", "", "#99FF0000", "youtube"};
    case ContentKind::tiktok: return {"TikTok", "", "#99010101", "tiktok"};
    case ContentKind::video: return {"Video", "play", "#66000000", ""};
    case ContentKind::link:
    case ContentKind::text: break;
    }
    return {"Link", "link", "#66000000", ""};
}

// The kind of a document's source type, none for any other type.
std::optional<card_rules::ContentKind> detailDocumentKind(const QString& sourceType) {
    if (!AppConstants::isDocumentType(sourceType)) {
        return std::nullopt;
    }
    // No address or path is passed, so the source type alone decides.
    return card_rules::resolveContentKind(sourceType, std::nullopt, QString());
}

} // namespace

Mode detectMode(const LinkEntity& link) {
    // Must come before the picture test: a document with a stored file and no address would pass
    // that test too and open as an image.
    if (AppConstants::isDocumentType(link.sourceType)) {
        return Mode::document;
    }
    return detailRulesIsPicture(link) ? Mode::image : Mode::link;
}

bool hasInvalidLinkTag(const LinkEntity& link) {
    return std::any_of(link.tags.begin(), link.tags.end(),
                       [](const TagEntity& tag) { return card_rules::isInvalidLinkTagName(tag.name); });
}

bool showMoreFor(const LinkEntity& link, bool canWrite) {
    return detailRulesNonEmpty(link.url) || (canWrite && detailRulesProcessingEnded(link));
}

bool canReProcessFor(const LinkEntity& link, bool canWrite) {
    // Write access is asked for only on a team entry; elsewhere ended processing is enough.
    return (!link.isTeamLink() || canWrite) && detailRulesProcessingEnded(link);
}

bool keptOutOfAiFor(const LinkEntity& link, bool processPrivateEnabled) { return link.isPrivate && !processPrivateEnabled; }

QVariantMap badgeFor(const LinkEntity& link) {
    using card_rules::ContentKind;
    // Kept only for a picture that is not a document, so a file without an address gets the
    // Picture badge even if its type is not image; everything else is resolved from type, address
    // and path.
    ContentKind kind = ContentKind::image;
    if (AppConstants::isDocumentType(link.sourceType) || !detailRulesIsPicture(link)) {
        kind = card_rules::resolveContentKind(link.sourceType, link.url, link.localMediaPath.value_or(QString()));
    }
    const DetailKindLook look = detailKindLook(kind);
    return {{QStringLiteral("label"), QString::fromLatin1(look.label)},
            {QStringLiteral("icon"), QString::fromLatin1(look.icon)},
            {QStringLiteral("color"), QString::fromLatin1(look.color)},
            {QStringLiteral("brand"), QString::fromLatin1(look.brand)}};
}

QString fileKindLabel(const QString& sourceType) {
    const std::optional<card_rules::ContentKind> kind = detailDocumentKind(sourceType);
    return kind ? QString::fromLatin1(detailKindLook(*kind).label) : QStringLiteral("File");
}

QString fileIcon(const QString& sourceType) {
    const std::optional<card_rules::ContentKind> kind = detailDocumentKind(sourceType);
    return kind ? QString::fromLatin1(detailKindLook(*kind).icon) : QStringLiteral("file");
}

QString openLabel(Mode mode) {
    switch (mode) {
    case Mode::document: return QStringLiteral("Open Document");
    case Mode::image: return QStringLiteral("Open Image");
    case Mode::link: break;
    }
    return QStringLiteral("Open Link");
}

QString openIcon(Mode mode) {
    switch (mode) {
    case Mode::document: return QStringLiteral("file-text");
    case Mode::image: return QStringLiteral("image");
    case Mode::link: break;
    }
    return QStringLiteral("external-link");
}

QString addressIcon(Mode mode) { return mode == Mode::link ? QStringLiteral("external-link") : QStringLiteral("file"); }

QString extractedLinkIcon(const QString& type) {
    // Lower-cased so that "QR" and "qr" both match; an unknown or empty type gets the link icon.
    const QString lower = type.toLower();
    if (lower == QLatin1String("qr")) {
        return QStringLiteral("qr-code");
    }
    return lower == QLatin1String("contact") ? QStringLiteral("contact") : QStringLiteral("link");
}

// An invalid time gives an empty string. The day can shift with the zone: 23:30 UTC reads 01:30 of
// the next day at UTC+2.
QString formatDetailDate(const QDateTime& time) {
    // Stored in UTC; the user reads the clock of where they are.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

// Units step at 1024 and 1048576 bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives
// "1.0 MB". MB is the largest unit, so 2 GiB reads "2048.0 MB".
QString formatFileSize(qint64 bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    if (bytes < 1048576) {
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    }
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
}

// The address as it will be opened: a stored text may hide characters that make it read as another.
QString addressLineFor(const LinkEntity& link, Mode mode) {
    if (mode == Mode::link) {
        return webAddressDisplayText(link.url.value_or(QString()));
    }
    // A document or picture shows its file path, and its address only when it has no path.
    return webAddressDisplayText(detailRulesNonEmpty(link.localMediaPath) ? *link.localMediaPath : link.url.value_or(QString()));
}

QList<TagEntity> tagsByLinkCount(const QList<TagEntity>& tags) {
    // Strictly greater, as the standard sorts require of a comparator. The stable sort keeps ties
    // in the order given: counts 2, 5, 2 become 5, 2, 2 with the first 2 still ahead.
    const auto moreLinks = [](const TagEntity& a, const TagEntity& b) { return a.linkCount > b.linkCount; };
    if (std::is_sorted(tags.cbegin(), tags.cend(), moreLinks)) {
        return tags;
    }
    QList<TagEntity> sorted = tags;
    std::stable_sort(sorted.begin(), sorted.end(), moreLinks);
    return sorted;
}

QString tagChipLabel(const TagEntity& tag) {
    // A count of 0 is left off: "news" stays bare, while 3 links give "news (3)".
    return tag.linkCount >= 1 ? QStringLiteral("%1 (%2)").arg(tag.name).arg(tag.linkCount) : tag.name;
}

QString shortenUrl(const QString& url) {
    // The host as the card names it: only a leading "www." goes.
    const std::optional<QString> host = card_rules::extractDomain(url);
    return host ? *host : webAddressDisplayText(url);
}

bool readAloudOffered(const LinkEntity& link) { return articleReaderScriptOffered(link); }

} // namespace qn::link_detail_rules
