#pragma once

// What the repositories and link services need of synchronisation, as narrow interfaces: the sync
// layer sits above this one and implements them; the state layer passes its implementations in.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

// Gives a moved or copied entry its tags in the target workspace.
class LinkTagRebinder {
public:
    virtual ~LinkTagRebinder() = default;
    // The target entry gets the source entry's tag names as tags of the target workspace, found by
    // name there or created.
    virtual QCoro::Task<> rebindLinkTagsToWorkspace(QString sourceLinkId, QString targetLinkId,
                                                    QString targetWorkspaceId, QString userId) = 0;
};

// Pushes one entry to the backend ahead of the next sync pass.
class SingleLinkPusher {
public:
    virtual ~SingleLinkPusher() = default;
    // Whether the entry reached the backend.
    virtual QCoro::Task<bool> pushLinkToRemoteIfOnline(QString linkId) = 0;
};

// Whether a full sync pass is running (they rewrite whole workspaces, so a merge of a single entry
// waits for them).
class FullSyncActivity {
public:
    virtual ~FullSyncActivity() = default;
    virtual int activeFullSyncCount() const = 0;
};

} // namespace qn
