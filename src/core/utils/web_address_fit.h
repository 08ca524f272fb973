#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace qn {

// How wide a text is drawn, in the unit of the width it is fitted into.
using TextAdvance = std::function<double(QStringView)>;
// Whether a text fits the room a view gives it.
using TextFits = std::function<bool(QStringView)>;

// A shown web address (webAddressDisplayText) cut to fit the room of a view, as the card, the detail
// and the clipboard prompt show it. The path is cut from its end first, then the user info from its
// end, its "@" kept before the host, so that the address fits one line (`fitsLine`). A host too wide
// for one line stands whole when it fits the view's lines (`fitsLines`, the text wrapped anywhere);
// a host too long even for those loses its leading labels ("https://…l0038.evil.example…"), never
// its end: the registrable name and its public suffix, which say whose host it is, always show; a
// registrable name too long itself loses characters from its start only ("https://…kkkk.co.uk…").
// A text that names no host is cut at its end.
QString fitWebAddressText(const QString& shown, const TextFits& fitsLine, const TextFits& fitsLines);
// The same on one line of `width`.
QString fitWebAddressText(const QString& shown, double width, const TextAdvance& advance);

// A shown host (or a text that begins with one, such as "host · category") made to fit: when it
// does not fit whole, the host loses its leading labels ("…l0038.evil.example") and then the start
// of its registrable name ("…kkkk.com"), and what follows it is cut at its end, only once the
// host's end stands.
QString fitHostLedText(const QString& text, qsizetype hostLength, const TextFits& fits);

// A title the application made from the entry's address when it had none: the address itself (an
// imported entry, in the form it was given or shown in) or its host (a shared address, a server
// copy), as `title` holds it. Such a title
// reads as an address, so it is shown by the address's rule; absent for any other title, which is
// shown as it stands.
struct AddressTitle {
    QString shown;
    // Whether `shown` is a whole address (fitted as one) or a host alone.
    bool wholeAddress = false;
};
std::optional<AddressTitle> addressTitle(const QString& title, const QString& url);
// The title as it is shown before any cut: a title made from the address in its shown form,
// any other title as it stands.
QString titleDisplayText(const QString& title, const QString& url);
// The title fitted as a title line shows it: a title made from the address by the address's rule
// (its host's end always shows), any other title as it stands, for the view to elide.
QString fitTitleText(const QString& title, const QString& url, const TextFits& fitsLine, const TextFits& fitsLines);

} // namespace qn
