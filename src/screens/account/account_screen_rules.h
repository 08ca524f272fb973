/*
 * A thin QML singleton that hands each call on to the shared account functions and keeps no state,
 * so a screen gets the same answer as C++ code that calls them directly.
 */
#pragma once

// The account rules for the screens (`AccountRules`).

#include "state/account/account_rules.h"

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

namespace qn {

class AccountRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static AccountRules* create(QQmlEngine*, QJSEngine*) { return new AccountRules; }

    Q_INVOKABLE QString shownName(const QString& displayName, const QString& email) const {
        return account_rules::shownName(displayName, email);
    }
    Q_INVOKABLE QString initials(const QString& name) const { return account_rules::initialsOf(name); }
    // Passes kDisplayNameLimit itself, so a screen does not have to know the limit.
    Q_INVOKABLE QString capDisplayName(const QString& text) const {
        return account_rules::capGraphemes(text, account_rules::kDisplayNameLimit);
    }
    Q_INVOKABLE bool deletePhraseMatches(const QString& typed, const QString& phrase) const {
        return account_rules::deletePhraseMatches(typed, phrase);
    }
};

} // namespace qn
