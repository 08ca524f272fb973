#pragma once

// The link cards' rules as QML calls them (`CardRules.tagLabel(name, count, false)`): thin wrappers
// over state/card_rules.h that take and give plain QML values.

#include "core/utils/clock.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace qn {

class AppLocalizations;

class CardViewRules : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("l10n/app_localizations.h")
    QML_NAMED_ELEMENT(CardRules)
    QML_SINGLETON

public:
    explicit CardViewRules(QObject* parent = nullptr);
    static CardViewRules* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    static CardViewRules* of(QQmlEngine* engine);

    // The clock relative dates are measured against (the system's unless a test sets its own).
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }

    Q_INVOKABLE bool isFileCapture(const QString& sourceType) const;
    Q_INVOKABLE bool isDocumentType(const QString& sourceType) const;

    // "document", "imageThumbnail", "brand", "siteIcon" or "letter".
    Q_INVOKABLE QString faviconKind(const QString& sourceType, const QString& localMediaPath, const QString& url) const;
    // "youtube", "tiktok" or "".
    Q_INVOKABLE QString brand(const QString& url) const;
    // The host without "www.", or "" when there is none.
    Q_INVOKABLE QString domain(const QString& url) const;
    // The address line of a card: the address as it will be opened.
    Q_INVOKABLE QString addressText(const QString& url) const;
    // A shown address cut to fit one line of `width` in `font` as a Text draws it: never in its
    // host. A host wider than the line takes up to `lines` lines (wrapped anywhere); one longer than
    // those loses its leading labels, never its end.
    Q_INVOKABLE QString fitAddress(const QString& shown, const QFont& font, double width, int lines = 1) const;
    // A host (the domain line, a link's badge) on one line: its leading labels give way, never its end.
    Q_INVOKABLE QString fitHost(const QString& host, const QFont& font, double width) const;
    // A title as a title line shows it: one the application made from the entry's address (the
    // address or its host) in the address's shown form, fitted by the address's rule; any other
    // title as it stands, for the line to elide.
    Q_INVOKABLE QString fitTitle(const QString& title, const QString& url, const QFont& font, double width,
                                 int lines = 1) const;
    // The same, uncut, for views that wrap the whole title.
    Q_INVOKABLE QString titleText(const QString& title, const QString& url) const;
    Q_INVOKABLE QString domainOrTitle(const QString& url, const QString& title) const;
    Q_INVOKABLE QString initial(const QString& url, const QString& title) const;
    Q_INVOKABLE QColor hashColor(const QString& text) const;
    Q_INVOKABLE double luminance(const QColor& color) const;
    Q_INVOKABLE int faviconPixelSize(double size, double devicePixelRatio) const;

    // "link", "youtube", "tiktok", "video", "image", "text", "pdf", "docText" or "markdown"; a null
    // or undefined address counts as absent.
    Q_INVOKABLE QString contentKind(const QString& sourceType, const QVariant& url, const QString& localMediaPath) const;
    Q_INVOKABLE bool showsProcessingBadge(const QString& state) const;
    // "none", "needsConsent" or "offline".
    Q_INVOKABLE QString pendingReason(const QString& state, bool consentGranted, bool offline) const;

    // The short age of a time ("now", "5m", "3h" …) in the catalogue's words.
    Q_INVOKABLE QString relativeDate(const QDateTime& time, qn::AppLocalizations* localizations) const;
    Q_INVOKABLE QString fileRowFilename(const QString& localMediaPath, const QString& remoteMediaPath,
                                        const QString& title) const;
    // Tags are the rows' maps ({name, linkCount}).
    Q_INVOKABLE bool hasInvalidLinkTag(const QVariantList& tags) const;
    Q_INVOKABLE QString compactMetaText(const QString& sourceType, const QString& url, const QString& fileName,
                                        const QString& categoryName, const QVariantList& tags) const;
    // The compact meta line fitted to `width` in `font`: a domain that does not fit loses its leading
    // labels, and the category and tag after it are cut first.
    Q_INVOKABLE QString fitCompactMeta(const QString& sourceType, const QString& url, const QString& fileName,
                                       const QString& categoryName, const QVariantList& tags, const QFont& font,
                                       double width) const;
    Q_INVOKABLE QString tagLabel(const QString& name, int linkCount, bool detailed) const;
    // {taken, overflow} of the single-line row; an empty category name counts as none.
    Q_INVOKABLE QVariantMap fitTagRow(double maxWidth, const QString& categoryName, const QStringList& labels) const;
    // {taken, overflow} of the detailed card's wrapped tag area of `lines` lines; `labels` are those
    // of the first tags, `tagCount` counts every tag.
    Q_INVOKABLE QVariantMap fitTagLines(double maxWidth, int lines, const QString& categoryName,
                                        const QStringList& labels, int tagCount) const;
    Q_INVOKABLE int tagLinesCapacity(double maxWidth, int lines) const;

    Q_INVOKABLE QString avatarInitials(const QString& name) const;
    Q_INVOKABLE QString lucideIconFile(const QString& name) const;
    // The picture of a local file clipped to a circle; empty for anything but a local file.
    Q_INVOKABLE QUrl circleImage(const QUrl& localFile) const;
    Q_INVOKABLE int selectorCurrentIndex(const QStringList& optionIds, const QString& currentId) const;

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
