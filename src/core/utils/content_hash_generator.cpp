#include "core/utils/content_hash_generator.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QHostAddress>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qn {

namespace {

using namespace std::string_view_literals;

// ---- character classes ----------------------------------------------------------------------

enum CharClass : unsigned char {
    kUnreserved = 1 << 0,    // ALPHA DIGIT - . _ ~
    kSubDelim = 1 << 1,      // ! $ & ' ( ) * + , ; =
    kPathExtra = 1 << 2,     // : @ /
    kFragmentExtra = 1 << 3, // ?
};

constexpr std::array<unsigned char, 256> makeClassTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[static_cast<size_t>(c)] = kUnreserved;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[static_cast<size_t>(c)] = kUnreserved;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<size_t>(c)] = kUnreserved;
    for (unsigned char c : {'-', '.', '_', '~'})
        table[c] = kUnreserved;
    for (unsigned char c : {'!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '='})
        table[c] = kSubDelim;
    for (unsigned char c : {':', '@', '/'})
        table[c] = kPathExtra;
    table[static_cast<unsigned char>('?')] = kFragmentExtra;
    return table;
}

constexpr std::array<unsigned char, 256> kClass = makeClassTable();

constexpr unsigned char kHostAllowed = kUnreserved | kSubDelim;
constexpr unsigned char kPathAllowed = kUnreserved | kSubDelim | kPathExtra;
constexpr unsigned char kFragmentAllowed = kPathAllowed | kFragmentExtra;

inline bool isUnreserved(unsigned char c) {
    return (kClass[c] & kUnreserved) != 0;
}

inline int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

inline void appendEscape(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(kHexUpper[c >> 4]);
    out.push_back(kHexUpper[c & 0xF]);
}

inline void asciiLowerInPlace(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

// The repairs a lenient URI parser makes to one component: a valid escape of an unreserved
// character is decoded, other valid escapes get upper-case hex digits, a "%" that starts no
// escape becomes "%25", and bytes the component may not hold (non-ASCII included, so characters
// end up as their UTF-8 escapes) are escaped.
void normalizeComponent(std::string_view in, unsigned char allowed, std::string& out,
                        bool backslashToSlash = false) {
    out.reserve(out.size() + in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c == '%') {
            if (i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
                const auto byte = static_cast<unsigned char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
                if (isUnreserved(byte)) {
                    out.push_back(static_cast<char>(byte));
                } else {
                    appendEscape(out, byte);
                }
                i += 2;
            } else {
                out += "%25";
            }
            continue;
        }
        if (backslashToSlash && c == '\\') {
            c = '/';
        }
        if ((kClass[c] & allowed) != 0) {
            out.push_back(static_cast<char>(c));
        } else {
            appendEscape(out, c);
        }
    }
}

// Escapes every byte a path may not hold, "%" included (the input is decoded text).
void encodeForPath(std::string_view in, std::string& out) {
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if ((kClass[c] & kPathAllowed) != 0) {
            out.push_back(ch);
        } else {
            appendEscape(out, c);
        }
    }
}

// Only ASCII letters, digits and - _ . ~ stand as themselves; a blank is "%20", not "+".
void strictEncode(std::string_view in, std::string& out) {
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            appendEscape(out, c);
        }
    }
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(extra) >= n) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// Percent-decodes a query key or value with "+" read as a blank. A "%" that starts no escape stays
// as it is (the lenient parse turned it into "%25" first).
std::string decodeQueryComponent(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    bool sawHighByte = false;
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            const auto byte = static_cast<unsigned char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            sawHighByte |= byte >= 0x80;
            out.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    if (sawHighByte && !isValidUtf8(out)) {
        throw UrlFormatException("Invalid UTF-8 in the percent escapes of a URL query");
    }
    return out;
}

// RFC 3986 remove_dot_segments for a path that starts with "/".
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string_view> out;
    const std::string_view rest = std::string_view(path).substr(1);
    size_t start = 0;
    while (true) {
        const size_t slash = rest.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = rest.substr(start, last ? std::string_view::npos : slash - start);
        if (segment == ".") {
            if (last)
                out.emplace_back();
        } else if (segment == "..") {
            if (!out.empty())
                out.pop_back();
            if (last)
                out.emplace_back();
        } else {
            out.push_back(segment);
        }
        if (last)
            break;
        start = slash + 1;
    }
    std::string result = "/";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            result.push_back('/');
        result.append(out[i]);
    }
    return result;
}

bool hasDotSegment(std::string_view path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '.' || (i > 0 && path[i - 1] != '/'))
            continue;
        const size_t end = i + 1 < path.size() && path[i + 1] == '.' ? i + 2 : i + 1;
        if (end == path.size() || path[end] == '/')
            return true;
    }
    return false;
}

// ---- the sites ------------------------------------------------------------------------------

constexpr std::string_view kXDomain = "x.com";
constexpr std::string_view kFacebookDomain = "facebook.com";
constexpr std::string_view kYouTubeDomain = "youtube.com";
constexpr std::string_view kYouTubeShortDomain = "youtu.be";
constexpr std::string_view kTikTokDomain = "tiktok.com";

const std::unordered_map<std::string_view, std::string_view>& hostAliases() {
    static const std::unordered_map<std::string_view, std::string_view> aliases = {
        {"twitter.com", kXDomain},
        {"www.twitter.com", kXDomain},
        {"mobile.twitter.com", kXDomain},
        {"m.twitter.com", kXDomain},
        {"www.x.com", kXDomain},
        {"mobile.x.com", kXDomain},
        {"m.facebook.com", kFacebookDomain},
        {"www.facebook.com", kFacebookDomain},
        {"web.facebook.com", kFacebookDomain},
        {"touch.facebook.com", kFacebookDomain},
        {"mobile.facebook.com", kFacebookDomain},
        {"www.youtube.com", kYouTubeDomain},
        {"m.youtube.com", kYouTubeDomain},
        {"youtube-nocookie.com", kYouTubeDomain},
        {"www.youtube-nocookie.com", kYouTubeDomain},
        {"www.youtu.be", kYouTubeShortDomain},
        {"www.tiktok.com", kTikTokDomain},
        {"m.tiktok.com", kTikTokDomain},
    };
    return aliases;
}

using KeySet = std::unordered_set<std::string_view>;

const KeySet& strippedKeys() {
    static const KeySet keys = {
        "_ga",
        "_gl",
        "_hsenc",
        "_hsmi",
        "_openstat",
        "action_object_map",
        "action_ref_map",
        "action_type_map",
        "adgroupid",
        "adid",
        "cfid",
        "cftoken",
        "cmpid",
        "dclid",
        "epik",
        "fb_action_ids",
        "fb_action_types",
        "fb_ref",
        "fb_source",
        "fbclid",
        "gbraid",
        "gcl_au",
        "gclid",
        "gclsrc",
        "guccounter",
        "guce_referrer",
        "guce_referrer_sig",
        "hmb_campaign",
        "hmb_medium",
        "hmb_source",
        "icid",
        "igsh",
        "igshid",
        "jsessionid",
        "mc_cid",
        "mc_eid",
        "mibextid",
        "mkt_tok",
        "msclkid",
        "ncid",
        "oly_enc_id",
        "phpsessid",
        "ref_src",
        "ref_url",
        "scid",
        "si",
        "s_kwcid",
        "sessionid",
        "spm",
        "sr_share",
        "srsltid",
        "ttclid",
        "twclid",
        "__twitter_impression",
        "vero_conv",
        "wbraid",
        "yclid",
        "ysclid",
    };
    return keys;
}

const KeySet* siteKeys(std::string_view host) {
    static const KeySet x = {"s", "t", "ref_src", "ref_url"};
    static const KeySet facebook = {"__tn__",      "__cft__[0]", "eid",         "notif_id", "notif_t",
                                    "ref",         "hc_ref",     "hc_location", "extid",    "acontext",
                                    "cachebuster", "paipv",      "rdid"};
    static const KeySet youtube = {"ab_channel", "feature", "pp", "t", "themerefresh"};
    static const KeySet tiktok = {"_r",
                                  "_t",
                                  "checksum",
                                  "enter_from",
                                  "is_from_webapp",
                                  "sec_user_id",
                                  "sender_device",
                                  "share_app_id",
                                  "share_link_id",
                                  "social_sharing",
                                  "tt_from",
                                  "u_code",
                                  "web_id"};
    if (host == kXDomain)
        return &x;
    if (host == kFacebookDomain)
        return &facebook;
    if (host == kYouTubeDomain)
        return &youtube;
    if (host == kTikTokDomain)
        return &tiktok;
    return nullptr;
}

bool isTikTokIdKey(std::string_view lowerKey) {
    return lowerKey == "item_id"sv || lowerKey == "video_id"sv || lowerKey == "modal_id"sv ||
           lowerKey == "share_item_id"sv || lowerKey == "aweme_id"sv;
}

// Compiled once and kept for the run.
const QRegularExpression& tikTokFragmentPattern() {
    static const QRegularExpression re(QStringLiteral("(?:^|/)(?:video|photo)/([0-9]+)"));
    return re;
}
const QRegularExpression& shortLinkPathPattern() {
    static const QRegularExpression re(QStringLiteral("^/([A-Za-z0-9_-]{6,})$"));
    return re;
}
const QRegularExpression& videoPathPattern() {
    static const QRegularExpression re(QStringLiteral("^/(?:shorts|live|embed|v)/([A-Za-z0-9_-]{6,})$"));
    return re;
}
const QRegularExpression& tikTokProfilePattern() {
    static const QRegularExpression re(QStringLiteral("^/@([^/]+)$"));
    return re;
}

struct Pair {
    std::string key;
    std::string value;
    std::string lowerKey;
};

Pair makePair(std::string key, std::string value) {
    std::string lower = key;
    asciiLowerInPlace(lower);
    return Pair{std::move(key), std::move(value), std::move(lower)};
}

bool hasSupplementary(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

// Orders texts by their UTF-16 code units. UTF-8 byte order is code point order, which agrees
// with UTF-16 order unless a character beyond the BMP is involved.
bool utf16Less(const std::string& a, const std::string& b) {
    if (!hasSupplementary(a) && !hasSupplementary(b)) {
        return a < b;
    }
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())) <
           QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
}

bool shouldStrip(const Pair& pair, const KeySet* site) {
    const std::string_view key = pair.lowerKey;
    if (key.starts_with("utm_") || key.starts_with("aspsessionid"))
        return true;
    if (strippedKeys().count(key) != 0)
        return true;
    return site != nullptr && site->count(key) != 0;
}

void replaceVideoIdPair(std::vector<Pair>& pairs, const QString& id) {
    std::erase_if(pairs, [](const Pair& p) { return p.lowerKey == "v"; });
    pairs.push_back(makePair("v", id.toStdString()));
}

QString latin1(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The host (lower case, an alias replaced by its site's main name) and the port (none when it is
// the scheme's default) of an authority; false when the authority is malformed.
bool contentHashParseAuthority(std::string_view authority, const std::string& scheme, std::string& host,
                               std::optional<int>& port) {
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1); // user information never reaches the result
    }
    std::string_view portText;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view literal = authority.substr(1, close - 1);
        const size_t zone = literal.find('%');
        const std::string_view address = literal.substr(0, zone);
        QHostAddress parsed;
        if (!parsed.setAddress(latin1(address)) || parsed.protocol() != QAbstractSocket::IPv6Protocol) {
            return false;
        }
        host = "[";
        host.append(address);
        if (zone != std::string_view::npos) {
            normalizeComponent(literal.substr(zone), kHostAllowed, host);
        }
        host.push_back(']');
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                return false;
            }
            portText = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        const std::string_view regName = authority.substr(0, colon);
        // Brackets belong only around an IP literal; inside a host name the address is malformed
        // rather than something to escape.
        if (regName.find_first_of("[]") != std::string_view::npos) {
            return false;
        }
        normalizeComponent(regName, kHostAllowed, host);
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (host.empty()) {
        return false;
    }
    asciiLowerInPlace(host);

    if (!portText.empty()) {
        int value = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
            if (value > 65535) {
                return false;
            }
        }
        if (!((value == 80 && scheme == "http") || (value == 443 && scheme == "https"))) {
            port = value;
        }
    }

    if (const auto alias = hostAliases().find(host); alias != hostAliases().end()) {
        host = std::string(alias->second);
    }
    return true;
}

// The query's key-value pairs, decoded, empty pieces left out.
std::vector<Pair> contentHashQueryPairs(std::string_view query) {
    std::vector<Pair> pairs;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        if (piece.empty()) {
            continue;
        }
        const size_t eq = piece.find('=');
        std::string key = decodeQueryComponent(piece.substr(0, eq));
        std::string value =
            eq == std::string_view::npos ? std::string() : decodeQueryComponent(piece.substr(eq + 1));
        pairs.push_back(makePair(std::move(key), std::move(value)));
    }
    return pairs;
}

// The forms under which the video sites share one video become one address.
void contentHashApplySiteForms(std::string& host, std::string& path, std::vector<Pair>& pairs,
                               std::string_view fragment) {
    // A short-video link shared from the app can carry its video id only in the fragment.
    if (host == kTikTokDomain && !fragment.empty()) {
        std::string normalizedFragment;
        normalizeComponent(fragment, kFragmentAllowed, normalizedFragment);
        const auto match = tikTokFragmentPattern().match(latin1(normalizedFragment));
        const bool hasIdPair =
            std::any_of(pairs.begin(), pairs.end(), [](const Pair& p) { return isTikTokIdKey(p.lowerKey); });
        if (match.hasMatch() && !hasIdPair) {
            pairs.push_back(makePair("item_id", match.captured(1).toStdString()));
        }
    }

    // Share forms of one video become its watch page.
    if (host == kYouTubeShortDomain) {
        const auto match = shortLinkPathPattern().match(latin1(path));
        if (match.hasMatch()) {
            host = std::string(kYouTubeDomain);
            path = "/watch";
            replaceVideoIdPair(pairs, match.captured(1));
        }
    } else if (host == kYouTubeDomain) {
        const auto match = videoPathPattern().match(latin1(path));
        if (match.hasMatch()) {
            path = "/watch";
            replaceVideoIdPair(pairs, match.captured(1));
        }
    } else if (host == kTikTokDomain) {
        const auto match = tikTokProfilePattern().match(latin1(path));
        if (match.hasMatch()) {
            const auto idPair = std::find_if(pairs.begin(), pairs.end(), [](const Pair& p) {
                return isTikTokIdKey(p.lowerKey) &&
                       !QString::fromUtf8(p.value.data(), static_cast<qsizetype>(p.value.size()))
                            .trimmed()
                            .isEmpty();
            });
            if (idPair != pairs.end()) {
                const QByteArray id =
                    QString::fromUtf8(idPair->value.data(), static_cast<qsizetype>(idPair->value.size()))
                        .trimmed()
                        .toUtf8();
                std::string newPath = "/@" + match.captured(1).toStdString() + "/video/";
                encodeForPath(std::string_view(id.constData(), static_cast<size_t>(id.size())), newPath);
                path = std::move(newPath);
                std::erase_if(pairs, [](const Pair& p) { return isTikTokIdKey(p.lowerKey); });
            }
        }
    }
}

std::optional<std::string> normalize(const QString& input) {
    const QByteArray bytes = input.trimmed().toUtf8();
    const std::string_view s(bytes.constData(), static_cast<size_t>(bytes.size()));

    // Scheme: up to the first ":" that comes before any "/", "?" or "#".
    const size_t schemeEnd = s.find_first_of(":/?#");
    if (schemeEnd == std::string_view::npos || s[schemeEnd] != ':' || schemeEnd == 0) {
        return std::nullopt;
    }
    std::string scheme(s.substr(0, schemeEnd));
    if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) {
        return std::nullopt;
    }
    for (const char c : scheme) {
        if (!(isUnreserved(static_cast<unsigned char>(c)) || c == '+') || c == '_' || c == '~') {
            return std::nullopt;
        }
    }
    asciiLowerInPlace(scheme);

    // Without an authority there is no host (mailto:, a path-only URI …).
    std::string_view rest = s.substr(schemeEnd + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string host;
    std::optional<int> port;
    if (!contentHashParseAuthority(rest.substr(0, authorityEnd), scheme, host, port)) {
        return std::nullopt;
    }
    rest.remove_prefix(authorityEnd);

    // Path, query and fragment.
    const size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    std::string path;
    normalizeComponent(rest.substr(0, pathEnd), kPathAllowed, path, /*backslashToSlash=*/true);
    rest.remove_prefix(pathEnd);
    if (hasDotSegment(path)) {
        path = removeDotSegments(path);
    }
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }

    std::string_view query;
    std::string_view fragment;
    if (rest.starts_with('?')) {
        const size_t hash = rest.find('#');
        query = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
        rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
    }
    if (rest.starts_with('#')) {
        fragment = rest.substr(1);
    }

    std::vector<Pair> pairs = contentHashQueryPairs(query);
    contentHashApplySiteForms(host, path, pairs, fragment);

    const KeySet* site = siteKeys(host);
    std::erase_if(pairs, [site](const Pair& p) { return shouldStrip(p, site); });
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        if (a.key != b.key)
            return utf16Less(a.key, b.key);
        return utf16Less(a.value, b.value);
    });

    std::string result;
    result.reserve(scheme.size() + host.size() + path.size() + 32);
    result += scheme;
    result += "://";
    result += host;
    if (port) {
        result.push_back(':');
        result += std::to_string(*port);
    }
    result += path;
    for (size_t i = 0; i < pairs.size(); ++i) {
        result.push_back(i == 0 ? '?' : '&');
        strictEncode(pairs[i].key, result);
        result.push_back('=');
        strictEncode(pairs[i].value, result);
    }
    return result;
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

std::optional<QString> ContentHashGenerator::normalizeUrlForHash(const QString& url) {
    const auto normalized = normalize(url);
    if (!normalized) {
        return std::nullopt;
    }
    return QString::fromUtf8(normalized->data(), static_cast<qsizetype>(normalized->size()));
}

std::optional<QString> ContentHashGenerator::hashUrl(const QString& url) {
    const auto normalized = normalize(url);
    if (!normalized) {
        return std::nullopt;
    }
    return sha256Hex(QByteArray::fromRawData(normalized->data(), static_cast<qsizetype>(normalized->size())));
}

QCoro::Task<std::optional<QString>> ContentHashGenerator::hashFile(QString path) {
    using Result = std::optional<QString>;
    // Digesting a large capture takes a while, so it runs on the pool, not on the UI thread.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path]() {
        Result result;
        try {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                if (hash.addData(&file) && file.error() == QFileDevice::NoError) {
                    result = QString::fromLatin1(hash.result().toHex());
                }
            }
        } catch (...) {
            result.reset(); // a hash that cannot be computed is simply absent
        }
        promise->addResult(result);
        promise->finish();
    });
    co_return co_await future;
}

} // namespace qn
