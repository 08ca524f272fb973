#pragma once

// What the invite screen holds and does: the invite's preview (loaded once), accepting it (the
// team becomes the active workspace only once the user has accepted) and declining it. Made for the
// screen that asks (`AppState.inviteAcceptance(screen, token, autoJoin)`) and gone with it.
//
// An invite link may ask to be joined without a tap ("?auto=1"). The screen always asks: joining
// a stranger's team and switching to it would send the user's next captures there. A guest with
// such a link still has it parked before going to sign in, so the invite comes back afterwards.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class ActiveWorkspace;
class AuthStateNotifier;
class InviteRepository;
class PendingInvite;
class SyncActions;
class TaskScope;
class WorkspaceRepository;

struct InviteAcceptanceControllerDeps {
    QPointer<AuthStateNotifier> auth;
    QPointer<PendingInvite> pendingInvite;
    QPointer<ActiveWorkspace> activeWorkspace;
    QPointer<SyncActions> sync;
    std::shared_ptr<TaskScope> tasks;
    std::shared_ptr<InviteRepository> invites;
    std::shared_ptr<WorkspaceRepository> workspaces;
};

class InviteAcceptanceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString token READ token CONSTANT)
    Q_PROPERTY(bool autoJoin READ autoJoin CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY changed)
    Q_PROPERTY(QString teamName READ teamName NOTIFY changed)
    Q_PROPERTY(QString inviterName READ inviterName NOTIFY changed)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
    Q_PROPERTY(bool full READ full NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    InviteAcceptanceController(InviteAcceptanceControllerDeps deps, QString token, bool autoJoin,
                               QObject* parent = nullptr);
    ~InviteAcceptanceController() override;

    const QString& token() const { return m_token; }
    bool autoJoin() const { return m_autoJoin; }
    bool loading() const { return m_loading; }
    bool hasValue() const { return m_hasPreview; }
    const QString& teamName() const { return m_teamName; }
    const QString& inviterName() const { return m_inviterName; }
    int memberCount() const { return m_memberCount; }
    bool full() const { return m_full; }
    bool busy() const { return m_accepting; }

    // Loads the preview once. A guest loads nothing: the invite is parked (with the link's auto-join
    // flag) and signedOut is emitted when the link asked for auto-join.
    Q_INVOKABLE void load();
    // Accepts the invite; the joined team becomes the active workspace and a full sync starts.
    // Answers false when nothing was sent (a guest, a full team, an accept under way); a guest's
    // invite is parked and signedOut emitted.
    QCoro::Task<bool> accept();
    Q_INVOKABLE QCoro::QmlTask acceptAsync();
    // Forgets the parked invite; nothing is sent.
    Q_INVOKABLE void decline();

signals:
    void changed();
    // The user is to sign in first (the invite is parked).
    void signedOut();

private:
    bool isGuest() const;
    QCoro::Task<> loadPreview();

    InviteAcceptanceControllerDeps m_deps;
    QString m_token;
    bool m_autoJoin = false;
    bool m_requested = false;
    bool m_loading = true;
    bool m_hasPreview = false;
    QString m_teamName;
    QString m_inviterName;
    int m_memberCount = 0;
    bool m_full = false;
    bool m_accepting = false;
};

} // namespace qn
