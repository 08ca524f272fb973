#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <span>

class QVariant;

namespace qn {

// Places the arguments into a message text in one pass: "{1}" takes the first argument, "{2}" the
// second, and so on; a placeholder may repeat and may come in any order. "{PLURAL}" takes
// `plural` when one is given. A placeholder without an argument stays as written, and the
// arguments' own texts are copied as they are, so an argument holding "{2}" or "%1" stays literal.
QString formatMessage(QStringView text, std::span<const QStringView> args, QStringView plural = {});
inline QString formatMessage(QStringView text, std::initializer_list<QStringView> args, QStringView plural = {}) {
    return formatMessage(text, std::span<const QStringView>(args.begin(), args.size()), plural);
}

// The text form of a message parameter of any kind (a number as plain digits, a text unchanged).
QString messageArgText(const QVariant& value);

// CLDR cardinal plural categories.
enum class PluralCategory { Zero, One, Two, Few, Many, Other };

// The CLDR cardinal category of a whole count for a language code ("de", "fr", "zh" ...), by the
// rules of the catalogue's languages; any other language has only "other".
PluralCategory cardinalPluralCategory(QStringView language, qint64 count);

} // namespace qn
