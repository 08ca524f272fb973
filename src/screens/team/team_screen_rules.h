#pragma once

// The team rules for the screens (`TeamRules`): the caps of the text fields, the labels, the
// dissolve progress, the invite token in pasted text and the invite screen's location.

#include "state/team/team_rules.h"
#include "state/team/workspace_dissolve_controller.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class TeamRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int teamNameMax READ teamNameMax CONSTANT)
    Q_PROPERTY(int joinInputMax READ joinInputMax CONSTANT)

public:
    explicit TeamRules(QObject* parent = nullptr) : QObject(parent) {}

    static int teamNameMax() { return team_rules::kTeamNameMaxGraphemes; }
    static int joinInputMax() { return team_rules::kJoinInputMaxGraphemes; }
    Q_INVOKABLE static QString memberLabel(const QString& displayName, const QString& email, const QString& userId) {
        return team_rules::memberLabel(displayName, email, userId);
    }
    Q_INVOKABLE static QString capGraphemes(const QString& text, int max) {
        return team_rules::capGraphemes(text, max);
    }
    Q_INVOKABLE static int dissolveDone(int done, int total) { return team_rules::dissolveProgress(done, total).done; }
    Q_INVOKABLE static int dissolveTotal(int done, int total) {
        return team_rules::dissolveProgress(done, total).total;
    }
    Q_INVOKABLE static double dissolveFraction(int done, int total) {
        return team_rules::dissolveProgress(done, total).fraction;
    }
    // The invite token in pasted or scanned text; empty for none.
    Q_INVOKABLE static QString inviteTokenFromText(const QString& text);
    // "/join/" and the token: the invite screen's location.
    Q_INVOKABLE static QString joinInvitePath(const QString& token);
    // The dissolve of the controller has reached its end.
    Q_INVOKABLE static bool dissolveFinished(const qn::WorkspaceDissolveController* controller);
    // A route's parameter or query value as text ("" when missing), and as a flag.
    Q_INVOKABLE static QString textOf(const QVariantMap& values, const QString& key) {
        return values.value(key).toString();
    }
    Q_INVOKABLE static bool flagOf(const QVariantMap& values, const QString& key) { return values.value(key).toBool(); }
    Q_INVOKABLE static bool isSelectedWorkspace(const QString& rowId, const QString& rowKind, const QString& activeId,
                                                const QString& activeKind, const QString& currentUserId) {
        return team_rules::isSelectedWorkspace(rowId, rowKind, activeId, activeKind, currentUserId);
    }
};

} // namespace qn
