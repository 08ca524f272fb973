/*
 * Works out how many link cards to build, finds a remembered list position again by entry id, and
 * builds or checks the addresses and texts the home screen uses. Callers pass in numbers, ids and
 * strings and apply the result themselves. A window value is a wish that may exceed the list:
 * built() turns it into a real card count, while afterScroll() and reaching() return it unchanged
 * or wider. LinkListPlace stores ids instead of rows, so the same place can be looked up in a
 * changed list.
 */
#include "screens/home/home_rules.h"

#include "core/constants/app_constants.h"
#include "core/utils/web_url_policy.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace qn {

namespace {

QString normalizedLanguage(const QString& code) { return code.trimmed().toLower(); }

// Trailing slashes are cut from the base path because `path` starts with one: "/app/" and
// "/en/help/share" give "/app/en/help/share".
QUrl sitePage(const QString& site, const QString& path) {
    QUrl url(site.trimmed());
    QString base = url.path();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    url.setPath(base + path);
    return url;
}

} // namespace

int LinkListWindow::built(int window, int linkCount) { return std::max(0, std::min(window, linkCount)); }

int LinkListWindow::afterScroll(int window, int linkCount, double offset, double maxExtent) {
    // A window that already covers the list is returned as it is, even when larger than the list,
    // so the step below always widens.
    if (window >= linkCount) {
        return window;
    }
    // With a maxExtent of 2000 widening starts at offset 1520; a window of 50 over 70 links then
    // becomes 70, not 100.
    if (offset >= maxExtent - kWidenDistance) {
        return std::min(window + kStep, linkCount);
    }
    return window;
}

int LinkListWindow::rowAtOffset(double offset, double cardsExtent, int built, int linkCount, double rowHeight) {
    if (built >= linkCount || rowHeight <= 0 || offset < cardsExtent) {
        return -1;
    }
    // With 50 cards taking 4000 pixels and rows of 80, offset 4200 lies 2 whole rows past them,
    // which gives row 52.
    const double past = std::floor((offset - cardsExtent) / rowHeight);
    // The limit is applied while the value is still a double, so a huge offset cannot overflow the
    // int.
    return static_cast<int>(std::min<double>(linkCount - 1, built + past));
}

int LinkListWindow::reaching(int window, int linkCount, double end, double cardsExtent, int built, double rowHeight) {
    if (window >= linkCount || end <= cardsExtent || rowHeight <= 0) {
        return window;
    }
    // For the same numbers and an end of 4200, 2.5 rows round up to 3, so the wanted window is 50
    // + 3 + 50 = 103.
    const double wanted = built + std::ceil((end - cardsExtent) / rowHeight) + kStep;
    return std::max(window, wanted >= linkCount ? linkCount : static_cast<int>(wanted));
}

bool LinkListIdentity::differsFrom(const LinkListIdentity& other) const {
    if (count != other.count) {
        return true;
    }
    if (count > 0 && other.count > 0 && firstId != other.firstId) {
        return true;
    }
    // Entries between the ends are not compared: a change there that keeps the length counts as
    // the same list.
    return lastId != other.lastId;
}

LinkListPlace::Anchor::Anchor(const QStringList& ids, int row) {
    // A row outside the list leaves all three ids empty, which rowIn() answers with -1.
    if (row < 0 || row >= ids.size()) {
        return;
    }
    id = ids.at(row);
    after = row + 1 < ids.size() ? ids.at(row + 1) : QString();
    before = row > 0 ? ids.at(row - 1) : QString();
}

int LinkListPlace::Anchor::rowIn(const QStringList& ids) const {
    // The order decides the result: for b in a, b, c, a list without b gives the row of c, and one
    // without b and c gives the row of a.
    for (const QString* candidate : {&id, &after, &before}) {
        if (!candidate->isEmpty()) {
            if (const qsizetype row = ids.indexOf(*candidate); row >= 0) {
                return static_cast<int>(row);
            }
        }
    }
    return -1;
}

LinkListPlace::LinkListPlace(const QStringList& ids, int topRow, double intoTop, int currentRow)
    : m_top(ids, topRow), m_current(ids, currentRow), m_intoTop(m_top.id.isEmpty() ? 0 : intoTop) {}

QUrl releaseNotesUri(const QString& site, const QString& languageCode) {
    static const QStringList known{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                   QStringLiteral("it"), QStringLiteral("es")};
    const QString code = normalizedLanguage(languageCode);
    // Only exact codes match after trimming and lowering, so "de_AT" gets the English page.
    const QString language = known.contains(code) ? code : QStringLiteral("en");
    return sitePage(site, u'/' + language + QStringLiteral("/journal/release-notes"));
}

QUrl shareHelpPageUri(const QString& site, const QString& languageCode) {
    const QString language = languageCode.toLower() == QLatin1String("de") ? QStringLiteral("de") : QStringLiteral("en");
    return sitePage(site, u'/' + language + QStringLiteral("/help/share"));
}

std::optional<QUrl> localizedAppsDownloadUrl(const QString& downloadUrl, const QString& languageCode) {
    const std::optional<QUrl> parsed = tryParseWebUrl(downloadUrl);
    if (!parsed) {
        return std::nullopt;
    }
    const QUrl& url = *parsed;
    // Empty parts are skipped, so "/apps/" with a trailing slash also ends in "apps".
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    QUrlQuery query(url);
    if (!segments.isEmpty() && segments.last() == QLatin1String("apps")) {
        QUrl out;
        out.setScheme(url.scheme());
        if (!url.userInfo().isEmpty()) {
            out.setUserInfo(url.userInfo());
        }
        out.setHost(url.host());
        if (url.port() != -1) {
            out.setPort(url.port());
        }
        // The whole path is replaced, and the language moves from the query into it:
        // "/en/apps?lang=en&ref=x" with "de" becomes "/de/apps?ref=x".
        out.setPath(u'/' + languageCode + QStringLiteral("/apps"));
        query.removeAllQueryItems(QStringLiteral("lang"));
        if (!query.isEmpty()) {
            out.setQuery(query);
        }
        if (!url.fragment().isEmpty()) {
            out.setFragment(url.fragment());
        }
        return out;
    }
    // A "lang" value that is already there wins, even when it names another language.
    if (query.hasQueryItem(QStringLiteral("lang"))) {
        return url;
    }
    QUrl out = url;
    query.addQueryItem(QStringLiteral("lang"), languageCode);
    out.setQuery(query);
    return out;
}

bool isOpenableStoreLink(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    return link.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
                              scheme == QLatin1String("ms-windows-store"));
}

QString clipboardPreviewText(const QString& url, const QString& rawText) {
    if (!url.isEmpty()) {
        // The copied address as it would open: what reads as the end of its host, or turns the
        // text around, shows escaped.
        return webAddressDisplayText(url);
    }
    if (rawText.size() <= 60) {
        return rawText;
    }
    // 57 characters and three dots make 60, so a shortened text is no longer than the longest
    // uncut one.
    return rawText.left(57) + QStringLiteral("...");
}

bool hasReadAloudText(const QString& sourceType, const QString& description, const QString& summary) {
    if (AppConstants::isFileCapture(sourceType)) {
        return false;
    }
    return description.trimmed().size() >= 40 || !summary.trimmed().isEmpty();
}

} // namespace qn
