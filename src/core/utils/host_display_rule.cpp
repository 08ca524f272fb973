#include "core/utils/host_display_rule.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <libpsl.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace qn {

namespace {

// A label separator as a host is looked up: the full stop and its ideographic and full-width forms.
bool isHostRuleSeparator(QChar c) {
    return c == u'.' || c == QChar(0x3002) || c == QChar(0xFF0E) || c == QChar(0xFF61);
}

// Configured once; checking with it afterwards is safe from any thread.
const USpoofChecker* hostRuleSpoofChecker() {
    static const USpoofChecker* const checker = []() -> const USpoofChecker* {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        uspoof_setRestrictionLevel(made, USPOOF_HIGHLY_RESTRICTIVE);
        uspoof_setChecks(made,
                         USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS | USPOOF_CHAR_LIMIT |
                             USPOOF_MIXED_SCRIPT_CONFUSABLE,
                         &status);
        // The characters allowed in identifiers, and the hyphen of host names. Not the punctuation
        // the inclusion set adds (apostrophes, colons, middle dots, hyphens that are not the ASCII
        // one): in a host each reads as something it is not. Nor "ĸ", a "k" to any reader.
        USet* allowed = uset_cloneAsThawed(uspoof_getRecommendedSet(&status));
        if (U_SUCCESS(status)) {
            uset_add(allowed, u'-');
            uset_remove(allowed, 0x0138);
            uspoof_setAllowedChars(made, allowed, &status);
        }
        uset_close(allowed);
        if (U_FAILURE(status)) {
            uspoof_close(made);
            return nullptr;
        }
        return made;
    }();
    return checker;
}

const psl_ctx_t* hostRulePublicSuffixes() {
    // The system's list (Debian's publicsuffix package) when it is newer than the one built in.
    static const psl_ctx_t* const suffixes = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return suffixes;
}

UScriptCode hostRuleScript(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
    return U_SUCCESS(status) ? script : USCRIPT_INVALID_CODE;
}

// The script a label is written in: that of its first letter of a script of its own.
UScriptCode hostRuleLabelScript(const QList<uint>& label) {
    for (const uint c : label) {
        const UScriptCode script = hostRuleScript(c);
        if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_INVALID_CODE) {
            return script;
        }
    }
    return USCRIPT_COMMON;
}

bool hostRuleIsLatinGreekOrCyrillic(UScriptCode script) {
    return script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC;
}

bool hostRuleIsJapanese(char32_t c) {
    const UScriptCode script = hostRuleScript(c);
    return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || c == 0x30FC;
}

bool hostRuleIsKana(char32_t c) {
    const UScriptCode script = hostRuleScript(c);
    return script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || c == 0x30FC;
}

// Katakana and ideographs drawn as a stroke: a slash, a dash, a vertical bar.
bool hostRuleIsStrokeLike(char32_t c) {
    switch (c) {
    case 0x30CE: // ノ
    case 0x30BD: // ソ
    case 0x30BE: // ゾ
    case 0x30F3: // ン
    case 0x30FC: // ー
    case 0x30FD: // ヽ
    case 0x30FE: // ヾ
    case 0x4E00: // 一
    case 0x4E28: // 丨
    case 0x4E36: // 丶
    case 0x4E3F: // 丿
    case 0x4E40: // 乀
    case 0x4E41: // 乁
    case 0x4E5B: // 乛
        return true;
    default:
        return false;
    }
}

// Japanese reads a stroke-like character as the kana or ideograph it is only among other Japanese
// characters; beside Latin letters or digits it reads as "/", "-" or "l".
bool hostRuleStrokesStandAmongJapanese(const QList<uint>& label) {
    for (qsizetype i = 0; i < label.size(); ++i) {
        const char32_t c = label.at(i);
        if (!hostRuleIsStrokeLike(c)) {
            continue;
        }
        const bool hasBefore = i > 0;
        const bool hasAfter = i + 1 < label.size();
        if ((!hasBefore && !hasAfter) || (hasBefore && !hostRuleIsJapanese(label.at(i - 1))) ||
            (hasAfter && !hostRuleIsJapanese(label.at(i + 1)))) {
            return false;
        }
        // The prolonged sound mark lengthens the kana before it, and only that.
        if (c == 0x30FC && (!hasBefore || !hostRuleIsKana(label.at(i - 1)))) {
            return false;
        }
    }
    return true;
}

bool hostRuleIsMark(char32_t c) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Whether a mark of no script of its own (a common diacritic) is written on letters of `base`'s
// script: on Latin, Greek and Cyrillic letters, or where the mark names the script as one it serves.
bool hostRuleMarkServes(char32_t mark, UScriptCode base) {
    if (hostRuleIsLatinGreekOrCyrillic(base)) {
        return true;
    }
    return uscript_hasScript(static_cast<UChar32>(mark), base) != 0;
}

// Marks where a reader sees them for what they are: no dot above on "i", "j" or "l" (it reads as
// their own dot), nothing on a dotless "ı" or "ȷ" (which then reads as "i" or "j"), no mark twice on
// one letter, and a common diacritic only on a letter of a script that writes it.
bool hostRuleMarksRead(const QList<uint>& decomposed) {
    char32_t base = 0;
    QList<char32_t> onBase;
    for (const uint c : decomposed) {
        if (!hostRuleIsMark(c)) {
            base = c;
            onBase.clear();
            continue;
        }
        if (base == 0 || onBase.contains(c)) {
            return false;
        }
        onBase.append(c);
        if (c == 0x0307 && (base == u'i' || base == u'j' || base == u'l' || base == 0x0131 || base == 0x0237)) {
            return false;
        }
        if (base == 0x0131 || base == 0x0237) {
            return false;
        }
        const UScriptCode markScript = hostRuleScript(c);
        if ((markScript == USCRIPT_INHERITED || markScript == USCRIPT_COMMON) &&
            !hostRuleMarkServes(c, hostRuleScript(base))) {
            return false;
        }
    }
    return true;
}

// The top-level domains whose registries write names in a script whose letters each look like an
// ASCII one. A Latin label of such letters ("logın") has no such domain: under any of them it reads
// as the ASCII name it copies.
bool hostRuleDomainOfScript(UScriptCode script, const QString& tld) {
    const auto in = [&tld](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&tld](const char* name) { return tld == QLatin1String(name); });
    };
    switch (script) {
    case USCRIPT_CYRILLIC: return in({"ru", "su", "by", "bg", "kz", "kg", "mk", "mn", "rs", "tj", "ua", "uz"});
    case USCRIPT_GREEK: return in({"gr", "cy"});
    case USCRIPT_ARMENIAN: return in({"am"});
    case USCRIPT_GEORGIAN: return in({"ge"});
    case USCRIPT_HEBREW: return in({"il"});
    case USCRIPT_THAI: return in({"th"});
    case USCRIPT_ETHIOPIC: return in({"et", "er"});
    case USCRIPT_HAN: return in({"cn", "tw", "hk", "mo", "sg", "jp"});
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA: return in({"jp"});
    case USCRIPT_HANGUL: return in({"kr"});
    default: return false;
    }
}

// A label whose every letter looks like an ASCII letter or digit reads as that ASCII name.
bool hostRuleLooksLikeAscii(QStringView label) {
    const USpoofChecker* checker = hostRuleSpoofChecker();
    UErrorCode status = U_ZERO_ERROR;
    std::array<UChar, 256> buffer{};
    const int32_t length = uspoof_getSkeleton(checker, 0, reinterpret_cast<const UChar*>(label.utf16()),
                                              static_cast<int32_t>(label.size()), buffer.data(),
                                              static_cast<int32_t>(buffer.size()), &status);
    if (U_FAILURE(status)) {
        return true; // longer than any label may be: not shown in Unicode
    }
    return std::all_of(buffer.begin(), buffer.begin() + length, [](UChar c) { return c < 0x80; });
}

// Letters one language writes, shown only under its own top-level domain.
bool hostRuleLettersBelongUnder(const QList<uint>& label, const QString& tld) {
    for (const uint c : label) {
        switch (c) {
        case 0x00FE: // þ
        case 0x00DE:
        case 0x00F0: // ð
        case 0x00D0:
            if (tld != QLatin1String("is")) {
                return false;
            }
            break;
        case 0x0259: // ə
        case 0x018F:
            if (tld != QLatin1String("az")) {
                return false;
            }
            break;
        default: break;
        }
    }
    return true;
}

bool hostRuleLabelShows(QStringView label, const QString& tld, UScriptCode tldScript) {
    if (std::all_of(label.cbegin(), label.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        return true;
    }
    const USpoofChecker* checker = hostRuleSpoofChecker();
    if (!checker || label.size() > 255) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t failed = uspoof_check2(checker, reinterpret_cast<const UChar*>(label.utf16()),
                                         static_cast<int32_t>(label.size()), nullptr, &status);
    if (U_FAILURE(status) || failed != 0) {
        return false;
    }
    const QList<uint> characters = label.toUcs4();
    const UScriptCode script = hostRuleLabelScript(characters);
    if (hostRuleLooksLikeAscii(label) &&
        (script == USCRIPT_LATIN || (script != tldScript && !hostRuleDomainOfScript(script, tld)))) {
        return false;
    }
    return hostRuleStrokesStandAmongJapanese(characters) &&
           hostRuleMarksRead(label.toString().normalized(QString::NormalizationForm_D).toUcs4()) &&
           hostRuleLettersBelongUnder(characters, tld);
}

} // namespace

bool hostShowsInUnicode(QStringView host) {
    QList<QStringView> labels;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i == host.size() || isHostRuleSeparator(host.at(i))) {
            labels.append(host.mid(start, i - start));
            start = i + 1;
        }
    }
    // A trailing full stop ends the name; the label before it is the top-level domain.
    while (labels.size() > 1 && labels.last().isEmpty()) {
        labels.removeLast();
    }
    QString tld = labels.last().toString().toLower();
    if (tld.startsWith(QLatin1String("xn--"))) {
        tld = QUrl::fromAce(tld.toLatin1(), QUrl::IgnoreIDNWhitelist);
    }
    const UScriptCode tldScript =
        std::all_of(tld.cbegin(), tld.cend(), [](QChar c) { return c.unicode() < 0x80; })
            ? USCRIPT_INVALID_CODE
            : hostRuleLabelScript(tld.toUcs4());
    return std::all_of(labels.cbegin(), labels.cend(),
                       [&](QStringView label) { return hostRuleLabelShows(label, tld, tldScript); });
}

RegistrableName registrableName(QStringView host) {
    if (host.startsWith(u'[')) {
        return {}; // an IPv6 address
    }
    const qsizetype colon = host.lastIndexOf(u':');
    QStringView name = colon < 0 ? host : host.left(colon);
    while (!name.isEmpty() && isHostRuleSeparator(name.last())) {
        name.chop(1);
    }
    // An IPv4 address names no one; neither does a name of one label.
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.isDigit() || isHostRuleSeparator(c); })) {
        return {};
    }
    QString lookedUp = name.toString().toLower();
    for (QChar& c : lookedUp) {
        if (isHostRuleSeparator(c)) {
            c = u'.';
        }
    }
    const QByteArray utf8 = lookedUp.toUtf8();
    const psl_ctx_t* suffixes = hostRulePublicSuffixes();
    const char* registrable = psl_registrable_domain(suffixes, utf8.constData());
    const char* suffix = registrable ? std::strchr(registrable, '.') : nullptr;
    if (!suffix) {
        return {};
    }
    RegistrableName found;
    found.suffixListed = psl_is_public_suffix2(suffixes, suffix + 1, PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
    const qsizetype labels = QByteArray(registrable).count('.') + 1;
    qsizetype seen = 0;
    for (qsizetype i = name.size() - 1; i >= 0 && found.start < 0; --i) {
        if (isHostRuleSeparator(name.at(i)) && ++seen == labels) {
            found.start = i + 1;
        }
    }
    if (found.start < 0 && seen + 1 == labels) {
        found.start = 0;
    }
    if (found.start >= 0) {
        found.suffixStart = name.indexOf(u'.', found.start);
    }
    return found.start >= 0 && found.suffixStart > found.start ? found : RegistrableName{};
}

} // namespace qn
