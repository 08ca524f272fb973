#include "core/utils/web_address_fit.h"

#include "core/utils/web_url_policy.h"

#include <algorithm>
#include <initializer_list>

namespace qn {

namespace {

constexpr QChar kEllipsis(0x2026);
// No line is this many characters wide: a longer text is cut without measuring all of it.
constexpr qsizetype kLongestLine = 4096;

// The most characters from the start of `part` that fit between `before` and an ellipsis followed by
// `after`; -1 when not even the ellipsis fits.
qsizetype longestFit(QStringView before, QStringView part, QStringView after, double width, const TextAdvance& advance) {
    const auto fits = [&](qsizetype n) {
        QString line;
        line.reserve(before.size() + n + 1 + after.size());
        line.append(before).append(part.left(n)).append(kEllipsis).append(after);
        return advance(line) <= width;
    };
    if (!fits(0)) {
        return -1;
    }
    qsizetype low = 0;
    qsizetype high = std::min(part.size(), kLongestLine);
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // Never half of a surrogate pair, nor of a percent escape.
    if (low > 0 && part.at(low - 1).isHighSurrogate()) {
        --low;
    }
    if (low > 0 && part.at(low - 1) == u'%') {
        --low;
    } else if (low > 1 && part.at(low - 2) == u'%') {
        low -= 2;
    }
    return low;
}

QString joined(std::initializer_list<QStringView> parts) {
    QString text;
    for (const QStringView part : parts) {
        text.append(part);
    }
    return text;
}

QString cutAtEnd(const QString& text, double width, const TextAdvance& advance) {
    return text.left(std::max<qsizetype>(0, longestFit({}, text, {}, width, advance))) + kEllipsis;
}

} // namespace

QString fitWebAddressText(const QString& shown, double width, const TextAdvance& advance) {
    if (shown.size() <= kLongestLine && advance(shown) <= width) {
        return shown;
    }
    const std::optional<WebAddressHostSpan> span = webAddressHostSpan(shown);
    if (!span || span->hostEnd - span->hostStart > kLongestLine) {
        return cutAtEnd(shown, width, advance);
    }
    const QStringView text(shown);
    const QStringView host = text.mid(span->hostStart, span->hostEnd - span->hostStart);
    const QStringView tail = text.mid(span->hostEnd);
    const QStringView tailMark = tail.isEmpty() ? QStringView() : QStringView(&kEllipsis, 1);
    // The path is cut first: an ordinary address looks as it always did when cut.
    if (!tail.isEmpty() && span->hostEnd <= kLongestLine) {
        const qsizetype kept = longestFit(text.left(span->hostEnd), tail, {}, width, advance);
        if (kept >= 0) {
            return joined({text.left(span->hostEnd), tail.left(kept), QStringView(&kEllipsis, 1)});
        }
    }
    const QStringView scheme = text.left(span->authorityStart);
    if (span->hostStart == span->authorityStart) {
        return joined({scheme, host, tailMark});
    }
    // Then the user info, up to its "@".
    const QStringView userInfo = text.mid(span->authorityStart, span->hostStart - 1 - span->authorityStart);
    // A short path stays whole when the cut user info leaves room for it.
    QString after = joined({u"@", host, tail});
    qsizetype kept = tail.size() <= kLongestLine ? longestFit(scheme, userInfo, after, width, advance) : -1;
    if (kept < 0) {
        after = joined({u"@", host, tailMark});
        kept = longestFit(scheme, userInfo, after, width, advance);
    }
    return joined({scheme, userInfo.left(std::max<qsizetype>(0, kept)), QStringView(&kEllipsis, 1), after});
}

} // namespace qn
