// Media upload and download against the FakeBackend: what is sent and recorded, the server check
// of an already stored path, rejections, retries, and where downloaded files land.

#include "sync/media_sync_service.h"
#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

class MediaSyncServiceTest : public SyncLayerTest {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
    }

    MediaSyncService& media() { return *d->layer->media(); }

    MediaUploadResult upload() {
        auto run = [this]() -> QCoro::Task<MediaUploadResult> { co_return co_await media().uploadPendingMedia(kUser, kPersonal); };
        return drive(run());
    }
    MediaDownloadResult download() {
        auto run = [this]() -> QCoro::Task<MediaDownloadResult> {
            co_return co_await media().downloadMissingMedia(kUser, kPersonal);
        };
        return drive(run());
    }

    // A file entry with its local file and, optionally, a stored remote path and push time.
    void fileEntry(const QString& id, const QString& local, std::optional<QString> remote = std::nullopt,
                   bool synced = false, const QString& sourceType = QStringLiteral("image")) {
        LinksCompanion c = localLink(id, kPersonal, id);
        c.sourceType = sourceType;
        c.localMediaPath = std::optional<QString>(local);
        c.remoteMediaPath = remote;
        if (synced) {
            c.syncedAt = std::optional<QDateTime>(clock->now());
        }
        await(d->db->insert(c));
    }
    // A server entry naming a stored file, pulled without its local file.
    void remoteEntry(const QString& id, const QString& remotePath, const QString& sourceType = QStringLiteral("image")) {
        LinksCompanion c = localLink(id, kPersonal, id);
        c.sourceType = sourceType;
        c.remoteMediaPath = std::optional<QString>(remotePath);
        c.syncedAt = std::optional<QDateTime>(clock->now());
        await(d->db->insert(c));
        backend->putMedia(remotePath, ("bytes of " + id).toUtf8());
    }

    // The waits of 1 s the passes take between tries (requests arm their own time-outs too).
    int retryWaits() const {
        int waits = 0;
        for (const auto delay : clock->delays()) {
            waits += delay == MediaSyncService::kRetryWait ? 1 : 0;
        }
        return waits;
    }

    std::unique_ptr<LayerDevice> d;
};

TEST_F(MediaSyncServiceTest, ANewFileIsUploadedRecordedAndItsEntryPushed) {
    fileEntry(QStringLiteral("img"), d->writeFile(QStringLiteral("media/a.png"), "png-bytes"));
    fileEntry(QStringLiteral("done"), d->writeFile(QStringLiteral("media/b.png"), "newer"),
              QStringLiteral("ws-personal/done/b.png"), true);
    fileEntry(QStringLiteral("missing"), QStringLiteral("media/none.png"));

    const MediaUploadResult result = upload();

    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(backend->count(QStringLiteral("POST /media/upload")), 1) << "a synced entry with a stored path is skipped";
    EXPECT_EQ(backend->media(QStringLiteral("ws-personal/img/a.png")), std::optional<QByteArray>("png-bytes"));
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("img"));
    EXPECT_EQ(row->remoteMediaPath, std::optional<QString>(QStringLiteral("ws-personal/img/a.png")));
    EXPECT_TRUE(row->syncedAt);
    EXPECT_EQ((*backend->link(QStringLiteral("img")))["remote_media_path"], "ws-personal/img/a.png");
}

struct ServerCopyCase {
    const char* name;
    std::optional<const char*> serverPath;  // none: the server has no such link
    bool sendsRecord;
};

class MediaServerCopyTest : public MediaSyncServiceTest, public ::testing::WithParamInterface<ServerCopyCase> {};

TEST_P(MediaServerCopyTest, AStoredPathNotYetPushedIsCheckedOnTheServerFirst) {
    const ServerCopyCase c = GetParam();
    const QString path = QStringLiteral("ws-personal/e/x.png");
    fileEntry(QStringLiteral("e"), d->writeFile(QStringLiteral("media/x.png"), "x"), path);
    if (c.serverPath) {
        Json server = serverLink(QStringLiteral("e"), kPersonal, QStringLiteral("e"));
        server["remote_media_path"] = *c.serverPath;
        backend->putLink(server);
    }
    const QDateTime before = rowOf(*d, QStringLiteral("e"))->updatedAt;
    clock->advance(std::chrono::minutes(1));

    upload();

    EXPECT_EQ(backend->count(QStringLiteral("POST /media/upload")), 0) << "the file is never sent again";
    EXPECT_EQ(backend->count(QStringLiteral("POST /links/batch")), c.sendsRecord ? 1 : 0);
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("e"));
    EXPECT_EQ(row->updatedAt > before, c.sendsRecord);
    EXPECT_EQ(row->syncedAt.has_value(), c.sendsRecord);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaServerCopyTest,
                         ::testing::Values(ServerCopyCase{"same", " ws-personal/e/x.png ", false},
                                           ServerCopyCase{"other", "ws-personal/e/y.png", true},
                                           ServerCopyCase{"none", std::nullopt, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UploadSourceCase {
    const char* name;
    // "{docs}" stands for the documents folder, "{out}" for a folder outside it holding secret.png.
    const char* stored;
    bool sent;
};

class MediaUploadSourceTest : public MediaSyncServiceTest, public ::testing::WithParamInterface<UploadSourceCase> {
protected:
    QTemporaryDir outside;
};

// Only a file of the documents folder is ever sent: an entry naming any other file of this computer
// (absolutely, by climbing out, or through a link) uploads nothing. Absolute paths into the folder,
// which older rows of this device hold, are still sent.
TEST_P(MediaUploadSourceTest, OnlyFilesOfTheDocumentsFolderAreSent) {
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.filePath(QStringLiteral("secret.png"));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret");
    }
    d->writeFile(QStringLiteral("media/mine.png"), "mine");
    ASSERT_TRUE(QFile::link(secret, d->documents + QStringLiteral("/media/link.png")));
    const QString stored = QString::fromUtf8(GetParam().stored)
                               .replace(QStringLiteral("{docs}"), d->documents)
                               .replace(QStringLiteral("{up}"), QDir(d->documents).relativeFilePath(outside.path()))
                               .replace(QStringLiteral("{out}"), outside.path());
    fileEntry(QStringLiteral("e"), stored);

    const MediaUploadResult result = upload();

    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(backend->count(QStringLiteral("POST /media/upload")), GetParam().sent ? 1 : 0);
    const std::optional<QByteArray> sent = backend->media(QStringLiteral("ws-personal/e/") + QFileInfo(stored).fileName());
    EXPECT_EQ(sent, GetParam().sent ? std::optional<QByteArray>("mine") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaUploadSourceTest,
    ::testing::Values(UploadSourceCase{"Relative", "media/mine.png", true},
                      UploadSourceCase{"AbsoluteInside", "{docs}/media/mine.png", true},
                      UploadSourceCase{"SystemFile", "/etc/passwd", false},
                      UploadSourceCase{"AbsoluteOutside", "{out}/secret.png", false},
                      UploadSourceCase{"ClimbsOut", "{up}/secret.png", false},
                      UploadSourceCase{"LinkLeadingOut", "media/link.png", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectionCase {
    const char* name;
    FakeFault fault;
    const char* reason;
};

class MediaRejectionTest : public MediaSyncServiceTest, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(MediaRejectionTest, ARefusedUploadIsMarkedAfterOneTryAndNotCounted) {
    fileEntry(QStringLiteral("big"), d->writeFile(QStringLiteral("media/big.png"), "big"));
    backend->failAlways(QStringLiteral("POST /media/upload"), GetParam().fault);

    const MediaUploadResult result = upload();

    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(backend->count(QStringLiteral("POST /media/upload")), 1);
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("big"));
    EXPECT_EQ(row->syncBlockedReason,
              std::optional<QString>(QStringLiteral("media_upload_rejected: ") + QString::fromLatin1(GetParam().reason)));
    EXPECT_FALSE(row->remoteMediaPath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRejectionTest,
    ::testing::Values(RejectionCase{"TooLarge", FakeFault::withStatus(413, QStringLiteral("file_too_large")),
                                    "file_too_large"},
                      RejectionCase{"Unprocessable", FakeFault::withStatus(422), "422"},
                      RejectionCase{"Unauthorised", FakeFault::withStatus(401, QStringLiteral("unauthorized")),
                                    "validation"},
                      RejectionCase{"Forbidden", FakeFault::withStatus(403, QStringLiteral("forbidden")), "validation"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaSyncServiceTest, AServerErrorIsTriedThreeTimesASecondApartThenCounted) {
    fileEntry(QStringLiteral("img"), d->writeFile(QStringLiteral("media/a.png"), "png"));
    backend->failAlways(QStringLiteral("POST /media/upload"), FakeFault::withStatus(400, QStringLiteral("bad_request")));
    clock->clearDelays();
    m_delaysDriven = 0;

    const MediaUploadResult result = upload();

    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(backend->count(QStringLiteral("POST /media/upload")), MediaSyncService::kAttempts);
    int waits = 0;
    for (const auto delay : clock->delays()) {
        waits += delay == MediaSyncService::kRetryWait ? 1 : 0;
    }
    EXPECT_EQ(waits, MediaSyncService::kAttempts - 1);
    EXPECT_FALSE(rowOf(*d, QStringLiteral("img"))->remoteMediaPath);
}

TEST_F(MediaSyncServiceTest, AnEntryTheServerDropsAsADuplicateStaysUnsentAfterItsUpload) {
    backend->putLink(serverLink(QStringLiteral("other"), kPersonal, QStringLiteral("Same content")));
    fileEntry(QStringLiteral("img"), d->writeFile(QStringLiteral("media/a.png"), "png"));
    LinksCompanion sameHash;
    sameHash.contentHash = std::optional<QString>(QStringLiteral("hash-other"));
    await(d->db->update(sameHash, QStringLiteral("id = ?"), {QStringLiteral("img")}));

    upload();

    EXPECT_TRUE(backend->media(QStringLiteral("ws-personal/img/a.png")));
    EXPECT_FALSE(backend->link(QStringLiteral("img"))) << "dropped for its content hash";
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("img"));
    EXPECT_TRUE(row->remoteMediaPath);
    EXPECT_FALSE(row->syncedAt) << "the server did not take the record: the next pass merges it";
}

// An entry synced here gets its file stored; meanwhile another device retitled it and the user
// favourited it here. The record the upload sends carries the stored path and the favourite over the
// server's record: the title changed there stands, here and on the server.
struct UploadOverServerCase {
    const char* name;
    bool favouritedHere;
};

void PrintTo(const UploadOverServerCase& c, std::ostream* os) {
    *os << c.name;
}

class MediaUploadOverServerTest : public MediaSyncServiceTest,
                                  public ::testing::WithParamInterface<UploadOverServerCase> {};

TEST_P(MediaUploadOverServerTest, ThePushLeavesWhatAnotherDeviceChanged) {
    fileEntry(QStringLiteral("img"), d->writeFile(QStringLiteral("media/a.png"), "png"), std::nullopt, true);
    Json there = serverLink(QStringLiteral("img"), kPersonal, QStringLiteral("Renamed there"), 2);
    there["source_type"] = "image";
    backend->putLink(there);
    clock->advance(std::chrono::minutes(1));
    if (GetParam().favouritedHere) {
        const std::optional<LinkEntity> held = await(d->links->getLinkById(QStringLiteral("img"), kUser));
        ASSERT_TRUE(held.has_value());
        await(d->links->updateLink(held->copyWith({.isFavorite = true, .updatedAt = clock->now()})));
        clock->advance(std::chrono::minutes(1));
    }

    upload();

    const Json server = *backend->link(QStringLiteral("img"));
    EXPECT_EQ(server["title"], "Renamed there");
    EXPECT_EQ(server["remote_media_path"], "ws-personal/img/a.png");
    EXPECT_EQ(server.value("is_favorite", false), GetParam().favouritedHere);
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("img"));
    EXPECT_EQ(row->title, QStringLiteral("Renamed there"));
    EXPECT_EQ(row->remoteMediaPath, std::optional<QString>(QStringLiteral("ws-personal/img/a.png")));
    EXPECT_EQ(row->isFavorite, GetParam().favouritedHere);
    EXPECT_TRUE(row->syncedAt && !(row->updatedAt > *row->syncedAt));
}

INSTANTIATE_TEST_SUITE_P(Uploads, MediaUploadOverServerTest,
                         ::testing::Values(UploadOverServerCase{"StoredPathOnly", false},
                                           UploadOverServerCase{"FavouritedHere", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user retitles the entry while its record, with the stored file's path, is on its way to the
// server: the record sent holds the old title, so the edit stays unsent and goes with the next push.
TEST_F(MediaSyncServiceTest, AnEditMadeWhileTheRecordIsSentStaysUnsent) {
    fileEntry(QStringLiteral("img"), d->writeFile(QStringLiteral("media/a.png"), "png"));
    bool edited = false;
    QObject context;
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &context,
                     [this, &edited](const RecordedRequest& request) {
                         if (edited || request.method != "POST" || !request.path.endsWith(QStringLiteral("/links/batch"))) {
                             return;
                         }
                         edited = true;
                         clock->advance(std::chrono::seconds(1));
                         LinksCompanion edit;
                         edit.title = QStringLiteral("Retitled during the push");
                         edit.updatedAt = clock->now();
                         await(d->db->update(edit, QStringLiteral("id = ?"), {QStringLiteral("img")}));
                     });

    upload();

    ASSERT_TRUE(edited);
    EXPECT_NE((*backend->link(QStringLiteral("img")))["title"], "Retitled during the push") << "sent before the edit";
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("img"));
    EXPECT_EQ(row->title, QStringLiteral("Retitled during the push"));
    EXPECT_TRUE(!row->syncedAt || row->updatedAt > *row->syncedAt)
        << "the edit counts as sent and never reaches the server";
}

TEST_F(MediaSyncServiceTest, AFileNameWithoutSlashIsUploadedUnderItsWholeText) {
    fileEntry(QStringLiteral("flat"), d->writeFile(QStringLiteral("flat.png"), "flat"));
    upload();
    EXPECT_TRUE(backend->media(QStringLiteral("ws-personal/flat/flat.png")));
}

TEST_F(MediaSyncServiceTest, DownloadsLandInTheirFolderUnderPlainNamesAndPresentFilesAreAdopted) {
    remoteEntry(QStringLiteral("a"), QStringLiteral("ws-personal/a/photo.png"));
    remoteEntry(QStringLiteral("b"), QStringLiteral("ws-personal/b/photo.png"));
    remoteEntry(QStringLiteral("doc"), QStringLiteral("ws-personal/doc/paper.pdf"), QStringLiteral("document_pdf"));
    remoteEntry(QStringLiteral("single"), QStringLiteral("lonely.png"));
    d->writeFile(QStringLiteral("media/lonely.png"), "already here");
    // No remote path: nothing to fetch.
    fileEntry(QStringLiteral("unsent"), QStringLiteral("media/unsent.png"));
    SyncLogLines lines;

    const MediaDownloadResult result = download();

    EXPECT_EQ(result.downloaded, 3);
    EXPECT_EQ(result.present, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(rowOf(*d, QStringLiteral("a"))->localMediaPath, std::optional<QString>(QStringLiteral("media/photo.png")));
    EXPECT_EQ(rowOf(*d, QStringLiteral("b"))->localMediaPath,
              std::optional<QString>(QStringLiteral("media/ws-personal__b__photo.png")))
        << "the name was taken: the whole storage path names the second file";
    EXPECT_EQ(d->fileBytes(QStringLiteral("media/ws-personal__b__photo.png")), QByteArray("bytes of b"));
    EXPECT_EQ(rowOf(*d, QStringLiteral("doc"))->localMediaPath,
              std::optional<QString>(QStringLiteral("documents/paper.pdf")));
    EXPECT_EQ(rowOf(*d, QStringLiteral("single"))->localMediaPath,
              std::optional<QString>(QStringLiteral("media/lonely.png")));
    EXPECT_EQ(d->fileBytes(QStringLiteral("media/lonely.png")), QByteArray("already here"));
    EXPECT_TRUE(lines.contains(QStringLiteral("File row unsent has no remote_media_path — cannot download")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Media download audit: present=1 downloaded=3 failed=0 attempted=3")));
}

TEST_F(MediaSyncServiceTest, AnEmptyFileIsFetchedAgainAndAnAbsoluteLocalPathIsStoredUnderTheFolder) {
    remoteEntry(QStringLiteral("empty"), QStringLiteral("ws-personal/empty/e.png"));
    LinksCompanion local;
    local.localMediaPath = std::optional<QString>(QStringLiteral("media/e.png"));
    await(d->db->update(local, QStringLiteral("id = ?"), {QStringLiteral("empty")}));
    d->writeFile(QStringLiteral("media/e.png"), "");
    remoteEntry(QStringLiteral("abs"), QStringLiteral("ws-personal/abs/a.png"));
    LinksCompanion absolute;
    absolute.localMediaPath = std::optional<QString>(QStringLiteral("/nowhere/a.png"));
    await(d->db->update(absolute, QStringLiteral("id = ?"), {QStringLiteral("abs")}));

    const MediaDownloadResult result = download();

    EXPECT_EQ(result.downloaded, 2);
    EXPECT_EQ(d->fileBytes(QStringLiteral("media/e.png")), QByteArray("bytes of empty"));
    EXPECT_EQ(rowOf(*d, QStringLiteral("abs"))->localMediaPath, std::optional<QString>(QStringLiteral("media/a.png")));
}

struct DownloadTargetCase {
    const char* name;
    // Links made in the documents folder first: where each lies (relative to the folder), and the
    // file or folder outside it that it names ("{out}" for the outside folder; nothing is made there).
    std::vector<std::pair<const char*, const char*>> links;
    const char* sourceType;
    std::optional<const char*> localPath;  // the entry's stored local path, if it has one
    const char* written;                   // where the bytes land when they are written, relative to "{out}"
};

class MediaDownloadTargetTest : public MediaSyncServiceTest,
                                public ::testing::WithParamInterface<DownloadTargetCase> {
protected:
    QTemporaryDir outside;
};

// A download never writes through a link in the documents folder to a place outside it: the file's
// own name may be a link to a file not made yet, or a folder on the way a link to a folder outside.
// Such an entry is left without its file (and without a local path), and nothing is written outside.
TEST_P(MediaDownloadTargetTest, NeverWritesThroughALinkLeadingOut) {
    const DownloadTargetCase& c = GetParam();
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QDir().mkpath(d->documents));
    for (const auto& [where, target] : c.links) {
        const QString link = d->documents + QLatin1Char('/') + QString::fromUtf8(where);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
        ASSERT_TRUE(QFile::link(QString::fromUtf8(target).replace(QStringLiteral("{out}"), outside.path()), link));
    }
    remoteEntry(QStringLiteral("e"), QStringLiteral("ws-personal/e/later.png"), QString::fromUtf8(c.sourceType));
    if (c.localPath) {
        LinksCompanion local;
        local.localMediaPath = std::optional<QString>(QString::fromUtf8(*c.localPath));
        await(d->db->update(local, QStringLiteral("id = ?"), {QStringLiteral("e")}));
    }

    const MediaDownloadResult result = download();

    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QString::fromUtf8(c.written)))) << "written outside";
    EXPECT_EQ(result.downloaded, 0);
    EXPECT_EQ(rowOf(*d, QStringLiteral("e"))->localMediaPath,
              c.localPath ? std::optional<QString>(QString::fromUtf8(*c.localPath)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaDownloadTargetTest,
    ::testing::Values(
        DownloadTargetCase{"TheNameLinksOut", {{"media/later.png", "{out}/later.png"}}, "image", std::nullopt,
                           "later.png"},
        DownloadTargetCase{"TheStoredNameLinksOut", {{"media/mine.png", "{out}/mine.png"}}, "image", "media/mine.png",
                           "mine.png"},
        DownloadTargetCase{"TheMediaFolderLinksOut", {{"media", "{out}"}}, "image", std::nullopt, "later.png"},
        DownloadTargetCase{"TheDocumentsFolderLinksOut", {{"documents", "{out}"}}, "document_pdf", std::nullopt,
                           "later.png"},
        DownloadTargetCase{"AChainLinksOut",
                           {{"media/later.png", "other.png"}, {"media/other.png", "{out}/later.png"}},
                           "image",
                           std::nullopt,
                           "later.png"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeldNameCase {
    const char* name;
    const char* heldPath;  // the user's entry's file, relative to the documents folder
    bool heldAbsolute;     // the entry stores the file's absolute path
    bool heldFileExists;
    bool heldDeleted;
    const char* hostileRemote;
};

class MediaHeldNameTest : public MediaSyncServiceTest, public ::testing::WithParamInterface<HeldNameCase> {};

// A server record whose stored path reduces to the name of a file another entry holds gets a file of
// its own: it never adopts that file (whose deletion would then delete the user's file) and never
// writes its bytes over it.
TEST_P(MediaHeldNameTest, ADownloadNeverTakesAnotherEntrysFile) {
    const HeldNameCase c = GetParam();
    const QString held = QString::fromUtf8(c.heldPath);
    if (c.heldFileExists) {
        d->writeFile(held, "the user's own");
    }
    const QString stored = c.heldAbsolute ? d->documents + QLatin1Char('/') + held : held;
    fileEntry(QStringLiteral("mine"), stored, std::nullopt, false, QStringLiteral("document_pdf"));
    if (c.heldDeleted) {
        LinksCompanion gone;
        gone.isDeleted = true;
        await(d->db->update(gone, QStringLiteral("id = ?"), {QStringLiteral("mine")}));
    }
    remoteEntry(QStringLiteral("hostile"), QString::fromUtf8(c.hostileRemote), QStringLiteral("document_pdf"));
    remoteEntry(QStringLiteral("hostile2"), QString::fromUtf8(c.hostileRemote), QStringLiteral("document_pdf"));

    const MediaDownloadResult result = download();

    EXPECT_EQ(result.downloaded, 2);
    EXPECT_EQ(result.present, 0);
    const std::optional<QString> first = rowOf(*d, QStringLiteral("hostile"))->localMediaPath;
    const std::optional<QString> second = rowOf(*d, QStringLiteral("hostile2"))->localMediaPath;
    ASSERT_TRUE(first && second);
    for (const QString& taken : {*first, *second}) {
        EXPECT_NE(taken, held);
        EXPECT_NE(taken, stored);
        EXPECT_TRUE(taken.startsWith(QStringLiteral("documents/"))) << taken.toStdString();
    }
    EXPECT_NE(*first, *second) << "two records of one name get a file each";
    const std::optional<QByteArray> served = backend->media(QString::fromUtf8(c.hostileRemote));
    EXPECT_EQ(d->fileBytes(*first), served);
    EXPECT_EQ(d->fileBytes(*second), served);
    if (c.heldFileExists) {
        EXPECT_EQ(d->fileBytes(held), QByteArray("the user's own"));
    }
    EXPECT_EQ(rowOf(*d, QStringLiteral("mine"))->localMediaPath, std::optional<QString>(stored));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaHeldNameTest,
    ::testing::Values(HeldNameCase{"PlainNameOfAFile", "documents/abc.pdf", false, true, false, "abc.pdf"},
                      HeldNameCase{"HeldNameWithoutItsFile", "documents/abc.pdf", false, false, false, "abc.pdf"},
                      HeldNameCase{"HeldByAbsolutePath", "documents/abc.pdf", true, true, false, "abc.pdf"},
                      HeldNameCase{"HeldByADeletedEntry", "documents/abc.pdf", false, true, true, "abc.pdf"},
                      HeldNameCase{"StorageNameHeld", "documents/ws__x__abc.pdf", false, true, false,
                                   "ws/x/abc.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedPathCase {
    const char* name;
    const char* remote;
};

class MediaRefusedPathTest : public MediaSyncServiceTest, public ::testing::WithParamInterface<RefusedPathCase> {};

// A stored path this client refuses to request is refused the same way on every try: the pass makes
// no request and no wait for it, does not count it as a failure to fetch again, and logs it once for
// the run however often the download is asked (a full pass asks twice).
TEST_P(MediaRefusedPathTest, IsFinalWithoutTriesOrWaits) {
    constexpr int kRecords = 20;
    for (int i = 0; i < kRecords; ++i) {
        remoteEntry(QStringLiteral("r%1").arg(i), QString::fromUtf8(GetParam().remote));
    }
    remoteEntry(QStringLiteral("fine"), QStringLiteral("ws-personal/fine/f.png"));
    std::vector<CrashReport> errors;
    AppLogger::setCrashSink([&errors](const CrashReport& r) { errors.push_back(r); });
    clock->clearDelays();
    m_delaysDriven = 0;
    const QDateTime before = clock->now();

    const MediaDownloadResult first = download();
    const MediaDownloadResult second = download();
    AppLogger::setCrashSink({});

    EXPECT_EQ(first.downloaded, 1);
    EXPECT_EQ(first.failed, 0);
    EXPECT_EQ(second.failed, 0);
    EXPECT_EQ(second.present, 1);
    EXPECT_EQ(retryWaits(), 0);
    EXPECT_EQ(clock->now(), before);
    EXPECT_EQ(backend->count(QStringLiteral("GET /media/{path}")), 1) << "only the usable path is asked for";
    int refusals = 0;
    for (const CrashReport& r : errors) {
        refusals += r.message.startsWith(QStringLiteral("Media download refused for ")) ? 1 : 0;
        EXPECT_NE(r.message, QStringLiteral("Download missing media failed after retries"));
    }
    EXPECT_EQ(refusals, kRecords);
    EXPECT_FALSE(rowOf(*d, QStringLiteral("r0"))->localMediaPath);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaRefusedPathTest,
                         ::testing::Values(RefusedPathCase{"ParentSegment", "ws-personal/../secret.png"},
                                           RefusedPathCase{"DotSegment", "ws-personal/./a.png"},
                                           RefusedPathCase{"EmptySegment", "ws-personal//a.png"},
                                           RefusedPathCase{"LeadingSlash", "/ws-personal/a.png"},
                                           RefusedPathCase{"TrailingSlash", "ws-personal/a/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaSyncServiceTest, ADownloadTheServerRefusesIsNotTriedAgainInThePass) {
    remoteEntry(QStringLiteral("locked"), QStringLiteral("ws-personal/locked/l.png"));
    backend->failAlways(QStringLiteral("GET /media/{path}"), FakeFault::withStatus(403, QStringLiteral("forbidden")));
    clock->clearDelays();
    m_delaysDriven = 0;

    const MediaDownloadResult result = download();

    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(backend->count(QStringLiteral("GET /media/{path}")), 1);
    EXPECT_EQ(retryWaits(), 0);
}

// ---- files the server answers missing for ---------------------------------------------------------

struct MissingFileCase {
    const char* name;
    const char* route; // where the answer comes from: the API or the storage host it signs for
    int status;
};

class MediaMissingOnServerTest : public MediaSyncServiceTest, public ::testing::WithParamInterface<MissingFileCase> {
protected:
    static constexpr int kRecords = 20;
    QString route() const { return QString::fromLatin1(GetParam().route); }
    // Twenty entries whose files the server answers for with the case's status.
    void missingFiles() {
        for (int i = 0; i < kRecords; ++i) {
            remoteEntry(QStringLiteral("m%1").arg(i), QStringLiteral("ws-personal/m%1/gone.png").arg(i));
        }
        backend->failAlways(route(), FakeFault::withStatus(GetParam().status, QStringLiteral("not_found")));
        clock->clearDelays();
        m_delaysDriven = 0;
    }
};

// HTTP 404 or 410 for a file is the server's answer, not a fault of the network: each file is asked
// for once, the pass takes no wait for it, later passes do not ask again until the entry changes or
// the recheck time is over, and the entries are not counted as failed downloads.
TEST_P(MediaMissingOnServerTest, IsAskedOnceAndAgainOnlyWhenTheEntryChangesOrTheWaitIsOver) {
    missingFiles();
    const QDateTime before = clock->now();

    const MediaDownloadResult first = download();

    EXPECT_EQ(first.failed, 0);
    EXPECT_EQ(first.downloaded, 0);
    EXPECT_EQ(backend->count(route()), kRecords) << "one request per file";
    EXPECT_EQ(retryWaits(), 0);
    EXPECT_EQ(clock->now(), before) << "the pass waited on the missing files";

    clock->advance(std::chrono::minutes(5));
    const MediaDownloadResult soon = download();
    EXPECT_EQ(soon.failed, 0);
    EXPECT_EQ(backend->count(route()), kRecords) << "a pass soon after asks again";

    // An entry that changed (a pull or an edit) may name a file that is there now.
    LinksCompanion changed;
    changed.updatedAt = clock->now().toUTC();
    changed.version = 2;
    await(d->db->update(changed, QStringLiteral("id = ?"), {QStringLiteral("m3")}));
    download();
    EXPECT_EQ(backend->count(route()), kRecords + 1);
    download();
    EXPECT_EQ(backend->count(route()), kRecords + 1) << "the changed entry's answer is kept as well";

    // After the recheck time every file is asked for once more; files back on the server are fetched.
    clock->advance(MediaSyncService::kMissingRecheck);
    const MediaDownloadResult later = download();
    EXPECT_EQ(backend->count(route()), 2 * kRecords + 1);
    EXPECT_EQ(later.failed, 0);
    EXPECT_EQ(retryWaits(), 0);

    backend->clearFaults();
    clock->advance(MediaSyncService::kMissingRecheck);
    const MediaDownloadResult back = download();
    EXPECT_EQ(back.downloaded, kRecords);
    EXPECT_EQ(d->fileBytes(*rowOf(*d, QStringLiteral("m0"))->localMediaPath), QByteArray("bytes of m0"));
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaMissingOnServerTest,
                         ::testing::Values(MissingFileCase{"ApiNotFound", "GET /media/{path}", 404},
                                           MissingFileCase{"ApiGone", "GET /media/{path}", 410},
                                           MissingFileCase{"StorageNotFound", "GET /signed/{token}", 404},
                                           MissingFileCase{"StorageGone", "GET /signed/{token}", 410}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PassingFaultCase {
    const char* name;
    const char* route;
    FakeFault fault;
    // False where a lower layer sends the request again within a try (the API client's own retries,
    // Qt's resend of a request whose connection closed).
    bool oneRequestPerTry;
};

class MediaPassingFaultTest : public MediaSyncServiceTest, public ::testing::WithParamInterface<PassingFaultCase> {};

// A server error or a broken connection may pass: the download is tried three times a second apart,
// counted as failed, and asked for again by the next pass.
TEST_P(MediaPassingFaultTest, IsTriedThreeTimesAndAgainNextPass) {
    const QString route = QString::fromLatin1(GetParam().route);
    remoteEntry(QStringLiteral("flaky"), QStringLiteral("ws-personal/flaky/f.png"));
    backend->failAlways(route, GetParam().fault);
    clock->clearDelays();
    m_delaysDriven = 0;

    const MediaDownloadResult first = download();
    const int asked = backend->count(route);
    const MediaDownloadResult second = download();

    EXPECT_EQ(first.failed, 1);
    EXPECT_EQ(second.failed, 1);
    EXPECT_EQ(backend->count(route), 2 * asked) << "the next pass asks again";
    if (GetParam().oneRequestPerTry) {
        EXPECT_EQ(asked, MediaSyncService::kAttempts);
        EXPECT_EQ(retryWaits(), 2 * (MediaSyncService::kAttempts - 1));
    } else {
        EXPECT_GT(asked, MediaSyncService::kAttempts);
        EXPECT_GE(retryWaits(), 2 * (MediaSyncService::kAttempts - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaPassingFaultTest,
    ::testing::Values(PassingFaultCase{"ApiUnavailable", "GET /media/{path}", FakeFault::withStatus(503), false},
                      PassingFaultCase{"StorageError", "GET /signed/{token}", FakeFault::withStatus(500), true},
                      PassingFaultCase{"StorageDropped", "GET /signed/{token}", FakeFault::drop(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole first sync of twenty entries whose files are gone from the server ends without a wait and
// with one request per file (it took 80 s and more of waits, and six requests per file, before).
TEST_F(MediaSyncServiceTest, AFirstSyncDoesNotWaitOnFilesTheServerHasNot) {
    await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    constexpr int kRecords = 20;
    for (int i = 0; i < kRecords; ++i) {
        Json link = serverLink(QStringLiteral("g%1").arg(i), kPersonal, QStringLiteral("Gone %1").arg(i));
        link["source_type"] = "image";
        link["remote_media_path"] = toJson(QStringLiteral("ws-personal/g%1/p.png").arg(i));
        backend->putLink(link);
    }
    clock->clearDelays();
    m_delaysDriven = 0;
    const QDateTime before = clock->now();

    runSync(*d);

    EXPECT_EQ(rowOf(*d, QStringLiteral("g0"))->title, QStringLiteral("Gone 0"));
    EXPECT_EQ(backend->count(QStringLiteral("GET /media/{path}")), kRecords);
    EXPECT_EQ(retryWaits(), 0);
    EXPECT_EQ(clock->now(), before);

    clock->advance(std::chrono::minutes(1));
    runSync(*d);
    EXPECT_EQ(backend->count(QStringLiteral("GET /media/{path}")), kRecords) << "the next sync asks for none";
}

struct HostileNameCase {
    const char* remote;
    const char* plainName;
    const char* storageName;
};

class MediaNameTest : public ::testing::TestWithParam<HostileNameCase> {};

TEST_P(MediaNameTest, ServerPathsBecomeOnePlainFileName) {
    const HostileNameCase c = GetParam();
    EXPECT_EQ(plainMediaFileName(QString::fromUtf8(c.remote)), QString::fromUtf8(c.plainName));
    EXPECT_EQ(mediaStorageName(QString::fromUtf8(c.remote)), QString::fromUtf8(c.storageName));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaNameTest,
    ::testing::Values(HostileNameCase{"ws/l/photo.png", "photo.png", "ws__l__photo.png"},
                      HostileNameCase{"photo.png", "photo.png", "photo.png"},
                      HostileNameCase{"ws/l/..", "file", "ws__l"},
                      HostileNameCase{"ws/../../etc/passwd", "passwd", "ws__etc__passwd"},
                      HostileNameCase{"ws/l/..\\..\\evil.exe", "evil.exe", "ws__l__evil.exe"},
                      HostileNameCase{"ws/l/C:evil.png", "Cevil.png", "ws__l__Cevil.png"},
                      HostileNameCase{"", "file", "file"}, HostileNameCase{"//./", "file", "file"}));

TEST_F(MediaSyncServiceTest, AHostileServerNameNeverLeavesTheMediaFolder) {
    // The media source refuses such a path as a request; the name still never becomes a path here.
    remoteEntry(QStringLiteral("evil"), QStringLiteral("ws-personal/evil/..\\..\\escape.png"));
    download();
    EXPECT_FALSE(QFileInfo::exists(QDir(d->documents).absoluteFilePath(QStringLiteral("../escape.png"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(d->documents).absoluteFilePath(QStringLiteral("escape.png"))));
}

} // namespace
} // namespace qn::test
