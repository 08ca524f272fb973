#pragma once

// The move-or-copy sheet of one entry: the workspaces it may go to, the ones that already hold the
// same content (looked up one after another, once per content key), the keep-out-of-AI choice of a
// captured file, and the submit with its confirmation for a private entry going to a team. The
// request itself runs through the LinkMoveCopyController.

#include "core/domain/entities/workspace_entity.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

template <typename T>
class QPromise;

namespace qn {

class LinkDetail;
class LinkMoveCopyController;
class LinkRepository;
class SessionScope;
class TaskScope;

class MoveCopySheetState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCopy READ isCopy CONSTANT)
    Q_PROPERTY(QString sourceWorkspaceId READ sourceWorkspaceId CONSTANT)
    Q_PROPERTY(bool isFileCapture READ isFileCapture CONSTANT)
    Q_PROPERTY(bool isPrivate READ isPrivate CONSTANT)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool teamsLoading READ teamsLoading NOTIFY changed)
    // [{id, name, kind}]: the personal workspace, then the teams (the source included; the
    // selector leaves it out).
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(QString preferredTargetId READ preferredTargetId NOTIFY changed)
    Q_PROPERTY(QStringList blockedIds READ blockedIds NOTIFY changed)
    Q_PROPERTY(bool selectedTargetBlocked READ selectedTargetBlocked NOTIFY changed)
    // The preferred target when it already holds the entry ({} otherwise).
    Q_PROPERTY(QVariantMap alreadyIn READ alreadyIn NOTIFY changed)
    Q_PROPERTY(bool showAlreadyIn READ showAlreadyIn NOTIFY changed)
    Q_PROPERTY(bool keepOutOfAi READ keepOutOfAi WRITE setKeepOutOfAi NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    // The snack bars the sheet asks for (MoveCopyTexts gives their texts); capitalised for QML.
    enum class Notice { Offline, Already, Failed, Moved, Copied };
    Q_ENUM(Notice)

    struct Deps {
        SessionScope* session = nullptr;
        // Owned by the caller (the sheet's screen); the record the content key is read from.
        LinkDetail* detail = nullptr;
        LinkMoveCopyController* controller = nullptr;
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<TaskScope> tasks;
        std::function<QDateTime()> nowUtc;
        // After a success: the entry's (and a copy's) detail, the lists, the debounced sync.
        std::function<void(QString linkId)> invalidateDetail;
        std::function<void()> reloadLinkList;
        std::function<void()> triggerSync;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    MoveCopySheetState(Deps deps, QString linkId, QString sourceWorkspaceId, bool copy, bool isPrivate,
                       QString sourceType, QObject* parent = nullptr);
    ~MoveCopySheetState() override;

    bool isCopy() const { return m_copy; }
    QString sourceWorkspaceId() const { return m_sourceWorkspaceId; }
    bool isFileCapture() const { return m_fileCapture; }
    bool isPrivate() const { return m_private; }
    bool isGuest() const;
    bool teamsLoading() const;
    QVariantList options() const;
    QString preferredTargetId() const;
    QStringList blockedIds() const { return m_blocked.keys(); }
    bool selectedTargetBlocked() const;
    QVariantMap alreadyIn() const;
    bool showAlreadyIn() const { return !alreadyIn().isEmpty(); }
    bool keepOutOfAi() const { return m_keepOutOfAi; }
    void setKeepOutOfAi(bool keep);
    bool busy() const;

    // The first match: the chosen target when it is not the source and not blocked; the first
    // option that is neither; the first that is not the source; none.
    static std::optional<QString> preferredTarget(const QList<WorkspaceEntity>& options,
                                                  const std::optional<QString>& chosen, const QString& source,
                                                  const QHash<QString, QString>& blocked);

    Q_INVOKABLE void chooseTarget(const QString& workspaceId);
    // Runs the move or copy: true when it succeeded (the sheet closes with a result).
    QCoro::Task<bool> submit();
    Q_INVOKABLE QCoro::QmlTask submitAsync();
    Q_INVOKABLE void answerConfirm(bool proceed);
    // Cancel: stops a running request; the sheet closes without a result.
    Q_INVOKABLE void cancel();
    // Looks up the blocked targets again for the current record (once per content key).
    void refreshBlocked();

signals:
    void changed();
    // A private entry is about to become visible to a team: ask (the target as {id, name, kind}).
    void confirmRequested(const QVariantMap& target);
    // Offline; Already (the target, the existing entry's id or ""); Failed; Moved or Copied (the
    // target). Only Already carries an id.
    void notice(qn::MoveCopySheetState::Notice kind, const QVariantMap& target, const QString& existingId);
    // Success: the sheet closes with a result.
    void succeeded();

private:
    QList<WorkspaceEntity> destinationOptions() const;
    static QCoro::Task<> lookUpBlocked(QPointer<MoveCopySheetState> self, std::shared_ptr<LinkRepository> links,
                                       QString key, QString linkId, QString userId, QString source,
                                       QList<WorkspaceEntity> options);
    static QVariantMap toMap(const WorkspaceEntity& w);

    Deps m_deps;
    QString m_linkId;
    QString m_sourceWorkspaceId;
    bool m_copy = false;
    bool m_private = false;
    bool m_fileCapture = false;
    bool m_keepOutOfAi = false;
    std::optional<QString> m_chosen;
    QHash<QString, QString> m_blocked;
    std::optional<QString> m_lastCheckedKey;
    bool m_closed = false;
    std::shared_ptr<QPromise<bool>> m_pendingConfirm;
};

} // namespace qn
