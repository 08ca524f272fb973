#pragma once

#include "backend/network/cancel_token.h"
#include "core/domain/entities/link_entity.h"
#include "core/utils/json.h"
#include "services/speech/audio_player.h"
#include "services/speech/speech_engine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class PreferencesStore;
class SpeechFileCache;
class TaskScope;
struct TtsPreferences;

// What a reader bar stands on; one set for the run (ReadAloud hands it out).
struct ArticleReaderDeps {
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<SpeechFileCache> speechFiles;
    std::shared_ptr<TaskScope> tasks;
    std::function<std::unique_ptr<SpeechEngine>()> makeEngine;
    std::function<std::unique_ptr<AudioPlayer>()> makePlayer;
    // Whether the current user is the local guest (cloud speech needs an account).
    std::function<bool()> isGuest;
    // The interface locale's tag, such as "en-US" or "de".
    std::function<QString()> interfaceLocale;
    // The backend's speech request: its answer carries "signed_url".
    std::function<QCoro::Task<Json>(QString linkId, std::shared_ptr<CancelToken> token, QString locale,
                                    QString source)>
        postLinkSpeech;
    // Reads the entry a bar was made for by its id (none when it does not exist).
    std::function<QCoro::Task<std::optional<LinkEntity>>(QString linkId)> loadLink;
};

// Reads one entry aloud: with the device speech engine, chunk after chunk, or, with the cloud
// preference and an account, from a speech file the backend makes (cached on disk). The preferences
// are read at every start; the speed buttons step through the speed steps and store the choice.
//
// Every start, Stop, End read and the bar's end count a new session; a step that waited checks
// that its session is still the current one (and that the bar still exists) before it acts, so a
// Stop makes older continuations do nothing.
class ArticleReaderBar : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The entry's address: a title made from it is shown as the address is.
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY changed)
    Q_PROPERTY(QString speedLabel READ speedLabel NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(bool slowerEnabled READ slowerEnabled NOTIFY changed)
    Q_PROPERTY(bool fasterEnabled READ fasterEnabled NOTIFY changed)
    Q_PROPERTY(bool pauseEnabled READ pauseEnabled NOTIFY changed)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool cloudMode READ cloudMode NOTIFY changed)
    Q_PROPERTY(CloudNotice cloudNotice READ cloudNotice NOTIFY changed)
    Q_PROPERTY(int chunkIndex READ chunkIndex NOTIFY changed)
    Q_PROPERTY(int chunkCount READ chunkCount NOTIFY changed)
    Q_PROPERTY(int session READ session NOTIFY changed)
public:
    // What the bar says about the cloud reading: nothing, that it is being prepared, or that it failed.
    enum class CloudNotice { None, Preparing, Failed };
    Q_ENUM(CloudNotice)

    struct Inputs {
        QString linkId;
        // The entry when the host has it (a translated copy for a translation); read by id otherwise.
        std::optional<LinkEntity> link;
        // Replace the read entry's "title", "description" and "contentSummary" (a translation).
        QVariantMap overrides;
        // "translation" when the texts are the translation's, else "original".
        QString source = QStringLiteral("original");
        // The language of the shown text (the interface language when empty) and of a translation
        // shown over the entry; the cloud reading's language follows from them.
        QString fallbackLocale;
        QString overlayLocale;
    };

    ArticleReaderBar(Inputs inputs, ArticleReaderDeps deps, QObject* parent = nullptr);
    ~ArticleReaderBar() override;

    QString title() const;
    QString url() const;
    bool hasValue() const { return m_link.has_value(); }
    double speed() const { return m_speed; }
    QString speedLabel() const;
    bool slowerEnabled() const;
    bool fasterEnabled() const;
    bool pauseEnabled() const { return m_playing && !m_paused; }
    bool continueEnabled() const;
    bool playing() const { return m_playing; }
    bool paused() const { return m_paused; }
    bool cloudMode() const { return m_cloudMode; }
    CloudNotice cloudNotice() const { return m_notice; }
    // The notice by name: "none", "preparing" or "failed".
    QString cloudNoticeName() const;
    int chunkIndex() const { return m_index; }
    int chunkCount() const { return static_cast<int>(m_chunks.size()); }
    const QStringList& chunks() const { return m_chunks; }
    int session() const { return m_session; }
    // The cloud reading's language and source.
    QString speechLocale() const;
    QString apiSource() const;
    const QString& cloudFingerprint() const { return m_cloudFingerprint; }
    SpeechEngine* engine() const { return m_engine.get(); }
    AudioPlayer* player() const { return m_player.data(); }

    // Shown: reads the entry when it was not given, cuts the script and starts reading.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void continuePlayback();
    Q_INVOKABLE void endRead();
    Q_INVOKABLE void slower();
    Q_INVOKABLE void faster();

    // The same steps for callers that wait for their end.
    QCoro::Task<> startAsync();
    QCoro::Task<> stopAsync();
    QCoro::Task<> pauseAsync();
    QCoro::Task<> continueAsync();
    QCoro::Task<> endReadAsync();
    QCoro::Task<> bumpSpeed(int step);

signals:
    void changed();
    // End read (or the cloud notice's button): the host removes the bar.
    void closeRequested();
    // The cloud notice entered (true) or left (false) "preparing".
    void cloudPreparingChanged(bool preparing);

private:
    QCoro::Task<> startPlayback();
    QCoro::Task<> speakFrom(int index);
    QCoro::Task<> playCloud(int session);
    QCoro::Task<> playSource(QString source, int session);
    QCoro::Task<> applySpeed();
    void onChunkDone();
    void onCloudState(AudioProcessingState state);
    void setCloudNotice(CloudNotice notice);
    void stopCloudFetch();
    TtsPreferences readPreferences() const;
    QString interfaceTag() const;
    void spawn(QCoro::Task<> task, const char* what);

    Inputs m_inputs;
    ArticleReaderDeps m_deps;
    std::optional<LinkEntity> m_link;
    std::unique_ptr<SpeechEngine> m_engine;
    QPointer<AudioPlayer> m_player;
    std::optional<AudioProcessingState> m_lastPlayerState;
    // The script as made for reading, once start has made it.
    struct ReaderScript {
        QString text;
        QString locale;
        QStringList chunks;
        QString fingerprint;
    };
    std::optional<ReaderScript> m_script;
    QStringList m_chunks;
    QString m_speechLocale;
    int m_index = 0;
    int m_session = 0;
    bool m_started = false;
    bool m_paused = false;
    bool m_playing = false;
    bool m_preparingChunk = false;
    bool m_cloudMode = false;
    CloudNotice m_notice = CloudNotice::None;
    std::shared_ptr<CancelToken> m_cloudCancel;
    QString m_cloudFingerprint;
    double m_speed = 1.0;
};

} // namespace qn
