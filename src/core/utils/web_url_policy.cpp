#include "core/utils/web_url_policy.h"

#include "core/utils/host_display_rule.h"

#include <QHostAddress>

#include <algorithm>
#include <utility>

namespace qn {

std::optional<QUrl> tryParseWebUrl(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    // Only "http:" or "https:" can begin one: a long text that does not is not copied or parsed.
    qsizetype start = 0;
    while (start < text->size() && text->at(start).isSpace()) {
        ++start;
    }
    const QStringView rest = QStringView(*text).mid(start);
    if (!rest.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) &&
        !rest.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    // A control character (NUL, a line break, an escape) inside an address is no part of one, nor
    // is a line or paragraph separator: Qt would quietly encode it, while the text as given, with
    // the character in it, is what gets stored, logged and compared, and on screen the line breaks
    // there and hides the rest of the address (its real host, after an "@").
    if (std::any_of(trimmed.cbegin(), trimmed.cend(),
                    [](QChar c) { return isControlCharacter(c.unicode()) || isLineSeparator(c.unicode()); })) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    if (url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

bool isSafeWebUrl(const std::optional<QString>& text) { return tryParseWebUrl(text).has_value(); }

bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isLineSeparator(char32_t c) { return c == 0x2028 || c == 0x2029; }

bool isHiddenAddressCharacter(char32_t c) {
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Format || category == QChar::Other_Control) {
        return true;
    }
    // Line and paragraph separators break the line there; every space but the plain one reads as
    // a blank while being another character (or, set to no width, as nothing at all).
    if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
        (category == QChar::Separator_Space && c != 0x20)) {
        return true;
    }
    // The full-width solidus reads as the "/" that ends a host: in the user info before an "@" it
    // makes the real host look like a path.
    if (c == 0xFF0F) {
        return true;
    }
    // Blank letters and marks that draw nothing (Unicode's default-ignorable ones outside the
    // format category).
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) ||
           c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool hasHiddenAddressCharacters(QStringView text) {
    for (const char32_t c : text.toUcs4()) {
        if (isHiddenAddressCharacter(c)) {
            return true;
        }
    }
    return false;
}

namespace {

bool isPrintableAscii(QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; }

QString percentEscaped(char32_t c) {
    return QString::fromLatin1(QString::fromUcs4(&c, 1).toUtf8().toPercentEncoding());
}

} // namespace

std::optional<WebAddressHostSpan> webAddressHostSpan(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    const qsizetype schemeStart = i;
    while (i < text.size() && text.at(i).unicode() < 0x80 &&
           (text.at(i).isLetterOrNumber() || text.at(i) == u'+' || text.at(i) == u'-' || text.at(i) == u'.')) {
        ++i;
    }
    if (i == schemeStart || !text.at(schemeStart).isLetter() || !text.mid(i).startsWith(QLatin1String("://"))) {
        return std::nullopt;
    }
    WebAddressHostSpan span;
    span.authorityStart = i + 3;
    span.hostEnd = span.authorityStart;
    while (span.hostEnd < text.size() && text.at(span.hostEnd) != u'/' && text.at(span.hostEnd) != u'?' &&
           text.at(span.hostEnd) != u'#') {
        ++span.hostEnd;
    }
    // The user info ends at the last "@" of the authority, as the address is parsed when opened.
    const qsizetype at = text.mid(span.authorityStart, span.hostEnd - span.authorityStart).lastIndexOf(u'@');
    span.hostStart = at < 0 ? span.authorityStart : span.authorityStart + at + 1;
    return span;
}

namespace {

// Where a language writes several scripts in one word; any script may stand alone.
bool isScriptMixOfOneLanguage(const QList<QChar::Script>& scripts) {
    if (scripts.size() <= 1) {
        return true;
    }
    const auto within = [&scripts](std::initializer_list<QChar::Script> mix) {
        return std::all_of(scripts.cbegin(), scripts.cend(), [mix](QChar::Script script) {
            return std::find(mix.begin(), mix.end(), script) != mix.end();
        });
    };
    return within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana}) ||
           within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Bopomofo}) ||
           within({QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hangul});
}

// Latin letters drawn as the punctuation of an address: the clicks "ǀ", "ǁ", "ǂ", "ǃ" and the glottal
// stops "ʔ", "Ɂ", "ɂ" (a "?").
bool isLetterDrawnAsPunctuation(char32_t c) {
    return (c >= 0x01C0 && c <= 0x01C3) || c == 0x0241 || c == 0x0242 || c == 0x0294;
}

// A label in the ASCII form ("xn--…") of a name in Unicode.
bool hasAceLabel(QStringView host) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i == host.size() || isHostLabelSeparator(host.at(i))) {
            if (host.mid(start, i - start).startsWith(QLatin1String("xn--"), Qt::CaseInsensitive)) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

bool hostReadsAsWritten(QStringView host) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i == host.size() || isHostLabelSeparator(host.at(i))) {
            if (!hostLabelReadsAsWritten(host.mid(start, i - start))) {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

} // namespace

bool hostLabelReadsAsWritten(QStringView label) {
    if (std::all_of(label.cbegin(), label.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        return true;
    }
    QList<QChar::Script> scripts;
    const auto count = [&scripts](QChar::Script script) {
        if (!scripts.contains(script)) {
            scripts.append(script);
        }
    };
    bool first = true;
    for (const char32_t c : label.toUcs4()) {
        const bool wasFirst = std::exchange(first, false);
        if (c < 0x80) {
            if (!(QChar::isLetterOrNumber(c) || c == u'-')) {
                return false;
            }
            if (QChar::isLetter(c)) {
                count(QChar::Script_Latin);
            }
            continue;
        }
        const QChar::Script script = QChar::script(c);
        const bool ownScript =
            script != QChar::Script_Common && script != QChar::Script_Inherited && script != QChar::Script_Unknown;
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
            // The prolonged sound mark belongs to both kana scripts; other letters of no script
            // (mathematical letters, modifier apostrophes) read as something they are not.
            if (c == 0x30FC) {
                count(QChar::Script_Katakana);
            } else if (isLetterDrawnAsPunctuation(c)) {
                return false;
            } else if (ownScript) {
                count(script);
            } else {
                return false;
            }
            break;
        case QChar::Number_DecimalDigit:
            if (ownScript) {
                count(script);
            }
            break;
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
            // A mark stands on a letter, never over it as a stroke (an overlay) or on nothing.
            if (wasFirst || QChar::combiningClass(c) == 1) {
                return false;
            }
            if (ownScript) {
                count(script);
            }
            break;
        default:
            // The middle dots that join a word's parts (Catalan's "l·l", Japanese "日本・野球"): where
            // they may stand is for the spoof checks (hostShowsInUnicode) to say.
            if (c == 0x00B7 || c == 0x30FB) {
                break;
            }
            return false;
        }
    }
    return isScriptMixOfOneLanguage(scripts);
}

QString webHostDisplayText(const QString& host) {
    const bool ascii = std::all_of(host.cbegin(), host.cend(), isPrintableAscii);
    if (ascii && !hasAceLabel(host)) {
        return host;
    }
    const QString ace = QString::fromLatin1(QUrl::toAce(host));
    if (ace.isEmpty()) {
        if (ascii) {
            return host;
        }
        QString shown;
        for (const char32_t c : host.toUcs4()) {
            const QString one = QString::fromUcs4(&c, 1);
            shown += isPrintableAscii(one.at(0)) ? one : percentEscaped(c);
        }
        return shown;
    }
    // The rule is asked of the name that is looked up, so that every surface gets one answer
    // whether it holds the host as written or as parsed.
    const QString lookedUp = QUrl::fromAce(ace.toLatin1(), QUrl::IgnoreIDNWhitelist);
    if (hasHiddenAddressCharacters(host) || !hostReadsAsWritten(lookedUp) || !hostShowsInUnicode(lookedUp)) {
        return ace;
    }
    // As written when that reads as written too; else the name looked up (full-width letters
    // mapped, an ASCII form decoded), which is the one Open reaches.
    if (!ascii && hostReadsAsWritten(host) && hostShowsInUnicode(host)) {
        return host;
    }
    return lookedUp;
}

namespace {

// The address with its host as it is shown; the port and everything else as they stand.
QString withHostShown(const QString& text, const WebAddressHostSpan& span) {
    const QStringView field = QStringView(text).mid(span.hostStart, span.hostEnd - span.hostStart);
    if (field.startsWith(u'[')) {
        return text; // an IPv6 address
    }
    const qsizetype colon = field.lastIndexOf(u':');
    const QString host = (colon < 0 ? field : field.left(colon)).toString();
    const QString shown = webHostDisplayText(host);
    if (shown == host) {
        return text;
    }
    return text.left(span.hostStart) + shown + text.mid(span.hostStart + host.size());
}

} // namespace

QString webAddressDisplayText(const QString& text) {
    const std::optional<WebAddressHostSpan> span = webAddressHostSpan(text);
    const QStringView userInfo =
        span ? QStringView(text).mid(span->authorityStart, span->hostStart - span->authorityStart) : QStringView();
    const bool userInfoPlain = std::all_of(userInfo.cbegin(), userInfo.cend(), isPrintableAscii);
    if (userInfoPlain && !hasHiddenAddressCharacters(text)) {
        return span ? withHostShown(text, *span) : text;
    }
    if (const std::optional<QUrl> url = tryParseWebUrl(text)) {
        return QString::fromLatin1(url->toEncoded());
    }
    QString shown;
    shown.reserve(text.size());
    const QList<uint> characters = text.toUcs4();
    qsizetype at = 0; // where the character stands in the text
    for (const char32_t c : characters) {
        const bool beforeHost = span && at >= span->authorityStart && at < span->hostStart;
        const QString one = QString::fromUcs4(&c, 1);
        shown += isHiddenAddressCharacter(c) || (beforeHost && !isPrintableAscii(one.at(0))) ? percentEscaped(c) : one;
        at += one.size();
    }
    return shown;
}

QString webUrlDisplayHost(const QUrl& url) {
    const QString ace = url.host(QUrl::FullyEncoded);
    if (ace.isEmpty() || ace.contains(u':')) {
        return ace; // none, or an IPv6 address
    }
    // The host's own Unicode form, whatever its top-level domain: the rule above, not a list of
    // domains, decides whether it is shown.
    return webHostDisplayText(QUrl::fromAce(ace.toLatin1(), QUrl::IgnoreIDNWhitelist));
}

bool isNonPublicHost(const QString& host) {
    const QString name = host.toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) {
        return true;
    }
    QHostAddress address;
    if (!address.setAddress(host)) {
        return false;
    }
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        const auto in = [v4](quint32 network, int bits) { return (v4 >> (32 - bits)) == (network >> (32 - bits)); };
        return in(0x00000000, 8) ||  // 0.0.0.0/8: this network
               in(0x7F000000, 8) ||  // 127.0.0.0/8: loopback
               in(0x0A000000, 8) ||  // 10.0.0.0/8: private
               in(0xAC100000, 12) || // 172.16.0.0/12: private
               in(0xC0A80000, 16) || // 192.168.0.0/16: private
               in(0xA9FE0000, 16);   // 169.254.0.0/16: link-local
    }
    // ::, ::1, fe80::/10, fec0::/10 and fc00::/7.
    return address.isEqual(QHostAddress(QHostAddress::AnyIPv6), QHostAddress::StrictConversion) ||
           address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast();
}

} // namespace qn
