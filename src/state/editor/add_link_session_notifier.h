#pragma once

#include "state/editor/pending_add_link_prefill.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qn {

// The add-link session's state: the prefill of the open (or opening) editor, the prefills waiting
// for it (oldest first), and the hand-shake flags with the root view and the editor.
struct AddLinkSessionState {
    Q_GADGET

public:
    std::optional<PendingAddLinkPrefill> active;
    QList<PendingAddLinkPrefill> queue;
    // The session asked for the editor to be opened and the navigation is not yet confirmed.
    bool isNavigating = false;
    // An add-link (or edit) editor is registered.
    bool editorOpen = false;
    // The registered editor has been edited by the user.
    bool editorDirty = false;

    bool operator==(const AddLinkSessionState&) const = default;
};

// Lets at most one add-link editor be open and opens every prefill that asks for one exactly once:
// requests that arrive while an editor is busy wait in a queue and open one after another, a
// request for content already active or waiting is ignored, and an editor the user has not touched
// gives way to a newer request. The session never navigates: the root view opens the editor when
// the state says "navigating", and the editor reports when it opens, is first edited and closes.
//
// Nothing that waits is ever dropped: a queued prefill opens once the editor before it has gone,
// and a repeated share whose own copy of a file will never open has that copy discarded.
class AddLinkSessionNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNavigating READ isNavigating NOTIFY stateChanged)
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY stateChanged)
    Q_PROPERTY(bool editorDirty READ editorDirty NOTIFY stateChanged)
    Q_PROPERTY(int queueLength READ queueLength NOTIFY stateChanged)
    Q_PROPERTY(QVariant active READ activeValue NOTIFY stateChanged)

public:
    enum class AddLinkIntakeOutcome { opened, queued, ignoredDuplicate, replaceUnchanged };
    Q_ENUM(AddLinkIntakeOutcome)

    // Deletes a file that a prefill owned and that no editor will ever open.
    using DiscardMedia = std::function<void(const QString& mediaPath)>;

    explicit AddLinkSessionNotifier(DiscardMedia discardMedia = {}, QObject* parent = nullptr);

    const AddLinkSessionState& state() const { return m_state; }
    bool isNavigating() const { return m_state.isNavigating; }
    bool editorOpen() const { return m_state.editorOpen; }
    bool editorDirty() const { return m_state.editorDirty; }
    int queueLength() const { return static_cast<int>(m_state.queue.size()); }

    Q_INVOKABLE qn::AddLinkSessionNotifier::AddLinkIntakeOutcome request(const qn::PendingAddLinkPrefill& prefill);
    // The add-link editor, once after its first frame: binds it to the active prefill.
    Q_INVOKABLE void claimOpen(const qn::PendingAddLinkPrefill& prefill);
    Q_INVOKABLE void registerEditor();
    Q_INVOKABLE void setEditorDirty();
    // The root view, after it pushed (or found) the editor's route.
    Q_INVOKABLE void confirmOpened();
    // The add-link editor as it closes: the next queued prefill (now active and navigating), if any.
    std::optional<PendingAddLinkPrefill> release();
    // The same for QML: the promoted prefill, or an invalid value.
    Q_INVOKABLE QVariant releaseEditor();
    // The root view, before it replaces an untouched editor.
    Q_INVOKABLE void abandonActive();
    // The root view, when it finds another add-link editor already on screen (pushed directly, not
    // yet claimed) where it was to open the active prefill: that prefill waits at the head of the
    // queue and opens once the editor on screen has gone, rather than being lost under it.
    Q_INVOKABLE void deferActive();
    Q_INVOKABLE void unregisterEditor();

    // An address for a log line: trimmed; "(empty)" when empty; cut to 119 characters and "…"
    // when longer than 120.
    static QString clip(const std::optional<QString>& text);
    // "AddLinkIntakeOutcome.queued" and the like.
    static QString qualifiedName(AddLinkIntakeOutcome outcome);

signals:
    void stateChanged(const qn::AddLinkSessionState& previous, const qn::AddLinkSessionState& current);

private:
    QVariant activeValue() const;
    void setState(AddLinkSessionState next);
    // Makes the first queued prefill active and asks for its editor.
    PendingAddLinkPrefill promoteNext();

    DiscardMedia m_discardMedia;
    AddLinkSessionState m_state;
};

using AddLinkIntakeOutcome = AddLinkSessionNotifier::AddLinkIntakeOutcome;

} // namespace qn
