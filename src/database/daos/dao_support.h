#pragma once

// Small helpers shared by the access objects.

#include "database/sql_types.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace qn::daos {

// "?, ?, ?" for n bound values: the statement's shape depends only on the count, never on a value.
inline QString placeholders(qsizetype n) {
    QString out;
    out.reserve(n * 3);
    for (qsizetype i = 0; i < n; ++i) {
        out += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    }
    return out;
}

// Calls fn with consecutive slices of at most sliceSize ids, in list order. An empty list makes no call.
inline void forEachSlice(const QStringList& ids, int sliceSize, const std::function<void(const QStringList&)>& fn) {
    for (qsizetype start = 0; start < ids.size(); start += sliceSize) {
        fn(ids.mid(start, std::min<qsizetype>(sliceSize, ids.size() - start)));
    }
}

// A LIKE pattern that finds the text anywhere, with "%" and "_" in it taken literally: for use with
// "LIKE ? ESCAPE '\\'". What a user types is a text to find, not a pattern ("50%" finds "50%").
inline QString likeContainsPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

inline db::SqlArgs toArgs(const QStringList& values) {
    db::SqlArgs args;
    args.reserve(values.size());
    for (const auto& v : values) {
        args << v;
    }
    return args;
}

} // namespace qn::daos
