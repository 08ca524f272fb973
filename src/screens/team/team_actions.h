#pragma once

// The team actions that stand on their own: creating a team (which then becomes the active
// workspace) and switching the active workspace. `TeamActions { appState: AppState }`.

#include "screens/window/app_state.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

namespace qn {


class TeamActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qn::AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The user's team list: loaded, or still loading (neither: its load failed).
    Q_PROPERTY(bool teamsLoaded READ teamsLoaded NOTIFY teamsChanged)
    Q_PROPERTY(bool teamsLoading READ teamsLoading NOTIFY teamsChanged)

public:
    explicit TeamActions(QObject* parent = nullptr) : QObject(parent) {}

    AppState* appState() const { return m_appState; }
    void setAppState(AppState* state);
    // A team creation is under way.
    bool busy() const { return m_busy; }
    bool teamsLoaded() const;
    bool teamsLoading() const;

    // Creates the team (the name is trimmed; a blank one fails) and makes it the active workspace;
    // answers {id, name} of the team. A second call while one runs fails at once.
    QCoro::Task<QVariantMap> createTeam(QString name);
    Q_INVOKABLE QCoro::QmlTask createTeamAsync(const QString& name);
    QCoro::Task<> switchWorkspace(QString workspaceId);
    Q_INVOKABLE QCoro::QmlTask switchWorkspaceAsync(const QString& workspaceId);

signals:
    void appStateChanged();
    void busyChanged();
    void teamsChanged();

private:
    QPointer<AppState> m_appState;
    bool m_busy = false;
    QMetaObject::Connection m_teams;
};

} // namespace qn
