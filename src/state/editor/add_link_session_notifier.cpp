/*
 * Decides for each incoming prefill whether it opens, waits, is ignored or replaces an untouched
 * editor, and brings the waiting ones forward as editors close. The decision rests on one state
 * value: the active prefill, the queue and three flags. Methods build a changed copy and pass it
 * to setState, which stores it and emits stateChanged. A prefill usually goes from request to
 * claimOpen and leaves with release, while registerEditor and unregisterEditor bracket the
 * editor's life. Promotion happens in release, or in unregisterEditor when nothing is active.
 */
#include "state/editor/add_link_session_notifier.h"

#include "core/utils/app_logger.h"

#include <QMetaEnum>

namespace qn {

namespace {

const QString kAddLinkSessionNotifierTag = QStringLiteral("AddLinkSession");

QString keyOrNull(const std::optional<PendingAddLinkPrefill>& prefill) {
    return prefill ? prefill->identityKey() : QStringLiteral("null");
}

} // namespace

AddLinkSessionNotifier::AddLinkSessionNotifier(DiscardMedia discardMedia, QObject* parent)
    : QObject(parent), m_discardMedia(std::move(discardMedia)) {}

QString AddLinkSessionNotifier::clip(const std::optional<QString>& text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("(empty)");
    }
    // A text of 120 characters stays whole; one of 121 becomes 119 plus the ellipsis, so the
    // result never exceeds 120.
    if (trimmed.size() > 120) {
        return trimmed.left(119) + QStringLiteral("…");
    }
    return trimmed;
}

QString AddLinkSessionNotifier::qualifiedName(AddLinkIntakeOutcome outcome) {
    return QStringLiteral("AddLinkIntakeOutcome.") +
           QString::fromLatin1(QMetaEnum::fromType<AddLinkIntakeOutcome>().valueToKey(static_cast<int>(outcome)));
}

// The checks run in a fixed order. With an idle session, share A is opened; B, arriving before the
// editor registers, is queued; A again is ignored. Once the editor is registered and untouched, C
// gives replaceUnchanged; after the first edit it would be queued instead.
AddLinkIntakeOutcome AddLinkSessionNotifier::request(const PendingAddLinkPrefill& prefill) {
    const QString key = prefill.identityKey();
    const QString suffix = QStringLiteral(" key=") + key + QStringLiteral(" url=") + clip(prefill.url);

    const PendingAddLinkPrefill* kept = nullptr;
    QString where;
    // Duplicates are sought before the replace check, or repeating the share that is already open
    // would replace its own untouched editor.
    if (m_state.active && m_state.active->identityKey() == key) {
        kept = &*m_state.active;
        where = QStringLiteral("active");
    } else {
        for (const auto& queued : m_state.queue) {
            if (queued.identityKey() == key) {
                kept = &queued;
                where = QStringLiteral("queue");
                break;
            }
        }
    }
    if (kept) {
        AppLogger::log(QStringLiteral("session.request IGNORED_DUP (") + where + u')' + suffix, kAddLinkSessionNotifierTag);
        // A repeated share may carry its own copy of a file; the copy that waits or is open is the
        // one that will be used, so this one would stay behind for good.
        if (prefill.ownsMediaFile && prefill.mediaPath && !prefill.mediaPath->trimmed().isEmpty() &&
            prefill.mediaPath != kept->mediaPath && m_discardMedia) {
            // Differing paths were required above: with an equal path, this would discard the very
            // file the kept prefill still needs.
            m_discardMedia(*prefill.mediaPath);
        }
        return AddLinkIntakeOutcome::ignoredDuplicate;
    }
    if (m_state.editorOpen && !m_state.editorDirty) {
        AppLogger::log(QStringLiteral("session.request REPLACE_UNCHANGED") + suffix, kAddLinkSessionNotifierTag);
        // The state stays as it was and the prefill is neither active nor queued, so the caller
        // still has to carry it into the replacement.
        return AddLinkIntakeOutcome::replaceUnchanged;
    }
    if (!m_state.active && !m_state.isNavigating && !m_state.editorOpen) {
        // Prefills still waiting keep their place: they open after this one (an untouched editor
        // replaced by a newer share leaves them behind it, and they must not be lost).
        AddLinkSessionState next;
        next.active = prefill;
        next.queue = m_state.queue;
        next.isNavigating = true;
        setState(std::move(next));
        AppLogger::log(QStringLiteral("session.request OPENED") + suffix, kAddLinkSessionNotifierTag);
        return AddLinkIntakeOutcome::opened;
    }
    AddLinkSessionState next = m_state;
    next.queue.append(prefill);
    // The length is taken now because next is moved from on the following line.
    const auto queueLength = next.queue.size();
    setState(std::move(next));
    AppLogger::log(QStringLiteral("session.request QUEUED") + suffix + QStringLiteral(" queueLen=") +
                       QString::number(queueLength) + QStringLiteral(" active=") + keyOrNull(m_state.active),
                   kAddLinkSessionNotifierTag);
    return AddLinkIntakeOutcome::queued;
}

// An active prefill wins over the incoming one, which is only logged. With nothing active, as when
// an editor was opened without a request, the incoming one becomes active. Either way the
// navigation counts as finished.
void AddLinkSessionNotifier::claimOpen(const PendingAddLinkPrefill& prefill) {
    AddLinkSessionState next = m_state;
    if (m_state.active) {
        AppLogger::log(QStringLiteral("session.claimOpen KEEP_ACTIVE incoming=") + prefill.identityKey() +
                           QStringLiteral(" active=") + m_state.active->identityKey() +
                           QStringLiteral(" (incoming prefill NOT applied to session)"),
                       kAddLinkSessionNotifierTag);
        next.isNavigating = false;
    } else {
        next.active = prefill;
        next.isNavigating = false;
        AppLogger::log(QStringLiteral("session.claimOpen SET key=") + prefill.identityKey() + QStringLiteral(" url=") +
                           clip(prefill.url),
                       kAddLinkSessionNotifierTag);
    }
    setState(std::move(next));
}

void AddLinkSessionNotifier::registerEditor() {
    AddLinkSessionState next = m_state;
    next.editorOpen = true;
    // A newly registered editor starts untouched, even if the previous one left the flag set.
    next.editorDirty = false;
    setState(std::move(next));
}

void AddLinkSessionNotifier::setEditorDirty() {
    if (!m_state.editorOpen || m_state.editorDirty) {
        return;
    }
    AddLinkSessionState next = m_state;
    next.editorDirty = true;
    setState(std::move(next));
}

void AddLinkSessionNotifier::confirmOpened() {
    if (!m_state.isNavigating) {
        return;
    }
    AppLogger::log(QStringLiteral("session.confirmOpened key=") + keyOrNull(m_state.active), kAddLinkSessionNotifierTag);
    AddLinkSessionState next = m_state;
    next.isNavigating = false;
    setState(std::move(next));
}

// Ends the active prefill and promotes the next. Both outcomes also reset the editor flags, so an
// unregisterEditor that follows returns early. In the other order, unregisterEditor sees the
// prefill still active and leaves the promotion to this call; the queue advances once either way.
std::optional<PendingAddLinkPrefill> AddLinkSessionNotifier::release() {
    if (!m_state.active && !m_state.isNavigating) {
        return std::nullopt;
    }
    // The key is read before the state changes, since afterwards active is empty or already the
    // next prefill.
    const QString released = keyOrNull(m_state.active);
    if (m_state.queue.isEmpty()) {
        setState(AddLinkSessionState{});
        AppLogger::log(QStringLiteral("session.release CLEAR released=") + released, kAddLinkSessionNotifierTag);
        return std::nullopt;
    }
    PendingAddLinkPrefill promoted = promoteNext();
    AppLogger::log(QStringLiteral("session.release PROMOTE released=") + released + QStringLiteral(" next=") +
                       promoted.identityKey() + QStringLiteral(" url=") + clip(promoted.url) +
                       QStringLiteral(" queueLeft=") + QString::number(m_state.queue.size()),
                   kAddLinkSessionNotifierTag);
    return promoted;
}

QVariant AddLinkSessionNotifier::releaseEditor() {
    const auto promoted = release();
    return promoted ? QVariant::fromValue(*promoted) : QVariant();
}

void AddLinkSessionNotifier::abandonActive() {
    if (!m_state.active && !m_state.isNavigating) {
        return;
    }
    // The queue and the editor flags are kept: the editor is still registered until it reports
    // otherwise, and the waiting prefills keep their places.
    AddLinkSessionState next = m_state;
    next.active.reset();
    next.isNavigating = false;
    setState(std::move(next));
}

void AddLinkSessionNotifier::deferActive() {
    if (!m_state.active) {
        return;
    }
    AddLinkSessionState next = m_state;
    const PendingAddLinkPrefill deferred = *next.active;
    next.active.reset();
    next.isNavigating = false;
    // Prepending keeps the order of arrival: active A with B and C waiting becomes a queue of A,
    // B, C with nothing active.
    next.queue.prepend(deferred);
    const int queued = static_cast<int>(next.queue.size());
    setState(std::move(next));
    AppLogger::log(QStringLiteral("session.deferActive key=") + deferred.identityKey() + QStringLiteral(" url=") +
                       clip(deferred.url) + QStringLiteral(" queueLen=") + QString::number(queued),
                   kAddLinkSessionNotifierTag);
}

void AddLinkSessionNotifier::unregisterEditor() {
    if (!m_state.editorOpen && !m_state.editorDirty) {
        return;
    }
    AddLinkSessionState next = m_state;
    next.editorOpen = false;
    next.editorDirty = false;
    // Stored before the check below, which then reads the live state: a slot run by the signal may
    // already have made another prefill active.
    setState(std::move(next));
    // An editor that claimed nothing (an edited existing link, or an add editor whose prefill was
    // abandoned) releases nothing when it goes: whatever queued behind it opens now, or it would
    // wait until some later share happened to come along.
    if (!m_state.active && !m_state.isNavigating && !m_state.queue.isEmpty()) {
        PendingAddLinkPrefill promoted = promoteNext();
        AppLogger::log(QStringLiteral("session.unregisterEditor PROMOTE next=") + promoted.identityKey() +
                           QStringLiteral(" url=") + clip(promoted.url) + QStringLiteral(" queueLeft=") +
                           QString::number(m_state.queue.size()),
                       kAddLinkSessionNotifierTag);
    }
}

QVariant AddLinkSessionNotifier::activeValue() const {
    return m_state.active ? QVariant::fromValue(*m_state.active) : QVariant();
}

// The queue must not be empty, as takeFirst needs an element; both callers check this first.
// Starting from a fresh state clears the editor flags, since the promoted prefill's editor has yet
// to register.
PendingAddLinkPrefill AddLinkSessionNotifier::promoteNext() {
    AddLinkSessionState next;
    next.queue = m_state.queue;
    PendingAddLinkPrefill promoted = next.queue.takeFirst();
    next.active = promoted;
    next.isNavigating = true;
    setState(std::move(next));
    // Returns the local copy, because slots run by setState may already have changed the active
    // prefill.
    return promoted;
}

// The single place where the state changes. An equal state is dropped without a signal, so
// repeated calls do not notify listeners; otherwise the new state is in place before the signal,
// and slots reading state() agree with its second argument.
void AddLinkSessionNotifier::setState(AddLinkSessionState next) {
    if (next == m_state) {
        return;
    }
    AddLinkSessionState previous = std::exchange(m_state, std::move(next));
    emit stateChanged(previous, m_state);
}

} // namespace qn
