/*
 * Keeps downloaded speech files on disk, one for each combination of entry, locale, source and
 * content fingerprint. A lookup only checks the disk, while a fetch either starts a download or
 * joins the one already running under the same reading key. The download runs in the task scope,
 * fills a ".part" file, renames it into place and then wakes the waiting callers through a shared
 * Pending record. The maps of running fetches have no lock, so calls and fetches must stay on one
 * thread.
 */
#include "services/speech/cloud_speech_cache.h"

#include "backend/network/http_client.h"
#include "core/errors/transport_error.h"
#include "core/utils/task_scope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace qn {

namespace {

bool keptInSegment(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'-';
}

// For a cancel noticed between two requests, when no transfer is running that could report it.
TransportError cancellationOf(const QString& address) {
    TransportRequest request;
    request.method = "GET";
    request.url = QUrl(address);
    request.path = address;
    return TransportError(TransportErrorKind::Cancel, std::move(request));
}

void removeIfThere(const QString& path) {
    if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}

} // namespace

// A body hash takes precedence, and the script then has no influence. Otherwise the script is
// hashed, so a changed script normally leads to a new file name.
QString speechCacheFingerprint(const LinkEntity& entry, const QString& script) {
    const QString bodyHash = entry.bodyHash.value_or(QString()).trimmed();
    if (!bodyHash.isEmpty()) {
        return bodyHash;
    }
    // An FNV-1a style hash over UTF-16 code units instead of bytes, cut to 31 bits after each
    // step. Changing the arithmetic changes the names of files already cached for entries without
    // a body hash.
    quint32 h = 2166136261u;
    for (const QChar c : script) {
        h = (h ^ c.unicode()) * 16777619u;
        h &= 0x7FFFFFFFu;
    }
    return QString::number(h, 16);
}

// Other characters are dropped, not replaced: "en-US" stays whole, while "../a b" becomes "ab", so
// a slash in the text cannot add a folder level.
QString speechCacheSegment(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (keptInSegment(c)) {
            out.append(c);
        }
    }
    return out;
}

// The placeholder keeps the file name at three non-empty parts when nothing of the text is left.
QString speechCacheToken(const QString& text) {
    const QString segment = speechCacheSegment(text);
    return segment.isEmpty() ? QStringLiteral("x") : segment;
}

// Link id "42", locale "en", source "original" and fingerprint "1a2b" give
// "/cloud-tts/42/en_original_1a2b.mp3" below the support folder.
QString speechCacheTarget(const QString& supportFolder, const QString& linkId, const QString& locale,
                          const QString& source, const QString& fingerprint) {
    const QString name = speechCacheToken(locale) + QLatin1Char('_') + speechCacheToken(source) + QLatin1Char('_') +
                         speechCacheToken(fingerprint) + QStringLiteral(".mp3");
    return supportFolder + QStringLiteral("/cloud-tts/") + speechCacheSegment(linkId) + QLatin1Char('/') + name;
}

// Fetching and cancelling both build their key here, and isFetching expects the same form, so the
// order of the parts must be the same for all of them.
QString speechReadingKey(const QString& linkId, const QString& locale, const QString& source,
                         const QString& fingerprint) {
    return linkId + QLatin1Char('|') + locale + QLatin1Char('|') + source + QLatin1Char('|') + fingerprint;
}

// The folder of savePath must exist already. A failure after the file is opened leaves it behind,
// incomplete; removing it is up to the caller.
QCoro::Task<> downloadSpeechFile(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                 QString address, QString savePath, std::shared_ptr<CancelToken> token) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    TransportRequest request;
    request.method = "GET";
    request.url = url;
    request.path = address;
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
        // The address comes from the server: only a web download may fill the cache.
        throw TransportError(TransportErrorKind::BadResponse, request, std::nullopt,
                             QStringLiteral("Speech address is not a web address"));
    }
    QFile file(savePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw TransportError(TransportErrorKind::Unknown, request, std::nullopt,
                             QStringLiteral("Cannot write the speech file: ") + file.errorString());
    }
    HttpClient client(std::move(network), std::move(clock));
    client.setConnectTimeout(kSpeechDownloadConnectTimeout);
    client.setReceiveTimeout(kSpeechDownloadReceiveTimeout);
    // No credential of ours goes with it, so a redirect (signed storage addresses use them) may
    // lead elsewhere.
    client.setRedirectPolicy(RedirectPolicy::NoLessSafe);
    HttpCallOptions options;
    // The options hold plain pointers. The file and the token live in this coroutine's frame,
    // which keeps them valid until the send has finished.
    options.bodySink = &file;
    options.cancelToken = token.get();
    co_await client.send(std::move(request), {}, std::move(options));
    // Buffered bytes may reach the disk only now, so a full disk can show up here; close() returns
    // no result to check. The request was moved into send, which is why the error gets a new one.
    if (!file.flush()) {
        throw TransportError(TransportErrorKind::Unknown, TransportRequest{"GET", url, address, {}, {}}, std::nullopt,
                             QStringLiteral("Cannot write the speech file: ") + file.errorString());
    }
    file.close();
}

// Held by shared pointer so that a running fetch can still use it after the cache object is gone.
// Both maps gain and lose a key together.
struct SpeechFileCache::State {
    SupportFolder supportFolder;
    Download download;
    std::shared_ptr<TaskScope> tasks;
    QHash<QString, std::shared_ptr<Pending>> inflight;
    QHash<QString, std::shared_ptr<CancelToken>> cancels;
};

// One fetch as its waiters see it. Once done is true, either path or error is set.
struct SpeechFileCache::Pending {
    SpeechFetchSignal signal;
    bool done = false;
    QString path;
    std::exception_ptr error;
};

SpeechFileCache::SpeechFileCache(SupportFolder supportFolder, Download download, std::shared_ptr<TaskScope> tasks)
    : m_state(std::make_shared<State>()) {
    m_state->supportFolder = std::move(supportFolder);
    m_state->download = std::move(download);
    m_state->tasks = std::move(tasks);
}

SpeechFileCache::~SpeechFileCache() = default;

QString SpeechFileCache::target(const QString& linkId, const QString& locale, const QString& source,
                                const QString& fingerprint) const {
    return speechCacheTarget(m_state->supportFolder(), linkId, locale, source, fingerprint);
}

// A file of kSpeechFileMinBytes or less counts as missing, the same test runFetch applies before
// it downloads.
QCoro::Task<std::optional<QString>> SpeechFileCache::readySpeechFile(QString fingerprint, QString linkId,
                                                                     QString locale, QString source) {
    const QString path = target(linkId, locale, source, fingerprint);
    const QFileInfo info(path);
    if (info.isFile() && info.size() > kSpeechFileMinBytes) {
        co_return path;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> SpeechFileCache::fetchSpeechFile(std::shared_ptr<CancelToken> token, QString fingerprint,
                                                      QString linkId, QString locale, RequestUrl requestUrl,
                                                      QString source) {
    const QString key = speechReadingKey(linkId, locale, source, fingerprint);
    std::shared_ptr<Pending> pending = m_state->inflight.value(key);
    if (!pending) {
        pending = std::make_shared<Pending>();
        // Registered before the task is created, because a QCoro task starts running at once and
        // may finish before spawn returns. Inserted afterwards, the entries would never be
        // removed.
        m_state->inflight.insert(key, pending);
        m_state->cancels.insert(key, token);
        const QString path = target(linkId, locale, source, fingerprint);
        // The fetch belongs to no caller: a reader that goes away leaves it to finish into the cache.
        m_state->tasks->spawn(runFetch(m_state, pending, key, token, path, std::move(requestUrl)),
                              QStringLiteral("SpeechFileCache"), QStringLiteral("fetch speech file"));
    }
    const std::shared_ptr<Pending> held = pending;
    // A Qt signal is not kept for late listeners, so awaiting one that has already fired would
    // never resume. The flag covers a fetch that finished during the spawn.
    if (!held->done) {
        co_await qCoro(&held->signal, &SpeechFetchSignal::finished);
    }
    if (held->error) {
        std::rethrow_exception(held->error);
    }
    const QString path = held->path;
    co_return path;
}

// Lets no failure out to the task scope: it is stored in the Pending record, and fetchSpeechFile
// rethrows it to each waiter.
QCoro::Task<> SpeechFileCache::runFetch(std::shared_ptr<State> state, std::shared_ptr<Pending> pending, QString key,
                                        std::shared_ptr<CancelToken> token, QString target, RequestUrl requestUrl) {
    const QString part = target + QStringLiteral(".part");
    bool partMayExist = false;
    try {
        const QFileInfo ready(target);
        if (ready.isFile() && ready.size() > kSpeechFileMinBytes) {
            pending->path = target;
        } else {
            const QString address = co_await requestUrl();
            // The cancel may have come while the address was being requested; stopping here leaves
            // no folder or file behind.
            if (token && token->isCancelled()) {
                throw cancellationOf(address);
            }
            if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
                throw std::runtime_error("Cannot create the speech cache folder");
            }
            // Clears what an interrupted run may have left. The flag then marks the part file as
            // this run's to delete, until the rename succeeds.
            removeIfThere(part);
            partMayExist = true;
            co_await state->download(address, part, token);
            // QFile::rename does not overwrite, so a file too small to count as ready has to go
            // first.
            removeIfThere(target);
            if (!QFile::rename(part, target)) {
                throw std::runtime_error("Cannot move the speech file into the cache");
            }
            partMayExist = false;
            pending->path = target;
        }
    } catch (...) {
        pending->error = std::current_exception();
        if (partMayExist) {
            removeIfThere(part);
        }
    }
    // The entries go before the waiters wake, so one that asks again after a failure starts a new
    // fetch instead of joining the finished one. The flag is set before the signal for callers
    // that check it first.
    state->cancels.remove(key);
    state->inflight.remove(key);
    pending->done = true;
    emit pending->signal.finished();
}

// Only signals the token given by the caller that started the fetch; runFetch still does the
// cleanup and reports the error. Without a running fetch or a token, nothing happens.
void SpeechFileCache::cancelSpeechFile(const QString& fingerprint, const QString& linkId, const QString& locale,
                                       const QString& source) {
    const std::shared_ptr<CancelToken> token =
        m_state->cancels.value(speechReadingKey(linkId, locale, source, fingerprint));
    if (token) {
        token->cancel();
    }
}

bool SpeechFileCache::isFetching(const QString& readingKey) const { return m_state->inflight.contains(readingKey); }

} // namespace qn
