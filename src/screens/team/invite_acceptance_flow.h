#pragma once

// What the invite screen holds and does: the invite's preview (loaded once), accepting it (the
// team becomes the active workspace only once the user has accepted) and declining it. Made by the
// screen (`InviteAcceptanceFlow { appState: AppState; token: … }`) and gone with it.
//
// An invite link may ask to be joined without a tap ("?auto=1"). The screen always asks: joining
// a stranger's team and switching to it would send the user's next captures there. A guest with
// such a link still has it parked before going to sign in, so the invite comes back afterwards.

#include "screens/window/app_state.h"
#include <QObject>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

namespace qn {


class InviteAcceptanceFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qn::AppState* appState READ appState WRITE setAppState NOTIFY changed)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY changed)
    Q_PROPERTY(bool autoJoin READ autoJoin WRITE setAutoJoin NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString teamName READ teamName NOTIFY changed)
    Q_PROPERTY(QString inviterName READ inviterName NOTIFY changed)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
    Q_PROPERTY(bool full READ full NOTIFY changed)
    Q_PROPERTY(bool accepting READ accepting NOTIFY changed)

public:
    explicit InviteAcceptanceFlow(QObject* parent = nullptr);
    ~InviteAcceptanceFlow() override;

    AppState* appState() const { return m_appState; }
    void setAppState(AppState* state);
    const QString& token() const { return m_token; }
    void setToken(const QString& token);
    bool autoJoin() const { return m_autoJoin; }
    void setAutoJoin(bool autoJoin);
    bool loading() const { return m_loading; }
    bool hasPreview() const { return m_hasPreview; }
    const QString& teamName() const { return m_teamName; }
    const QString& inviterName() const { return m_inviterName; }
    int memberCount() const { return m_memberCount; }
    bool full() const { return m_full; }
    bool accepting() const { return m_accepting; }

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

    QPointer<AppState> m_appState;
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
