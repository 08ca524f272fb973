#include "core/utils/host_display_rule.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <libpsl.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace qn {

bool isHostLabelSeparator(QChar c) {
    return c == u'.' || c == QChar(0x3002) || c == QChar(0xFF0E) || c == QChar(0xFF61);
}

namespace {

// Configures the checker `open` made: its level, its checks, the characters it allows. Absent, and
// nothing else asked of ICU, when it could not be opened: after a failed open ICU's other spoof
// functions find their data missing too.
USpoofChecker* hostRuleConfiguredChecker(HostDisplayRule::OpenChecker open) {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* made = open ? open(&status) : nullptr;
    if (U_FAILURE(status) || !made) {
        if (made) {
            uspoof_close(made);
        }
        return nullptr;
    }
    uspoof_setRestrictionLevel(made, USPOOF_HIGHLY_RESTRICTIVE);
    uspoof_setChecks(made,
                     USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS | USPOOF_CHAR_LIMIT |
                         USPOOF_MIXED_SCRIPT_CONFUSABLE,
                     &status);
    // The characters allowed in identifiers, and the hyphen of host names. Not the punctuation the
    // inclusion set adds (apostrophes, colons, hyphens that are not the ASCII one): in a host each
    // reads as something it is not. The two middle dots that join words are let through here and
    // held to where they may stand by the rule itself. Nor "ĸ", a "k" to any reader.
    const USet* recommended = U_SUCCESS(status) ? uspoof_getRecommendedSet(&status) : nullptr;
    USet* allowed = recommended && U_SUCCESS(status) ? uset_cloneAsThawed(recommended) : nullptr;
    if (allowed) {
        uset_add(allowed, u'-');
        uset_add(allowed, 0x00B7);
        uset_add(allowed, 0x30FB);
        uset_remove(allowed, 0x0138);
        uspoof_setAllowedChars(made, allowed, &status);
        uset_close(allowed);
    }
    if (U_FAILURE(status) || !allowed) {
        uspoof_close(made);
        return nullptr;
    }
    return made;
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

bool hostRuleWrittenIn(char32_t c, std::initializer_list<UScriptCode> scripts) {
    return std::any_of(scripts.begin(), scripts.end(), [c](UScriptCode script) {
        return uscript_hasScript(static_cast<UChar32>(c), script) != 0;
    });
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

// Han and kana, and the marks and signs Japanese writes with them (the prolonged sound mark, the
// katakana middle dot).
bool hostRuleIsJapanese(char32_t c) {
    return hostRuleWrittenIn(c, {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA});
}

bool hostRuleIsKana(char32_t c) {
    return hostRuleWrittenIn(c, {USCRIPT_HIRAGANA, USCRIPT_KATAKANA});
}

// Katakana and ideographs drawn as a stroke: a slash or a backslash.
bool hostRuleIsStrokeLike(char32_t c) {
    switch (c) {
    case 0x30CE: // ノ
    case 0x30BD: // ソ
    case 0x30BE: // ゾ
    case 0x30F3: // ン
    case 0x30FD: // ヽ
    case 0x30FE: // ヾ
    case 0x4E36: // 丶
    case 0x4E3F: // 丿
    case 0x4E40: // 乀
    case 0x4E41: // 乁
        return true;
    default:
        return false;
    }
}

// Han and Bopomofo characters drawn as a Latin letter or a dash: beside Latin letters "丅est" reads
// "Test", "google七com" "googletcom", "ipㄧaddress" "ip-address".
constexpr char16_t kHanLatinLookAlikes[] = u"一丁七丅丆丨丩丫乂乛十工讠〇ㄈㄐㄒㄚㄟㄧㄨㄩㆲㆳㆺ";

bool hostRuleIsHanLatinLookAlike(char32_t c) {
    const std::u16string_view lookAlikes(kHanLatinLookAlikes);
    return c <= 0xFFFF && lookAlikes.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// The neighbours of the character at `i`: before it and after it, where there are any.
template <typename Test>
bool hostRuleAnyNeighbour(const QList<uint>& label, qsizetype i, Test test) {
    return (i > 0 && test(label.at(i - 1))) || (i + 1 < label.size() && test(label.at(i + 1)));
}

// Japanese reads a stroke-like character as the kana or ideograph it is beside other Japanese; with
// only Latin letters or digits around it reads as "/" or "\". A stroke alone in its label reads as
// Japanese only under a Japanese top-level domain ("ノ.jp"). The marks that repeat or lengthen a
// kana stand only after one; the katakana middle dot only among Japanese characters. Among Latin
// letters, the Han and Bopomofo look-alikes stand only between Chinese or Japanese characters.
bool hostRuleJapaneseReads(const QList<uint>& label, bool underJapaneseDomain) {
    const bool hasLatin =
        std::any_of(label.cbegin(), label.cend(), [](uint c) { return hostRuleScript(c) == USCRIPT_LATIN; });
    const auto notJapanese = [](uint c) { return !hostRuleIsJapanese(c); };
    const auto notChineseOrJapanese = [](uint c) {
        return !hostRuleWrittenIn(c, {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_BOPOMOFO});
    };
    for (qsizetype i = 0; i < label.size(); ++i) {
        const char32_t c = label.at(i);
        const bool alone = label.size() == 1;
        if (hostRuleIsStrokeLike(c) &&
            (alone ? !underJapaneseDomain : !hostRuleAnyNeighbour(label, i, hostRuleIsJapanese))) {
            return false;
        }
        if ((c == 0x30FD || c == 0x30FE) &&
            (i == 0 || !hostRuleWrittenIn(label.at(i - 1), {USCRIPT_KATAKANA}))) {
            return false;
        }
        if (c == 0x30FC && (i == 0 || !hostRuleIsKana(label.at(i - 1)))) {
            return false;
        }
        if (c == 0x30FB && (alone || hostRuleAnyNeighbour(label, i, notJapanese))) {
            return false;
        }
        if (hasLatin && hostRuleIsHanLatinLookAlike(c) && hostRuleAnyNeighbour(label, i, notChineseOrJapanese)) {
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
// one letter, a common diacritic only on a letter of a script that writes it, and the kana voiced
// sound marks only on kana (on a Latin letter they are a speck: "google゙").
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
        if ((c == 0x3099 || c == 0x309A) && !hostRuleIsKana(base)) {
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
    case USCRIPT_LAO: return in({"la"});
    case USCRIPT_MYANMAR: return in({"mm"});
    case USCRIPT_ETHIOPIC: return in({"et", "er"});
    case USCRIPT_HAN: return in({"cn", "tw", "hk", "mo", "sg", "jp"});
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA: return in({"jp"});
    case USCRIPT_HANGUL: return in({"kr"});
    default: return false;
    }
}

// Letters ICU's confusable skeleton leaves outside ASCII (or maps to a form outside it: "з" to "ɜ",
// "н" to "ʜ"), though each reads as the ASCII letter or digit given; both forms are listed. A label
// of them and of letters ICU maps into ASCII reads as an ASCII name ("зоо" as "300", "ορεν" as
// "open"). The browsers' published mappings, with the skeleton forms ICU gives them.
struct HostRuleReading {
    const char16_t* letters;
    const char* reads;
};
constexpr HostRuleReading kReadsAsAscii[] = {
    {u"ӕ", "ae"},
    {u"ϼҏ", "p"},
    {u"ħнћңҥӈӊԋԧԩʜ", "h"},
    {u"ĸκкқҝҟҡӄԟᴋ", "k"},
    {u"ŋпԥกחᴨ", "n"},
    {u"ŧтҭԏ七丅丆丁ᴛ", "t"},
    {u"ƅьҍвʙ", "b"},
    {u"ωшщพฟພຟ", "w"},
    {u"мӎʍᴍ", "m"},
    {u"єҽҿၔεꞓɛ", "e"},
    {u"ґ", "r"},
    {u"ғӻ", "f"},
    {u"ҫင", "c"},
    {u"ұ丫", "y"},
    {u"χҳӽӿ乂", "x"},
    {u"ԃძ", "d"},
    {u"ԍဌ", "g"},
    {u"ടรຣຮ", "s"},
    {u"၂", "j"},
    {u"०০੦૦ଠ୦೦စ", "o"},
    {u"৭੧૧", "q"},
    {u"บບ", "u"},
    {u"θ", "0"},
    {u"२২੨૨೩೭շ", "2"},
    {u"зҙӡउওਤ੩૩౩ဒვპੜკɜ", "3"},
    {u"੫丩ㄐ", "4"},
    {u"ճ", "6"},
    {u"৪੪୫", "8"},
    {u"૭୨౨", "9"},
};

const QHash<char16_t, QString>& hostRuleAsciiReadings() {
    static const QHash<char16_t, QString> readings = [] {
        QHash<char16_t, QString> made;
        for (const HostRuleReading& reading : kReadsAsAscii) {
            for (const char16_t* c = reading.letters; *c; ++c) {
                made.insert(*c, QString::fromLatin1(reading.reads));
            }
        }
        return made;
    }();
    return readings;
}

QString hostRuleReadAsAscii(QStringView text) {
    const QHash<char16_t, QString>& readings = hostRuleAsciiReadings();
    QString read;
    read.reserve(text.size());
    for (const QChar c : text) {
        const auto found = readings.constFind(c.unicode());
        if (found == readings.constEnd()) {
            read.append(c);
        } else {
            read.append(*found);
        }
    }
    return read;
}

// Characters that read as ASCII digits: letters of Cyrillic, Greek, Armenian, Georgian, Myanmar and
// the Indic scripts, other systems' digits, two Han and Bopomofo characters. A label of them and
// ASCII digits reads as a number ("12з4567890", "০২", "੨੨੨").
constexpr char16_t kDigitLookAlikes[] =
    u"θзҙӡշճ२उ०ও২৪০ਤ੦੨੩੪੫ੜ૦૨૩૭୦୨୫౦౨౩೦೩೭൦௦ဒ၀ვპკ丩ㄐ";

bool hostRuleReadsAsNumber(QStringView label) {
    const std::u16string_view lookAlikes(kDigitLookAlikes);
    bool lookAlike = false;
    for (const QChar c : label) {
        if (c >= u'0' && c <= u'9') {
            continue;
        }
        if (lookAlikes.find(c.unicode()) == std::u16string_view::npos) {
            return false;
        }
        lookAlike = true;
    }
    return lookAlike;
}

// Per script, its letters that read as Latin ones. A label whose letters of that script are all
// among them reads as a Latin name, whatever the skeleton makes of them. The browsers' published
// sets; Thai's is the one for the fonts this system draws Thai with.
struct HostRuleScriptLookAlikes {
    UScriptCode script;
    const char16_t* letters;
};
constexpr HostRuleScriptLookAlikes kScriptLookAlikes[] = {
    {USCRIPT_ARMENIAN, u"ագզէլհյոսւօՙ"},
    {USCRIPT_CYRILLIC, u"аысԁеԍһіюкјӏорԗԛѕԝхуъьҽпгѵѡ"},
    {USCRIPT_ETHIOPIC, u"ሀሠሰስበነተከዐዕዘጠፐꬅ"},
    {USCRIPT_GEORGIAN, u"იოყძხჽჿ"},
    {USCRIPT_GREEK, u"αικνρυωηοτ"},
    {USCRIPT_HEBREW, u"דוחיןסװײ׳ﬦ"},
    {USCRIPT_BENGALI, u"০৭"},
    {USCRIPT_DEVANAGARI, u"ऽ०ॱ"},
    {USCRIPT_GUJARATI, u"ડટ૦૧"},
    {USCRIPT_GURMUKHI, u"੦੧"},
    {USCRIPT_KANNADA, u"ಽ೦೧"},
    {USCRIPT_MALAYALAM, u"ടഠധനറ൦"},
    {USCRIPT_ORIYA, u"ଠ୦୮"},
    {USCRIPT_TAMIL, u"டப௦"},
    {USCRIPT_TELUGU, u"౦౧"},
    {USCRIPT_MYANMAR, u"ခဂငထပဝ၀၂ၔၜ\u1090\u1091\u1095\u1096\u1097"},
    {USCRIPT_THAI, u"ทนบพรหเแ๐ดลปฟม"},
    {USCRIPT_LAO, u"ບພຟຣຮ"},
};

bool hostRuleLettersReadAsLatin(const QList<uint>& label) {
    for (const HostRuleScriptLookAlikes& set : kScriptLookAlikes) {
        const std::u16string_view letters(set.letters);
        bool any = false;
        bool all = true;
        for (const uint c : label) {
            if (hostRuleScript(c) != set.script) {
                continue;
            }
            any = true;
            all = all && c <= 0xFFFF && letters.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
        }
        if (any) {
            return all;
        }
    }
    return false;
}

bool hostRuleAllAscii(QStringView text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// ICU's confusable skeleton of `text`; absent where ICU cannot make one.
std::optional<QString> hostRuleSkeleton(const USpoofChecker* checker, QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    const int32_t needed = uspoof_getSkeleton(checker, 0, source, length, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return std::nullopt;
    }
    QString skeleton(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    uspoof_getSkeleton(checker, 0, source, length, reinterpret_cast<UChar*>(skeleton.data()), needed, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return skeleton;
}

// A label that reads as an ASCII name. A Latin label is judged by ICU's skeleton alone: the further
// readings are of other scripts' letters, and Latin ones ("ß", "æ") are letters of their languages.
bool hostRuleReadsAsAscii(const USpoofChecker* checker, QStringView label, UScriptCode script, const QList<uint>& characters) {
    if (script == USCRIPT_LATIN) {
        const std::optional<QString> skeleton = hostRuleSkeleton(checker, label);
        return !skeleton || hostRuleAllAscii(*skeleton);
    }
    if (hostRuleLettersReadAsLatin(characters)) {
        return true;
    }
    const std::optional<QString> skeleton = hostRuleSkeleton(checker, hostRuleReadAsAscii(label));
    return !skeleton || hostRuleAllAscii(hostRuleReadAsAscii(*skeleton));
}

// Letters one language writes, shown only under its own top-level domain: Icelandic "þ" and "ð",
// Azerbaijani "ə", and the middle dot of Catalan's "l·l", which only there, between two "l", reads
// as anything but a dot.
bool hostRuleLettersBelongUnder(const QList<uint>& label, const QString& tld) {
    for (qsizetype i = 0; i < label.size(); ++i) {
        switch (label.at(i)) {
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
        case 0x00B7: { // ·
            const auto isL = [](uint c) { return c == u'l' || c == u'L'; };
            if (tld != QLatin1String("cat") || i == 0 || i + 1 == label.size() || !isL(label.at(i - 1)) ||
                !isL(label.at(i + 1))) {
                return false;
            }
            break;
        }
        default: break;
        }
    }
    return true;
}

bool hostRuleLabelShows(const USpoofChecker* checker, QStringView label, const QString& tld, UScriptCode tldScript) {
    if (hostRuleAllAscii(label)) {
        return true;
    }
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
    const bool ownDomain = script != USCRIPT_LATIN && (script == tldScript || hostRuleDomainOfScript(script, tld));
    if (!ownDomain && hostRuleReadsAsAscii(checker, label, script, characters)) {
        return false;
    }
    const bool underJapaneseDomain = tld == QLatin1String("jp") || tldScript == USCRIPT_HAN ||
                                     tldScript == USCRIPT_HIRAGANA || tldScript == USCRIPT_KATAKANA;
    return !hostRuleReadsAsNumber(label) && hostRuleJapaneseReads(characters, underJapaneseDomain) &&
           hostRuleMarksRead(label.toString().normalized(QString::NormalizationForm_D).toUcs4()) &&
           hostRuleLettersBelongUnder(characters, tld);
}

} // namespace

HostDisplayRule::HostDisplayRule(OpenChecker open) : m_checker(hostRuleConfiguredChecker(open)) {}

HostDisplayRule::~HostDisplayRule() {
    if (m_checker) {
        uspoof_close(m_checker);
    }
}

bool HostDisplayRule::showsInUnicode(QStringView host) const {
    QList<QStringView> labels;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i == host.size() || isHostLabelSeparator(host.at(i))) {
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
    const UScriptCode tldScript = hostRuleAllAscii(tld) ? USCRIPT_INVALID_CODE : hostRuleLabelScript(tld.toUcs4());
    const USpoofChecker* checker = m_checker;
    return std::all_of(labels.cbegin(), labels.cend(),
                       [&](QStringView label) { return hostRuleLabelShows(checker, label, tld, tldScript); });
}

bool hostShowsInUnicode(QStringView host) {
    // Opened once; asking it afterwards is safe from any thread.
    static const HostDisplayRule rule(&uspoof_open);
    return rule.showsInUnicode(host);
}

RegistrableName registrableName(QStringView host) {
    if (host.startsWith(u'[')) {
        return {}; // an IPv6 address
    }
    const qsizetype colon = host.lastIndexOf(u':');
    QStringView name = colon < 0 ? host : host.left(colon);
    while (!name.isEmpty() && isHostLabelSeparator(name.last())) {
        name.chop(1);
    }
    // An IPv4 address names no one; neither does a name of one label.
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.isDigit() || isHostLabelSeparator(c); })) {
        return {};
    }
    QString lookedUp = name.toString().toLower();
    for (QChar& c : lookedUp) {
        if (isHostLabelSeparator(c)) {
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
        if (isHostLabelSeparator(name.at(i)) && ++seen == labels) {
            found.start = i + 1;
        }
    }
    if (found.start < 0 && seen + 1 == labels) {
        found.start = 0;
    }
    if (found.start >= 0) {
        // The separator that ends the registrable name's label, whichever form of full stop it is.
        const auto end = std::find_if(name.cbegin() + found.start, name.cend(), isHostLabelSeparator);
        found.suffixStart = end == name.cend() ? -1 : end - name.cbegin();
    }
    return found.start >= 0 && found.suffixStart > found.start ? found : RegistrableName{};
}

} // namespace qn
