#pragma once

#include <QStringView>

namespace qn {

// Whether a host in Unicode (labels separated by a full stop or its ideographic and full-width
// forms) may be shown so, or must stand in its ASCII form to be read for the name it is. Each label
// must pass ICU's spoof checker at its highly restrictive level (one script, or the mixes Chinese,
// Japanese and Korean write with ASCII Latin), with one system of digits, nothing invisible, no
// mark repeated, and only characters allowed in identifiers; and then the checks browsers add:
// - a label of letters that each look like an ASCII one (its confusable skeleton all ASCII) is a
//   look-alike of an ASCII name, unless its top-level domain is one of its own script (Cyrillic
//   under ".рф" or ".ru", Greek under ".gr"); a Latin label with such letters ("logın") always is;
// - the Japanese characters that read as strokes, slashes or dashes ("ノ", "一", "丨", "ー" …)
//   stand only beside Han or kana, and the prolonged sound mark only after kana;
// - a dot above never sits on "i", "j" or "l", no mark on a dotless "ı" or "ȷ", and the common
//   diacritics only on letters of the scripts that write them;
// - letters bound to one language stand only under its top-level domain ("þ", "ð" under ".is").
bool hostShowsInUnicode(QStringView host);

// The registrable name of a host: the label before its public suffix ("bank" in "www.bank.co.uk")
// with that suffix, found with the public suffix list. A top-level domain the list does not name is
// taken as the suffix, as the list's default rule says, but not as a listed one. Absent (a start of
// -1) for a host that has none: an address, a suffix alone, a single label. A port after the host
// is allowed and ignored.
struct RegistrableName {
    qsizetype start = -1;
    // Where its public suffix begins: the full stop before it.
    qsizetype suffixStart = -1;
    // Whether the suffix is one the list names.
    bool suffixListed = false;
};
RegistrableName registrableName(QStringView host);

} // namespace qn
