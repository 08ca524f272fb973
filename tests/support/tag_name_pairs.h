#pragma once

// Tag names that only compare equal (tagNameKey) and that the server may hold side by side: the
// same word in two letter cases beyond ASCII, and the same word with its accent composed or as a
// combining mark.

#include <QString>

namespace qn::test {

inline const QString kUmlautUpper = QStringLiteral("\u00dcber");
inline const QString kUmlautLower = QStringLiteral("\u00fcber");
inline const QString kAccentComposed = QStringLiteral("caf\u00e9");
inline const QString kAccentCombining = QStringLiteral("cafe\u0301");

} // namespace qn::test
