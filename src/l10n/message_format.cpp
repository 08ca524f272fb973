#include "l10n/message_format.h"

#include <QVariant>

namespace qn {

QString formatMessage(QStringView text, std::span<const QStringView> args, QStringView plural) {
    static constexpr QStringView kPlural = u"{PLURAL}";
    QString out;
    out.reserve(text.size() + 16 * qsizetype(args.size()));
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'{') {
            ++i;
            continue;
        }
        if (!plural.isNull() && text.mid(i).startsWith(kPlural)) {
            out += text.mid(copied, i - copied);
            out += plural;
            i += kPlural.size();
            copied = i;
            continue;
        }
        qsizetype end = i + 1;
        qsizetype index = 0;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9' && index <= qsizetype(args.size())) {
            index = index * 10 + (text[end].unicode() - u'0');
            ++end;
        }
        if (end > i + 1 && end < text.size() && text[end] == u'}' && index >= 1 && index <= qsizetype(args.size())) {
            out += text.mid(copied, i - copied);
            out += args[index - 1];
            i = end + 1;
            copied = i;
            continue;
        }
        ++i;
    }
    out += text.mid(copied);
    return out;
}

QString messageArgText(const QVariant& value) { return value.toString(); }

PluralCategory cardinalPluralCategory(QStringView language, qint64 count) {
    // CLDR works on the absolute value; whole counts have no visible fraction digits (v = 0) and
    // no compact exponent (e = 0), which is all these rules need.
    const quint64 i = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const bool millions = i != 0 && i % 1000000 == 0;
    if (language == u"en" || language == u"de") {
        return i == 1 ? PluralCategory::One : PluralCategory::Other;
    }
    if (language == u"es" || language == u"it") {
        if (i == 1) {
            return PluralCategory::One;
        }
        return millions ? PluralCategory::Many : PluralCategory::Other;
    }
    if (language == u"fr" || language == u"pt") {
        if (i <= 1) {
            return PluralCategory::One;
        }
        return millions ? PluralCategory::Many : PluralCategory::Other;
    }
    // ms, th, vi and zh know only "other"; so does any language without rules here.
    return PluralCategory::Other;
}

} // namespace qn
