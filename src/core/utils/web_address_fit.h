#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace qn {

// How wide a text is drawn, in the unit of the width it is fitted into.
using TextAdvance = std::function<double(QStringView)>;

// A shown web address (webAddressDisplayText) cut to fit one line of `width`, as the card, the
// detail and the clipboard prompt show it. The host it opens is never cut: the path is cut from its
// end first, then the user info from its end, its "@" kept before the host. When even the host
// alone leaves no room, the host stays whole and the view wraps it. A text that names no host is cut
// at its end.
QString fitWebAddressText(const QString& shown, double width, const TextAdvance& advance);

} // namespace qn
