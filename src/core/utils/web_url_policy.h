#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace qn {

// The web address in a text, when it is one the application may open or fetch: an http or https
// URI with a host and no control character, line separator or paragraph separator. Absent for
// anything else. Every address that comes from outside (shared, dropped, copied) is judged here.
std::optional<QUrl> tryParseWebUrl(const std::optional<QString>& text);

bool isSafeWebUrl(const std::optional<QString>& text);

// C0 controls (NUL included), DEL and C1 controls.
bool isControlCharacter(char32_t c);
// U+2028 and U+2029: line breaks that are no control characters.
bool isLineSeparator(char32_t c);

// A character that draws nothing, breaks the line, or turns the direction the text after it is
// drawn in: joiners and zero-width spaces, direction marks, embeddings, overrides and isolates,
// fillers, variation selectors, tag characters, controls, line and paragraph separators, every
// space but the plain one; and the full-width solidus, which reads as the end of a host. In an
// address it makes the text on screen name another address than the one opened.
bool isHiddenAddressCharacter(char32_t c);
bool hasHiddenAddressCharacters(QStringView text);

// A web address as it is shown to the user. The host it opens must stand whole and be read as
// the host, so everything before it that is not printable ASCII (a space, a letter that reads as
// "/", anything outside ASCII in the user info) is shown escaped, and so is every hidden character
// anywhere. Such an address is shown as it will be opened: in its encoded form, the host in ASCII;
// a text that is no web address gets those characters escaped the same way. A host that does not
// read as written (webHostDisplayText) stands in its ASCII form, the rest of the address as it
// stands. Anything else (ordinary addresses, hosts of one script) is shown as it stands.
QString webAddressDisplayText(const QString& text);

// Where the host stands in a text that begins (after blanks) with "scheme://": from after the
// user info's "@" to the end of the authority (the port included). Absent for any other text.
struct WebAddressHostSpan {
    qsizetype authorityStart = 0;
    qsizetype hostStart = 0;
    qsizetype hostEnd = 0;
};
std::optional<WebAddressHostSpan> webAddressHostSpan(QStringView text);

// Whether a label of a host, in Unicode, reads as the name it is: nothing but letters, digits and
// hyphens of one script, or of scripts a language writes together (Han with Hiragana and Katakana,
// with Bopomofo or with Hangul, each also with Latin), and the combining marks of those scripts
// but the overlays that draw a stroke over a letter, and the middle dots that join a word's parts
// ("l·l", "・"; hostShowsInUnicode holds them to where they may stand). Anything else (a slash, a
// dot, a colon or a question mark drawn by another character; letters of two scripts, as a
// Cyrillic "а" among Latin ones) makes one host read as another. A label of plain ASCII always
// reads as itself.
bool hostLabelReadsAsWritten(QStringView label);

// A host (no port) as it is shown. The rule is asked of the name that is looked up, so a host gives
// one answer whether it is held as written, as parsed or in its ASCII form: when every label reads
// as written (hostLabelReadsAsWritten), passes the spoof checks (hostShowsInUnicode) and nothing in
// it is hidden, the host shows in Unicode, as written where that passes too, else as looked up;
// otherwise the whole host shows in its ASCII form ("xn--…"). A host no name can be made of shows
// its characters outside ASCII escaped.
QString webHostDisplayText(const QString& host);

// The host of a parsed address as it is shown (webHostDisplayText), in Unicode wherever it may be.
QString webUrlDisplayHost(const QUrl& url);

// A host that lies inside this machine or its local network: a name of this machine ("localhost",
// "*.localhost"), or an address of a loopback, private or link-local range, or the any-address.
// Addresses from outside that the device or the backend would fetch must not name one.
bool isNonPublicHost(const QString& host);

} // namespace qn
