#pragma once

// Speech files the backend makes for a reading, kept in a local cache: one file per entry,
// language, source and fingerprint, fetched once (callers of the same reading share one request
// and one download), cancellable, played from disk afterwards.

#include "backend/network/cancel_token.h"
#include "core/domain/entities/link_entity.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class NetworkAccess;
class TaskScope;

// A file of this many bytes or fewer is not a usable speech file.
inline constexpr qint64 kSpeechFileMinBytes = 32;
inline constexpr std::chrono::milliseconds kSpeechDownloadConnectTimeout{20000};
inline constexpr std::chrono::milliseconds kSpeechDownloadReceiveTimeout{120000};

// The entry's body hash (trimmed) when it has one, else the 31-bit FNV-1a hash of the script's
// UTF-16 code units in lower-case hexadecimal ("811c9dc5" for an empty script).
QString speechCacheFingerprint(const LinkEntity& entry, const QString& script);
// The text with every character but a–z, A–Z, 0–9, "_" and "-" removed.
QString speechCacheSegment(const QString& text);
// speechCacheSegment, or "x" when nothing is left.
QString speechCacheToken(const QString& text);
// "<support folder>/cloud-tts/<link id segment>/<locale>_<source>_<fingerprint>.mp3".
QString speechCacheTarget(const QString& supportFolder, const QString& linkId, const QString& locale,
                          const QString& source, const QString& fingerprint);
// "<link id>|<locale>|<source>|<fingerprint>".
QString speechReadingKey(const QString& linkId, const QString& locale, const QString& source,
                         const QString& fingerprint);

// A plain GET of the address into the file at the save path (no credentials), within its connect
// and receive limits, cancelled with the token. Only http and https addresses are fetched.
QCoro::Task<> downloadSpeechFile(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                 QString address, QString savePath, std::shared_ptr<CancelToken> token);

// Announces the end of a shared fetch to the callers waiting for it.
class SpeechFetchSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void finished();
};

class SpeechFileCache {
public:
    using SupportFolder = std::function<QString()>;
    using Download = std::function<QCoro::Task<>(QString address, QString savePath, std::shared_ptr<CancelToken> token)>;
    // Asks the backend for the reading and answers the address to download.
    using RequestUrl = std::function<QCoro::Task<QString>()>;

    SpeechFileCache(SupportFolder supportFolder, Download download, std::shared_ptr<TaskScope> tasks);
    ~SpeechFileCache();
    SpeechFileCache(const SpeechFileCache&) = delete;
    SpeechFileCache& operator=(const SpeechFileCache&) = delete;

    QString target(const QString& linkId, const QString& locale, const QString& source,
                   const QString& fingerprint) const;
    // The cached file when it exists and is larger than 32 bytes.
    QCoro::Task<std::optional<QString>> readySpeechFile(QString fingerprint, QString linkId, QString locale,
                                                       QString source);
    // The cached file of the reading: from disk when ready, else requested and downloaded. A caller
    // of a reading whose fetch runs shares that fetch (its own token is not used). Fails as the
    // request, the download or the file system fails; a cancellation fails with the HTTP client's
    // cancellation error.
    QCoro::Task<QString> fetchSpeechFile(std::shared_ptr<CancelToken> token, QString fingerprint, QString linkId,
                                         QString locale, RequestUrl requestUrl, QString source);
    // Cancels the fetch under way for the reading, if any.
    void cancelSpeechFile(const QString& fingerprint, const QString& linkId, const QString& locale,
                          const QString& source);
    // Whether a fetch of the reading runs now.
    bool isFetching(const QString& readingKey) const;

private:
    struct State;
    struct Pending;
    static QCoro::Task<> runFetch(std::shared_ptr<State> state, std::shared_ptr<Pending> pending, QString key,
                                  std::shared_ptr<CancelToken> token, QString target, RequestUrl requestUrl);
    std::shared_ptr<State> m_state;
};

} // namespace qn
