#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace qn {

class ConnectivityService;
class LinkRepository;
class RequestCancel;
class SessionScope;

// Why a move or copy was refused before any request.
namespace LinkMoveCopyEnums {
Q_NAMESPACE
enum class LinkMoveCopyBlockReason { none, guest, moveRequiresOnline };
Q_ENUM_NS(LinkMoveCopyBlockReason)
} // namespace LinkMoveCopyEnums
using LinkMoveCopyEnums::LinkMoveCopyBlockReason;

// The state of the move-and-copy sheet, replaced whole on every change.
struct LinkMoveCopyState {
    bool isSubmitting = false;
    // The failure of the last request.
    std::exception_ptr error;
    QString errorText;
    LinkMoveCopyBlockReason blockReason = LinkMoveCopyBlockReason::none;
    // The entry the last successful request produced (the moved entry, or the new copy).
    std::optional<QString> lastLinkId;
    bool wasCopy = false;
};

// Moves an entry to another workspace, or copies it there, through the backend: refused for a
// guest and while the application is not online, one request at a time with a cancel handle.
//
// A cancelled request gives none, unless the server's answer had already arrived: then the entry
// was moved or copied, and the result and the state say so, so the sheet does not tell the user
// that nothing happened (a copy would then be made twice).
class LinkMoveCopyController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(qn::LinkMoveCopyEnums::LinkMoveCopyBlockReason blockReason READ blockReason NOTIFY stateChanged)
    Q_PROPERTY(QString lastLinkId READ lastLinkIdText NOTIFY stateChanged)
    Q_PROPERTY(bool wasCopy READ wasCopy NOTIFY stateChanged)
public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<ConnectivityService> connectivity;
        std::shared_ptr<LinkRepository> links;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit LinkMoveCopyController(Deps deps, QObject* parent = nullptr);

    const LinkMoveCopyState& state() const { return m_state; }
    bool busy() const { return m_state.isSubmitting; }
    bool hasError() const { return !m_state.errorText.isEmpty(); }
    const QString& errorText() const { return m_state.errorText; }
    LinkMoveCopyBlockReason blockReason() const { return m_state.blockReason; }
    QString lastLinkIdText() const { return m_state.lastLinkId.value_or(QString()); }
    bool wasCopy() const { return m_state.wasCopy; }

    // The id of the moved entry, or none (refused or cancelled); a failure is recorded, then thrown.
    QCoro::Task<std::optional<QString>> moveLink(QString linkId, QString targetWorkspaceId, bool keepOutOfAi);
    // The id of the new copy, or none; as moveLink.
    QCoro::Task<std::optional<QString>> copyLink(QString linkId, QString targetWorkspaceId, bool keepOutOfAi);
    // Cancels the running request; the sheet is no longer submitting.
    Q_INVOKABLE void cancelActive();
    Q_INVOKABLE void clearResult() { setState({}); }

signals:
    void stateChanged();

private:
    QCoro::Task<std::optional<QString>> submit(bool copy, QString linkId, QString targetWorkspaceId, bool keepOutOfAi);
    void setState(LinkMoveCopyState state);
    void forget(const std::shared_ptr<RequestCancel>& cancel);

    QPointer<SessionScope> m_session;
    std::shared_ptr<ConnectivityService> m_connectivity;
    std::shared_ptr<LinkRepository> m_links;
    LinkMoveCopyState m_state;
    std::shared_ptr<RequestCancel> m_active;
};

} // namespace qn
