#pragma once

#include "core/domain/entities/user_entity.h"
#include "state/common/entity_list_model.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class AuthStateNotifier;
class IdentityService;
class TaskScope;

// The sign-in identities linked to the account, for the profile screens: fetched when made, again
// at every change of the authentication state and on refresh(). A failed or running fetch keeps
// the last list. Kept for the run.
class UserIdentities : public QN_ENTITY_LIST_MODEL(AppUserIdentity) {
    Q_OBJECT
    // Removing a sign-in method signs out instead while fewer than two are linked: the account
    // keeps at least one way in.
    Q_PROPERTY(bool removalSignsOut READ removalSignsOut NOTIFY stateChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, ProviderRole, EmailRole };

    UserIdentities(std::shared_ptr<IdentityService> identity, AuthStateNotifier* authState,
                   std::shared_ptr<TaskScope> tasks, QObject* parent = nullptr);
    ~UserIdentities() override;

    bool removalSignsOut() const { return count() < 2; }

    // Fetches the list again; an answer to an earlier fetch that arrives later is dropped.
    Q_INVOKABLE void refresh();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static QCoro::Task<> load(QPointer<UserIdentities> self, std::shared_ptr<IdentityService> identity,
                              quint64 generation);

    std::shared_ptr<IdentityService> m_identity;
    std::shared_ptr<TaskScope> m_tasks;
    quint64 m_generation = 0;
};

// The profile's link and unlink actions. After a success each fetches the identity list again; a
// failure reaches the caller and leaves the list alone.
class IdentityActions : public QObject {
    Q_OBJECT
public:
    IdentityActions(std::shared_ptr<IdentityService> identity, UserIdentities* identities, QObject* parent = nullptr);

    QCoro::Task<> linkProvider(AppOAuthProvider provider);
    QCoro::Task<> unlinkProvider(AppUserIdentity identity);

private:
    std::shared_ptr<IdentityService> m_identity;
    QPointer<UserIdentities> m_identities;
};

} // namespace qn
