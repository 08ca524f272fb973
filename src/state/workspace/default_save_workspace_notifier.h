#pragma once

#include "core/domain/entities/workspace_entity.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace qn {

class AuthStateNotifier;
class PreferencesStore;
class WorkspacesModel;

// Where new items are saved by default, as chosen in the settings: the workspace id stored under
// "default_save_workspace_id_" + the user id (the guest id when nobody is signed in); none means the
// personal workspace. Follows the signed-in user. Reading or writing the preference never fails
// outward: a read failure reads as none, a failed write is ignored (the value stays for the run).
class DefaultSaveWorkspaceNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString workspaceId READ workspaceIdText NOTIFY workspaceIdChanged)

public:
    DefaultSaveWorkspaceNotifier(AuthStateNotifier* authState, std::shared_ptr<PreferencesStore> preferences,
                                 QObject* parent = nullptr);

    const std::optional<QString>& workspaceId() const { return m_workspaceId; }
    QString workspaceIdText() const { return m_workspaceId.value_or(QString()); }

    // Publishes the id, then stores it (none, or an empty text, removes the key).
    void setWorkspaceId(std::optional<QString> workspaceId);
    Q_INVOKABLE void setWorkspaceIdText(const QString& workspaceId);

signals:
    void workspaceIdChanged();

private:
    void reload();
    QString key() const;

    QPointer<AuthStateNotifier> m_authState;
    std::shared_ptr<PreferencesStore> m_preferences;
    std::optional<QString> m_workspaceId;
};

// The default save rule over the current state: the stored default when one of the current team
// workspaces has it (an empty list while the teams have not loaded), else the user id (the guest id
// when nobody is signed in).
QString resolveDefaultSaveWorkspaceId(const DefaultSaveWorkspaceNotifier& defaultSave,
                                      const AuthStateNotifier& authState, const WorkspacesModel& teams);

} // namespace qn
