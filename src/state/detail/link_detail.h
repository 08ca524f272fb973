#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/domain/entities/link_entity.h"
#include "state/common/async_value.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

// The entry as it goes back to AI processing: state "pending_reprocess", its AI results and error
// cleared, updated now; a web link also loses its description and content hash (processing brings
// both back), while a note or a file keeps them (its text, its duplicate key).
LinkEntity reprocessCopy(const LinkEntity& entry, const QDateTime& nowUtc);

class LinkRepository;
class ProcessingQueueService;
class SessionScope;
class TaskScope;

// One saved entry as its owner (the signed-in user, else the guest) sees it, or none when it does
// not exist for that owner; the detail screen and the entry's actions read it. Read from the local
// database when made, again when another user signs in (shown as loading: the entry on screen is
// another user's) and when invalidated (the entry on screen stays until the new read arrives).
//
// While the detail screen is open (`refreshWhileOpen`) and the shown entry's AI processing is
// unfinished, it is read again every 2 s, so results merged into the row appear by themselves.
class LinkDetail : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString linkId READ linkId CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    // The failure's text form while the last read failed, else "".
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // A read found the entry.
    Q_PROPERTY(bool exists READ exists NOTIFY stateChanged)
    // The entry's fields ({} without an entry).
    Q_PROPERTY(QVariantMap link READ linkMap NOTIFY stateChanged)
    Q_PROPERTY(bool refreshWhileOpen READ refreshWhileOpen WRITE setRefreshWhileOpen NOTIFY refreshWhileOpenChanged)
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{2000};

    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TaskScope> tasks;
    };

    // Reads at once. Throws std::invalid_argument when a collaborator is missing.
    LinkDetail(QString linkId, Deps deps, QObject* parent = nullptr);
    ~LinkDetail() override;

    const QString& linkId() const { return m_linkId; }
    const AsyncValue<std::optional<LinkEntity>>& state() const { return m_state; }
    // The entry on screen (the last read), or none.
    std::optional<LinkEntity> entity() const;
    bool loading() const { return m_state.isLoading(); }
    bool hasValue() const { return m_state.hasValue(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    bool exists() const { return entity().has_value(); }
    QVariantMap linkMap() const;

    // Reads the entry again, keeping the one on screen meanwhile.
    Q_INVOKABLE void invalidate();
    // The entry as the actions work on it: the loaded one, or a fresh read while none is loaded (a
    // failed read throws).
    QCoro::Task<std::optional<LinkEntity>> entry();

    bool refreshWhileOpen() const { return m_refreshWhileOpen; }
    void setRefreshWhileOpen(bool open);

    // Whether the screen keeps re-reading the entry: while it exists and its processing is not
    // "completed", "failed" or "partial", except for a private entry in state "none".
    static bool shouldPollLinkDetailWhileOpen(const std::optional<LinkEntity>& link);

signals:
    void stateChanged();
    void refreshWhileOpenChanged();
    // Every invalidation (also the actions'); what shows more of the entry (its request log) reads
    // again too.
    void invalidated();

private:
    void load(bool keepValue);
    QCoro::Task<> read(quint64 generation);
    void publish(AsyncValue<std::optional<LinkEntity>> state);
    void syncRefreshTimer();

    QString m_linkId;
    Deps m_deps;
    QString m_ownerId;
    AsyncValue<std::optional<LinkEntity>> m_state;
    quint64 m_generation = 0;
    bool m_refreshWhileOpen = false;
    ScopedTimer m_refreshTimer;
};

// The actions on one entry: mark read, favourite, delete, content language, process again. Each
// writes through the link repository; all but the delete re-read the entry, all but processing
// again start the debounced sync (so a signed-in user's edit reaches the backend about 30 s after
// the last change). The guarded actions publish their outcome: loading while one runs, then done
// or failed with the failure.
class LinkDetailActionsNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    enum class Status { done, loading, failed };

    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<ProcessingQueueService> processingQueue;
        // The debounced sync trigger.
        std::function<QCoro::Task<>()> triggerSync;
        // Switches the entry's translation overlay off.
        std::function<void()> resetTranslation;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    LinkDetailActionsNotifier(LinkDetail* detail, Deps deps, QObject* parent = nullptr);

    const QString& linkId() const { return m_linkId; }
    Status status() const { return m_status; }
    bool loading() const { return m_status == Status::loading; }
    bool hasError() const { return m_status == Status::failed; }
    const QString& errorText() const { return m_errorText; }
    std::exception_ptr error() const { return m_error; }

    // Marks an unread entry read; the outcome is not published, a failure reaches the caller.
    QCoro::Task<> markRead();
    // Guarded; nothing happens for a missing entry.
    QCoro::Task<> toggleFavorite();
    // Soft-deletes the entry; true when it was deleted.
    QCoro::Task<bool> deleteLink();
    // The trimmed, lower-cased language ("" clears it); an unchanged value does nothing at all.
    QCoro::Task<> setContentLanguage(QString language);
    // Marks the entry for processing again and runs the processing queue; true when done. An entry
    // without an address keeps its description and content hash: for a note or a file they are its
    // text and its duplicate key, which processing does not give back.
    QCoro::Task<bool> reProcess();

signals:
    void stateChanged();
    // deleteLink is about to write the delete (the lists that show the entry will lose it), and,
    // when it then fails, that the entry stays.
    void deleteStarted();
    void deleteFailed();

private:
    void setStatus(Status status, std::exception_ptr error = nullptr);
    QString ownerId() const;

    QString m_linkId;
    QPointer<LinkDetail> m_detail;
    Deps m_deps;
    Status m_status = Status::done;
    std::exception_ptr m_error;
    QString m_errorText;
};

// The translation overlay of one entry's detail screen.
struct DetailTranslation {
    bool isShowing = false;
    bool isLoading = false;
    // The entry's body hash when the translation was taken.
    std::optional<QString> bodyHash;
    std::optional<QString> title;
    std::optional<QString> contentSummary;
    std::optional<QString> description;
    std::optional<QString> sourceLanguage;

    static DetailTranslation idle() { return {}; }
    static DetailTranslation loadingValue();
    // Shown, from a translation map ("title", "content_summary", "description", "source_language"),
    // made from the given entry's body.
    static DetailTranslation shown(const Json& translation, const LinkEntity& entry);

    // The entry as the detail screen shows it: while a translation made from the entry's current
    // body is shown, its texts laid over the entry's (each falling back to the entry's own).
    LinkEntity apply(const LinkEntity& entry) const;

    bool operator==(const DetailTranslation&) const = default;
};

// The translation state of one entry while its detail screen is open (owned by the screen).
class DetailTranslationNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShowing READ isShowing NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString contentSummary READ contentSummary NOTIFY stateChanged)
    Q_PROPERTY(QString description READ description NOTIFY stateChanged)
    Q_PROPERTY(QString sourceLanguage READ sourceLanguage NOTIFY stateChanged)
public:
    // Throws std::invalid_argument when a collaborator is missing.
    DetailTranslationNotifier(QString linkId, std::shared_ptr<LinkRepository> links, LinkDetailActionsNotifier* actions,
                              QObject* parent = nullptr);

    const QString& linkId() const { return m_linkId; }
    const DetailTranslation& state() const { return m_state; }
    bool isShowing() const { return m_state.isShowing; }
    bool busy() const { return m_state.isLoading; }
    QString title() const { return m_state.title.value_or(QString()); }
    QString contentSummary() const { return m_state.contentSummary.value_or(QString()); }
    QString description() const { return m_state.description.value_or(QString()); }
    QString sourceLanguage() const { return m_state.sourceLanguage.value_or(QString()); }

    // Overlay off when on; otherwise the stored translation made from the entry's current body, or a
    // new one from the server. Ignored while loading. A failure returns to the idle value and is
    // passed on, except the server's "same_language": the entry already is in that language, which
    // becomes its content language.
    QCoro::Task<> toggle(LinkEntity entry, QString locale);
    // Shows a stored translation made from the entry's current body, if there is one and nothing
    // else happened meanwhile; never asks the server.
    QCoro::Task<> applyCached(LinkEntity entry, QString locale);
    Q_INVOKABLE void reset() { publish(DetailTranslation::idle()); }

signals:
    void stateChanged();

private:
    void publish(DetailTranslation state);

    QString m_linkId;
    std::shared_ptr<LinkRepository> m_links;
    QPointer<LinkDetailActionsNotifier> m_actions;
    DetailTranslation m_state;
};

// The entries' detail state: per link id one LinkDetail, one LinkDetailActionsNotifier and one
// DetailTranslationNotifier, made on first use and shared by every screen that asks for them. The
// asking screen (`owner`) holds the entry's objects: they are released the moment the last of their
// holders is destroyed, so a run that opens many entries keeps only those still on screen. The
// objects belong to the families; a holder never deletes them.
class LinkDetailFamilies : public QObject {
    Q_OBJECT
public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TaskScope> tasks;
        std::shared_ptr<ProcessingQueueService> processingQueue;
        std::function<QCoro::Task<>()> triggerSync;
    };

    explicit LinkDetailFamilies(Deps deps, QObject* parent = nullptr);
    ~LinkDetailFamilies() override;

    // Each makes the entry's object on first use and adds `owner` to its holders. Throws
    // std::invalid_argument without an owner.
    Q_INVOKABLE qn::LinkDetail* linkDetail(const QString& linkId, QObject* owner);
    Q_INVOKABLE qn::LinkDetailActionsNotifier* linkDetailActions(const QString& linkId, QObject* owner);
    Q_INVOKABLE qn::DetailTranslationNotifier* detailTranslation(const QString& linkId, QObject* owner);
    // Reads the entry's detail again when one is live (a change made elsewhere); makes none.
    void invalidate(const QString& linkId);
    // The entries whose objects are live (held by at least one screen).
    int liveCount() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        LinkDetail* detail = nullptr;
        LinkDetailActionsNotifier* actions = nullptr;
        DetailTranslationNotifier* translation = nullptr;
        QSet<QObject*> holders;
    };
    Entry& hold(const QString& linkId, QObject* owner);
    LinkDetail* detailOf(Entry& entry, const QString& linkId);
    LinkDetailActionsNotifier* actionsOf(Entry& entry, const QString& linkId);
    // The owner is gone: every entry it held loses a holder, and an entry left without one goes.
    void release(QObject* owner);
    static void destroy(Entry& entry);

    Deps m_deps;
    QHash<QString, Entry> m_entries;
    // The entries each holder holds.
    QHash<QObject*, QSet<QString>> m_heldBy;
};

} // namespace qn
