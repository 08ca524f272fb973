#include "core/utils/web_address_fit.h"

#include "core/utils/host_display_rule.h"
#include "core/utils/web_url_policy.h"

#include <algorithm>
#include <initializer_list>

#include <QList>
#include <QUrl>

namespace qn {

namespace {

constexpr QChar kEllipsis(0x2026);
// No line is this many characters wide: a longer text is cut without measuring all of it.
constexpr qsizetype kLongestLine = 4096;

// The most characters from the start of `part` that fit between `before` and an ellipsis followed by
// `after`; -1 when not even the ellipsis fits.
qsizetype longestFit(QStringView before, QStringView part, QStringView after, const TextFits& fits) {
    const auto fitsWith = [&](qsizetype n) {
        QString line;
        line.reserve(before.size() + n + 1 + after.size());
        line.append(before).append(part.left(n)).append(kEllipsis).append(after);
        return fits(line);
    };
    if (!fitsWith(0)) {
        return -1;
    }
    qsizetype low = 0;
    qsizetype high = std::min(part.size(), kLongestLine);
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fitsWith(middle)) {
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

QString cutAtEnd(const QString& text, const TextFits& fits) {
    return text.left(std::max<qsizetype>(0, longestFit({}, text, {}, fits))) + kEllipsis;
}

// `before`, an ellipsis, the end of `host` and `after`, the host losing as few of its leading labels
// as the room asks. What is cut of a host is never its end: the registrable name and its public
// suffix name who owns it. When even those do not fit, the registrable name loses characters from
// its start, a listed suffix and the name's last characters standing ("…kkkk.co.uk"). A host
// without a listed suffix (an address, a single label, a top-level domain of no registry) loses
// characters from its start.
QString withHostEnd(QStringView before, QStringView host, QStringView after, const TextFits& fits) {
    const auto candidate = [&](qsizetype start) {
        return joined({before, QStringView(&kEllipsis, 1), host.mid(start), after});
    };
    const RegistrableName owner = registrableName(host);
    const qsizetype registrable = owner.start;
    QList<qsizetype> labelStarts;
    for (qsizetype i = 0; i + 1 < host.size(); ++i) {
        if (isHostLabelSeparator(host.at(i)) && (registrable < 0 || i + 1 <= registrable)) {
            labelStarts << i + 1;
        }
    }
    // The fewest labels dropped that fit: fewer kept labels never take more room.
    qsizetype low = 0;
    qsizetype high = labelStarts.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (fits(candidate(labelStarts.at(middle)))) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    if (low < labelStarts.size()) {
        return candidate(labelStarts.at(low));
    }
    // The characters of the host's end, as many as fit: of the registrable name at least its last
    // character before the suffix, even where nothing fits.
    const qsizetype from = registrable >= 0 ? registrable : labelStarts.isEmpty() ? 0 : labelStarts.last();
    const qsizetype fewest = owner.suffixListed ? host.size() - owner.suffixStart + 1 : 0;
    const qsizetype most = host.size() - from;
    qsizetype keep = fewest;
    qsizetype top = most;
    while (keep < top) {
        const qsizetype middle = (keep + top + 1) / 2;
        if (fits(candidate(host.size() - middle))) {
            keep = middle;
        } else {
            top = middle - 1;
        }
    }
    if (keep > 0 && keep < host.size() && host.at(host.size() - keep).isLowSurrogate()) {
        keep = keep - 1 >= fewest ? keep - 1 : keep + 1;
    }
    return candidate(host.size() - keep);
}

} // namespace

QString fitWebAddressText(const QString& shown, const TextFits& fitsLine, const TextFits& fitsLines) {
    if (shown.size() <= kLongestLine && fitsLine(shown)) {
        return shown;
    }
    const std::optional<WebAddressHostSpan> span = webAddressHostSpan(shown);
    if (!span) {
        return cutAtEnd(shown, fitsLine);
    }
    const QStringView text(shown);
    const QStringView host = text.mid(span->hostStart, span->hostEnd - span->hostStart);
    const QStringView tail = text.mid(span->hostEnd);
    const QStringView tailMark = tail.isEmpty() ? QStringView() : QStringView(&kEllipsis, 1);
    const QStringView scheme = text.left(span->authorityStart);
    if (host.size() <= kLongestLine) {
        // The path is cut first: an ordinary address looks as it always did when cut.
        if (!tail.isEmpty() && span->hostEnd <= kLongestLine) {
            const qsizetype kept = longestFit(text.left(span->hostEnd), tail, {}, fitsLine);
            if (kept >= 0) {
                return joined({text.left(span->hostEnd), tail.left(kept), QStringView(&kEllipsis, 1)});
            }
        }
        QString whole;
        if (span->hostStart == span->authorityStart) {
            whole = joined({scheme, host, tailMark});
        } else {
            // Then the user info, up to its "@".
            const QStringView userInfo = text.mid(span->authorityStart, span->hostStart - 1 - span->authorityStart);
            // A short path stays whole when the cut user info leaves room for it.
            QString after = joined({u"@", host, tail});
            qsizetype kept = tail.size() <= kLongestLine ? longestFit(scheme, userInfo, after, fitsLine) : -1;
            if (kept < 0) {
                after = joined({u"@", host, tailMark});
                kept = longestFit(scheme, userInfo, after, fitsLine);
            }
            if (kept >= 0) {
                return joined({scheme, userInfo.left(kept), QStringView(&kEllipsis, 1), after});
            }
            whole = joined({scheme, QStringView(&kEllipsis, 1), after});
        }
        // A host wider than one line stands whole on the lines the view gives it.
        if (fitsLines(whole)) {
            return whole;
        }
    }
    // Too long for those too: the host's leading labels give way, and with them what stands before it.
    return withHostEnd(scheme, host, tailMark, fitsLines);
}

QString fitWebAddressText(const QString& shown, double width, const TextAdvance& advance) {
    const TextFits fits = [&](QStringView line) { return advance(line) <= width; };
    return fitWebAddressText(shown, fits, fits);
}

QString fitHostLedText(const QString& text, qsizetype hostLength, const TextFits& fits) {
    if (text.size() <= kLongestLine && fits(text)) {
        return text;
    }
    const QStringView host = QStringView(text).left(std::clamp<qsizetype>(hostLength, 0, text.size()));
    const QStringView rest = QStringView(text).mid(host.size());
    if (host.size() <= kLongestLine && !rest.isEmpty()) {
        const qsizetype kept = longestFit(host, rest, {}, fits);
        if (kept >= 0) {
            return joined({host, rest.left(kept), QStringView(&kEllipsis, 1)});
        }
    }
    if (host.isEmpty()) {
        return cutAtEnd(text, fits);
    }
    return withHostEnd({}, host, rest.isEmpty() ? QStringView() : QStringView(&kEllipsis, 1), fits);
}

std::optional<AddressTitle> addressTitle(const QString& title, const QString& url) {
    const QString given = title.trimmed();
    const QString address = url.trimmed();
    if (given.isEmpty() || address.isEmpty()) {
        return std::nullopt;
    }
    // The address itself, or the address in the form it was shown in when the title was made of
    // it (escaped, its host in ASCII): one that opens the same address.
    const auto sameAddress = [&] {
        const std::optional<QUrl> titled = tryParseWebUrl(given);
        const std::optional<QUrl> opened = titled ? tryParseWebUrl(address) : std::nullopt;
        return opened && titled->toEncoded() == opened->toEncoded();
    };
    if (given == address || sameAddress()) {
        return AddressTitle{webAddressDisplayText(address), true};
    }
    const QUrl parsed(address, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return std::nullopt;
    }
    const QString shownHost = webUrlDisplayHost(parsed);
    for (const QString& host : {parsed.host(), parsed.host(QUrl::FullyEncoded)}) {
        if (given.compare(host, Qt::CaseInsensitive) == 0) {
            return AddressTitle{shownHost, false};
        }
        // The host as a card's domain line names it.
        if (host.startsWith(QLatin1String("www.")) && given.compare(host.mid(4), Qt::CaseInsensitive) == 0) {
            return AddressTitle{shownHost.startsWith(QLatin1String("www.")) ? shownHost.mid(4) : shownHost, false};
        }
    }
    return std::nullopt;
}

QString titleDisplayText(const QString& title, const QString& url) {
    const std::optional<AddressTitle> made = addressTitle(title, url);
    return made ? made->shown : title;
}

QString fitTitleText(const QString& title, const QString& url, const TextFits& fitsLine, const TextFits& fitsLines) {
    const std::optional<AddressTitle> made = addressTitle(title, url);
    if (!made) {
        return title;
    }
    return made->wholeAddress ? fitWebAddressText(made->shown, fitsLine, fitsLines)
                              : fitHostLedText(made->shown, made->shown.size(), fitsLines);
}

} // namespace qn
