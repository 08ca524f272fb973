#pragma once

#include "core/utils/clock.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class NetworkAccess;

// An entry due for a health check.
struct HealthCheckCandidate {
    QString linkId;
    QString url;
};

// The answer to one check: the HTTP status (none when no answer came) and whether the link is
// healthy (an answer below 400).
struct HealthCheckResult {
    QString linkId;
    std::optional<int> statusCode;
    bool healthy = false;
};

// The callbacks through which the health service reads and writes entries and tags; the state layer
// supplies them over the link and tag repositories.
struct LinkHealthCallbacks {
    std::function<QCoro::Task<QList<HealthCheckCandidate>>()> getDueLinks;
    std::function<QCoro::Task<>(QString linkId, QDateTime checkedAt, std::optional<int> statusCode)> recordCheck;
    // The id of the owner's "invalid-link" tag, created when missing.
    std::function<QCoro::Task<QString>()> getInvalidLinkTagId;
    std::function<QCoro::Task<>(QString linkId, QString tagId)> addTag;
    std::function<QCoro::Task<>(QString linkId, QString tagId)> removeTag;
    std::function<QCoro::Task<bool>(QString linkId, QString tagId)> hasTag;
    // Whether the device is online; none counts as online. A check that got no answer while the
    // device is offline says nothing about the link.
    std::function<bool()> isOnline = {};
};

// Checks whether saved web links still answer: one HEAD request per due entry (2 s apart, never
// overlapping), the status recorded on the entry, and the system tag "invalid-link" kept in step
// (added to a link that fails, removed from one that answers again). One batch at a time. A server
// that refuses HEAD (405, 501) is asked again with a GET whose body is not read. Batches run only
// while the device is online; a check left without an answer because the device went offline
// meanwhile is not recorded, and ends the batch.
//
// Own it through std::shared_ptr (create()): a batch keeps it alive until it ends. Logs under
// "LinkHealth".
class LinkHealthService : public std::enable_shared_from_this<LinkHealthService> {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{10000};
    static constexpr std::chrono::milliseconds kAnswerTimeout{10000};
    static constexpr std::chrono::milliseconds kPauseBetweenChecks{2000};
    static constexpr int kMaxRedirects = 5;
    static constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; Quorvelin/1.0)";

    // Checks go through the run's network access (its shared connections and the proxy choice).
    static std::shared_ptr<LinkHealthService> create(LinkHealthCallbacks callbacks,
                                                     std::shared_ptr<NetworkAccess> network,
                                                     std::shared_ptr<Clock> clock);

    // How many links were checked: 0 when a batch runs already, the device is offline, nothing is
    // due, or the batch failed.
    QCoro::Task<int> runBatch();

    // Checks one address. Never fails, but for a check cancelled from outside (the run shuts down),
    // which ends the batch without recording anything for that link.
    QCoro::Task<HealthCheckResult> _checkUrl(HealthCheckCandidate candidate);
    // Records the result and adds or removes the tag.
    QCoro::Task<> _applyResult(HealthCheckResult result, QString tagId);

    bool isRunning() const { return m_running; }

private:
    LinkHealthService(LinkHealthCallbacks callbacks, std::shared_ptr<NetworkAccess> network,
                      std::shared_ptr<Clock> clock);

    LinkHealthCallbacks m_callbacks;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
    bool m_running = false;
};

} // namespace qn
