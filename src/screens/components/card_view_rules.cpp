/*
 * Offers the card rules to QML as methods on one object per engine. Most of them forward to
 * `card_rules` or another helper and only translate types: enums become strings, a missing
 * optional becomes an empty string, and fit results become maps. The work done here is text
 * measuring: the fit methods build predicates that lay a candidate out with Qt's text layout, and
 * hand them to the shared shortening functions, which thus need to know nothing of fonts.
 */
#include "screens/components/card_view_rules.h"

#include "core/constants/app_constants.h"
#include "core/utils/web_address_fit.h"
#include "core/utils/web_url_policy.h"
#include "l10n/app_localizations.h"
#include "state/components/favicon_icons.h"
#include "state/components/card_rules.h"

#include "screens/components/engine_singleton.h"

#include <QQmlEngine>
#include <QTextLayout>

#include <algorithm>

namespace qn {

namespace {

// Reduces the tag maps coming from QML to their names. An entry without a "name" yields an empty
// string and keeps its place, so the list has as many names as there were tags.
QStringList tagNames(const QVariantList& tags) {
    QStringList names;
    names.reserve(tags.size());
    for (const QVariant& tag : tags) {
        names << tag.toMap().value(QStringLiteral("name")).toString();
    }
    return names;
}

} // namespace

// The clock is held for `relativeDate`, the one method here that depends on the current time.
CardViewRules::CardViewRules(QObject* parent) : QObject(parent), m_clock(makeSystemClock()) {}

CardViewRules* CardViewRules::create(QQmlEngine* engine, QJSEngine*) {
    auto* rules = new CardViewRules();
    // C++ ownership keeps the QML engine from deleting the object itself; the parent set next
    // deletes it together with the engine. Both lines are needed for it to have exactly one owner.
    QQmlEngine::setObjectOwnership(rules, QQmlEngine::CppOwnership);
    rules->setParent(engine);
    return rules;
}

CardViewRules* CardViewRules::of(QQmlEngine* engine) {
    return engineSingleton<CardViewRules>(engine, "CardRules");
}

bool CardViewRules::isFileCapture(const QString& sourceType) const { return AppConstants::isFileCapture(sourceType); }
bool CardViewRules::isDocumentType(const QString& sourceType) const { return AppConstants::isDocumentType(sourceType); }

QString CardViewRules::faviconKind(const QString& sourceType, const QString& localMediaPath, const QString& url) const {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a kind is added. The letter leaves the switch and is also the fallback.
    switch (card_rules::faviconKind(sourceType, localMediaPath, url)) {
    case card_rules::FaviconKind::document: return QStringLiteral("document");
    case card_rules::FaviconKind::imageThumbnail: return QStringLiteral("imageThumbnail");
    case card_rules::FaviconKind::brand: return QStringLiteral("brand");
    case card_rules::FaviconKind::siteIcon: return QStringLiteral("siteIcon");
    case card_rules::FaviconKind::letter: break;
    }
    return QStringLiteral("letter");
}

QString CardViewRules::brand(const QString& url) const {
    const auto brand = card_rules::detectBrand(url);
    if (!brand) {
        return {};
    }
    // Any brand other than YouTube is named "tiktok" here, so a third brand in the enum needs its
    // own branch; the compiler will not ask for it.
    return *brand == card_rules::Brand::youtube ? QStringLiteral("youtube") : QStringLiteral("tiktok");
}

QString CardViewRules::domain(const QString& url) const { return card_rules::extractDomain(url).value_or(QString()); }
QString CardViewRules::addressText(const QString& url) const { return webAddressDisplayText(url); }
namespace {

// The widths of the lines a Text lays the text out in (design metrics, as it draws with Qt's own
// renderer): one line unwrapped, or lines of `width` wrapped at word boundaries where it can. A text
// that fits so fits a view that wraps anywhere too, which never needs more lines.
QList<double> cardViewRulesLineWidths(QStringView text, const QFont& font, double width, bool wrap) {
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    QTextLayout layout(text.toString(), font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next `createLine`, because the next line starts where
        // this one ends. An unwrapped line gets no width, so it runs on and its natural width
        // tells the room the text needs.
        if (wrap) {
            line.setLineWidth(width);
        }
    }
    layout.endLayout();
    // The widths are read only once `endLayout` has closed the layout.
    QList<double> widths;
    widths.reserve(layout.lineCount());
    for (int i = 0; i < layout.lineCount(); ++i) {
        widths << layout.lineAt(i).naturalTextWidth();
    }
    return widths;
}

// Whether a text fits one line of `width`.
TextFits cardViewRulesFitsLine(const QFont& font, double width) {
    // Font and width are captured by value, since the predicate is called after this function has
    // returned. A text that yields no line counts as fitting.
    return [font, width](QStringView text) {
        const QList<double> widths = cardViewRulesLineWidths(text, font, width, false);
        return widths.isEmpty() || widths.first() <= width;
    };
}

// Whether a text wrapped fits `lines` lines of `width`.
TextFits cardViewRulesFitsLines(const QFont& font, double width, int lines) {
    // One line, or a count below one, uses the unwrapped test, so a wrap can't hide that the text
    // is too wide.
    if (lines <= 1) {
        return cardViewRulesFitsLine(font, width);
    }
    return [font, width, lines](QStringView text) {
        const QList<double> widths = cardViewRulesLineWidths(text, font, width, true);
        // The count alone is not enough: a line takes at least one character even when that is
        // wider than the room. For two lines of 100, widths of 90 and 60 fit, 90, 80 and 10 fail
        // by count, and a single 110 fails by width.
        return widths.size() <= lines &&
               std::all_of(widths.cbegin(), widths.cend(), [width](double line) { return line <= width; });
    };
}

} // namespace

QString CardViewRules::fitAddress(const QString& shown, const QFont& font, double width, int lines) const {
    // An item may ask before it has been given a width. Nothing could fit then, so the text is
    // returned unshortened.
    if (width <= 0) {
        return shown;
    }
    // The first predicate tests a single line and the second the whole room of `lines` lines; with
    // one line both test the same.
    return fitWebAddressText(shown, cardViewRulesFitsLine(font, width), cardViewRulesFitsLines(font, width, lines));
}
QString CardViewRules::fitHost(const QString& host, const QFont& font, double width) const {
    if (width <= 0) {
        return host;
    }
    // The host's full length is passed because the whole text is host; `fitCompactMeta` passes
    // only the length of the domain.
    return fitHostLedText(host, host.size(), cardViewRulesFitsLine(font, width));
}
QString CardViewRules::fitTitle(const QString& title, const QString& url, const QFont& font, double width,
                                int lines) const {
    if (width <= 0) {
        // Without a width this gives the same text as `titleText`, so the title's wording doesn't
        // depend on the layout being ready.
        return titleDisplayText(title, url);
    }
    return fitTitleText(title, url, cardViewRulesFitsLine(font, width), cardViewRulesFitsLines(font, width, lines));
}
QString CardViewRules::titleText(const QString& title, const QString& url) const { return titleDisplayText(title, url); }
QString CardViewRules::domainOrTitle(const QString& url, const QString& title) const {
    return card_rules::domainOrTitle(url, title);
}
QString CardViewRules::initial(const QString& url, const QString& title) const {
    return card_rules::initialLetter(url, title);
}
QColor CardViewRules::hashColor(const QString& text) const { return card_rules::hashColor(text); }
double CardViewRules::luminance(const QColor& color) const { return card_rules::relativeLuminance(color); }
int CardViewRules::faviconPixelSize(double size, double devicePixelRatio) const {
    return card_rules::faviconPixelSize(size, devicePixelRatio);
}

// The address comes as a QVariant so that null or undefined from QML stays apart from an empty
// string: the first two become an absent optional, while "" is passed on as a present, empty
// address.
QString CardViewRules::contentKind(const QString& sourceType, const QVariant& url, const QString& localMediaPath) const {
    std::optional<QString> address;
    if (url.isValid() && !url.isNull()) {
        address = url.toString();
    }
    return card_rules::contentKindName(card_rules::resolveContentKind(sourceType, address, localMediaPath));
}

bool CardViewRules::showsProcessingBadge(const QString& state) const { return card_rules::showsProcessingBadge(state); }

QString CardViewRules::pendingReason(const QString& state, bool consentGranted, bool offline) const {
    // The strings returned here are what QML compares with, so renaming one means changing its
    // users too; no compiler checks them.
    switch (card_rules::pendingReason(state, consentGranted, offline)) {
    case card_rules::PendingReason::needsConsent: return QStringLiteral("needsConsent");
    case card_rules::PendingReason::offline: return QStringLiteral("offline");
    case card_rules::PendingReason::none: break;
    }
    return QStringLiteral("none");
}

// The age is taken at the moment of the call. A QML binding on it doesn't follow the clock and is
// worked out again only when something it reads changes, such as the time or the catalogue.
QString CardViewRules::relativeDate(const QDateTime& time, AppLocalizations* l10n) const {
    // A missing catalogue or an invalid time gives an empty text rather than a wrong age.
    if (!l10n || !time.isValid()) {
        return {};
    }
    const card_rules::RelativeAge age = card_rules::relativeAge(m_clock->now(), time);
    switch (age.unit) {
    case card_rules::AgeUnit::now: return l10n->relativeTimeNow();
    case card_rules::AgeUnit::minutes: return l10n->relativeTimeMinutes(age.count);
    case card_rules::AgeUnit::hours: return l10n->relativeTimeHours(age.count);
    case card_rules::AgeUnit::days: return l10n->relativeTimeDays(age.count);
    case card_rules::AgeUnit::weeks: return l10n->relativeTimeWeeks(age.count);
    case card_rules::AgeUnit::months: return l10n->relativeTimeMonths(age.count);
    case card_rules::AgeUnit::years: return l10n->relativeTimeYears(age.count);
    }
    return {};
}

QString CardViewRules::fileRowFilename(const QString& localMediaPath, const QString& remoteMediaPath,
                                       const QString& title) const {
    return card_rules::fileRowFilename(localMediaPath, remoteMediaPath, title);
}

bool CardViewRules::hasInvalidLinkTag(const QVariantList& tags) const {
    return card_rules::hasInvalidLinkTag(tagNames(tags));
}

QString CardViewRules::compactMetaText(const QString& sourceType, const QString& url, const QString& fileName,
                                       const QString& categoryName, const QVariantList& tags) const {
    return card_rules::compactMetaText(sourceType, url, fileName, categoryName, tagNames(tags));
}

QString CardViewRules::fitCompactMeta(const QString& sourceType, const QString& url, const QString& fileName,
                                      const QString& categoryName, const QVariantList& tags, const QFont& font,
                                      double width) const {
    // The same call as in `compactMetaText`, so the fitted and the unfitted line start from one
    // text.
    const QString text = card_rules::compactMetaText(sourceType, url, fileName, categoryName, tagNames(tags));
    // A file capture's text is returned whole whatever the width; only the other sources go
    // through the host-led fitting.
    if (width <= 0 || AppConstants::isFileCapture(sourceType)) {
        return text;
    }
    // The length of the domain tells the fitting how much of the text is host: 11 for example.com,
    // 0 when the address has no domain.
    const qsizetype domain = card_rules::extractDomain(url).value_or(QString()).size();
    return fitHostLedText(text, domain, cardViewRulesFitsLine(font, width));
}

QString CardViewRules::tagLabel(const QString& name, int linkCount, bool detailed) const {
    return card_rules::tagLabel(name, linkCount, detailed);
}

QVariantMap CardViewRules::fitTagRow(double maxWidth, const QString& categoryName, const QStringList& labels) const {
    // An empty category name is passed as absent, so the row is fitted without a category. The
    // map's keys "taken" and "overflow" are read by name in QML, and a renamed key would silently
    // read as undefined there.
    const auto fit = card_rules::fitTagRow(
        maxWidth, categoryName.isEmpty() ? std::nullopt : std::optional<QString>(categoryName), labels);
    return {{QStringLiteral("taken"), fit.taken}, {QStringLiteral("overflow"), fit.overflow}};
}

QVariantMap CardViewRules::fitTagLines(double maxWidth, int lines, const QString& categoryName,
                                       const QStringList& labels, int tagCount) const {
    // Follows the same conventions as `fitTagRow` for the empty category and the keys, but takes a
    // number of lines and a tag count given apart from the labels.
    const auto fit = card_rules::fitTagLines(
        maxWidth, lines, categoryName.isEmpty() ? std::nullopt : std::optional<QString>(categoryName), labels, tagCount);
    return {{QStringLiteral("taken"), fit.taken}, {QStringLiteral("overflow"), fit.overflow}};
}

int CardViewRules::tagLinesCapacity(double maxWidth, int lines) const { return card_rules::tagLinesCapacity(maxWidth, lines); }

QString CardViewRules::avatarInitials(const QString& name) const { return card_rules::avatarInitialsFromName(name); }
QString CardViewRules::lucideIconFile(const QString& name) const { return card_rules::lucideIconFile(name); }
QUrl CardViewRules::circleImage(const QUrl& localFile) const { return FaviconIcons::circleImageUrl(localFile); }
int CardViewRules::selectorCurrentIndex(const QStringList& optionIds, const QString& currentId) const {
    return card_rules::selectorCurrentIndex(optionIds, currentId);
}

} // namespace qn
