#pragma once

#include <QChar>
#include <QStringView>

#include <unicode/utypes.h>

struct USpoofChecker;

namespace qn {

// A label separator as a host is looked up: the full stop and its ideographic and full-width forms
// ("。", "．", "｡").
bool isHostLabelSeparator(QChar c);

// Whether a host in Unicode (labels separated by a full stop or its ideographic and full-width
// forms) may be shown so, or must stand in its ASCII form to be read for the name it is. Each label
// must pass ICU's spoof checker at its highly restrictive level (one script, or the mixes Chinese,
// Japanese and Korean write with ASCII Latin), with one system of digits, nothing invisible, no
// mark repeated, and only characters allowed in identifiers; and then the checks browsers add:
// - a label that reads as an ASCII name is a look-alike of it, unless its top-level domain is one
//   of its own script (Cyrillic under ".рф" or ".ru", Greek under ".gr"): a label whose confusable
//   skeleton, taken further with the look-alikes ICU leaves outside ASCII ("з" reads "3", "н" "h",
//   "ε" "e"), is all ASCII, or whose letters are all among its script's letters that read as
//   Latin ("חסד", "ικα"); a Latin label with such letters ("logın") always is;
// - a label of digits and characters that read as digits ("12з4", "০২") reads as a number;
// - Han and Bopomofo characters drawn as a Latin letter or a dash ("丅", "七", "ㄧ") stand beside
//   Latin letters only with Chinese or Japanese on both sides;
// - the Japanese characters drawn as strokes or slashes ("ノ", "ン", "丿" …) stand beside a Japanese
//   neighbour, the prolonged sound mark and the iteration marks only after kana, the voiced sound
//   marks only on kana, and the katakana middle dot only among Japanese characters;
// - a dot above never sits on "i", "j" or "l", no mark on a dotless "ı" or "ȷ", and the common
//   diacritics only on letters of the scripts that write them;
// - letters bound to one language stand only under its top-level domain ("þ", "ð" under ".is", the
//   middle dot of Catalan's "l·l" under ".cat").
bool hostShowsInUnicode(QStringView host);

// The rule above over a spoof checker opened by `open` (ICU's uspoof_open). ICU opens it from its
// data files: where they are missing or broken it cannot, and every host then shows in its ASCII
// form, the one form that cannot mislead. hostShowsInUnicode asks one such rule, opened once.
class HostDisplayRule {
public:
    using OpenChecker = USpoofChecker* (*)(UErrorCode* status);
    explicit HostDisplayRule(OpenChecker open);
    ~HostDisplayRule();
    HostDisplayRule(const HostDisplayRule&) = delete;
    HostDisplayRule& operator=(const HostDisplayRule&) = delete;

    // Whether the checker opened: without it no host shows in Unicode.
    bool opened() const { return m_checker != nullptr; }
    // Safe to ask from any thread.
    bool showsInUnicode(QStringView host) const;

private:
    USpoofChecker* m_checker = nullptr;
};

// The registrable name of a host: the label before its public suffix ("bank" in "www.bank.co.uk")
// with that suffix, found with the public suffix list. A top-level domain the list does not name is
// taken as the suffix, as the list's default rule says, but not as a listed one. Absent (a start of
// -1) for a host that has none: an address, a suffix alone, a single label. A port after the host
// is allowed and ignored. Labels are split at every label separator.
struct RegistrableName {
    qsizetype start = -1;
    // Where its public suffix begins: the label separator before it.
    qsizetype suffixStart = -1;
    // Whether the suffix is one the list names.
    bool suffixListed = false;
};
RegistrableName registrableName(QStringView host);

} // namespace qn
