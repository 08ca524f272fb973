// The editor's save of an edit goes to the server through the sync layer's push of one link. An
// entry still awaiting its AI result is retitled in the editor while the server finishes its run:
// the push that follows the save leaves the run's results on the server, and the device takes them
// with its next pull. An entry whose run finished here sends its own values (the control).

#include "state/editor/link_editor_save.h"

#include "sync/personal_workspace_reconciler.h"
#include "sync/sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kEditedEntryId = QStringLiteral("edited");
// Differs from the title "Saved" on the server, so the checks can tell whether the edit arrived.
const QString kTitleSavedInEditor = QStringLiteral("Retitled in the editor");

// The fields the server's run fills in. The test both patches the link with them and walks over
// them when checking, so a key added here is also checked on the server. The title is left out: it
// must come from the editor alone.
Json serverFinishedRun() {
    return Json{{"ai_processing_state", "completed"},
                {"ai_model_used", "model-s"},
                {"content_summary", "Summary from the server"},
                {"description", "Description from the server"},
                {"ai_tags", "alpha,beta"},
                {"content_format", "markdown"},
                {"content_access", "open"},
                {"content_language", "fr"}};
}

// The editor's hand-over pushes without being awaited: the flag says when it is over.
QCoro::Task<bool> pushNoting(SyncRepositoryImpl* repository, QString linkId, bool* done) {
    // The link id is taken by value, so it lives in the coroutine's own frame while the push is
    // suspended. The flag is set whether or not the push succeeded, and what it points to must
    // outlive the coroutine.
    const bool pushed = co_await repository->pushLinkToRemoteIfOnline(std::move(linkId));
    *done = true;
    co_return pushed;
}

// The parameter says whether the entry's run was already finished on this device (true) or is
// still awaited (false).
class LinkEditorSavePushTest : public SyncLayerTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
        // Stored before the first sync of the test, under the key the reconciler uses for this
        // user.
        await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    }

    bool finishedHere() const { return GetParam(); }

    // Links, files and tasks are the device's own, and of the callbacks only the push does real
    // work. The others do nothing, so what changes on the server after the save comes from that
    // push or from the patch made in the test.
    LinkEditorSave::Deps saveDeps() {
        LinkEditorSave::Deps deps;
        deps.links = d->links;
        deps.files = d->files;
        deps.clock = clock;
        deps.tasks = d->tasks;
        deps.activeWorkspaceId = [] { return kPersonal; };
        deps.resolveTagIds = [](bool, QStringList, QString, QString) -> QCoro::Task<QStringList> { co_return {}; };
        deps.setTagsForLink = [](QString, QStringList) -> QCoro::Task<> { co_return; };
        deps.markUserSet = [](QString, UserSetOutputs) {};
        deps.onEntryCreated = [](QString) -> QCoro::Task<bool> { co_return false; };
        // Points into the device, which the fixture owns, so it stays valid for as long as the
        // callback may run.
        SyncRepositoryImpl* repository = &d->repository();
        deps.pushLinkIfOnline = [this, repository](QString id) {
            return pushNoting(repository, std::move(id), &m_pushed);
        };
        // Left empty so that no full sync can fetch the run's results before the test asks for
        // them.
        deps.triggerBackgroundSync = []() -> QCoro::Task<> { co_return; };
        deps.invalidateDetail = [](QString) {};
        deps.switchWorkspace = [](QString) -> QCoro::Task<> { co_return; };
        return deps;
    }

    static LinkEditorSave::Editor openEditor() {
        LinkEditorSave::Editor editor;
        editor.isOpen = [] { return true; };
        // False means that no duplicate was found, which lets a save go on.
        editor.abortForDuplicate = [](std::optional<QString>, std::optional<QString>, QString,
                                      std::optional<QString>) -> QCoro::Task<bool> { co_return false; };
        editor.ensureAiConsent = []() -> QCoro::Task<bool> { co_return false; };
        editor.written = [](std::optional<QString>) {};
        return editor;
    }

    // The form of the stored entry with only its title changed.
    static LinkEditorSaveRequest retitled(const LinkEntity& stored) {
        // Each original value equals the value in the form, so nothing but the title counts as
        // changed.
        LinkEditorSaveRequest r;
        r.userId = kUser;
        r.editMode = true;
        r.entry = stored;
        r.title = kTitleSavedInEditor;
        r.url = stored.url;
        r.description = stored.description;
        r.descriptionText = stored.description.value_or(QString());
        r.originalDescription = r.descriptionText;
        r.editorSourceType = stored.sourceType;
        r.selectedWorkspaceId = stored.workspaceId;
        r.categoryId = stored.categoryId;
        r.originalCategoryId = stored.categoryId;
        r.contentLanguage = stored.contentLanguage;
        r.originalContentLanguage = stored.contentLanguage;
        r.titleUserEdited = true;
        return r;
    }

    std::unique_ptr<LayerDevice> d;
    bool m_pushed = false;
};

TEST_P(LinkEditorSavePushTest, TheSavesPushLeavesTheServersFinishedRunAndTheNextPullBringsIt) {
    Json record = serverLink(kEditedEntryId, kPersonal, QStringLiteral("Saved"));
    // The finished entry keeps the state that serverLink gives it and gets a summary of its own,
    // different from the one the run will write.
    if (finishedHere()) {
        record["content_summary"] = "Summary held here";
    } else {
        record["ai_processing_state"] = "pending";
    }
    backend->putLink(record);
    // The device takes its copy before the run finishes, so in the awaiting case it holds none of
    // the results when the editor saves.
    runSync(*d, true);
    // The save is given this clock, so the edit falls a minute after the sync.
    clock->advance(std::chrono::minutes(1));
    const std::optional<LinkEntity> stored = await(d->links->getLinkById(kEditedEntryId, kUser));
    ASSERT_TRUE(stored.has_value());
    // Lets the run finish only once. If each batch request patched the link again, a later patch
    // could restore values that the push had overwritten and hide the loss.
    bool finished = false;
    // The context object of the connection. It is destroyed before the locals the lambda refers
    // to, which ends the connection in time.
    QObject hook;
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &hook, [&](const RecordedRequest& r) {
        // The run finishes when the device's first batch of links arrives, after the device has
        // already made its edit from the older copy.
        if (!finished && r.method == "POST" && r.path.endsWith(QStringLiteral("/links/batch"))) {
            finished = true;
            backend->patchLink(kEditedEntryId, serverFinishedRun());
        }
    });

    ASSERT_TRUE(await(LinkEditorSave::run(saveDeps(), openEditor(), retitled(*stored))));
    // The save returns without waiting for the push, so the events are driven until the push
    // reports its end.
    driveUntil([this] { return m_pushed; });

    // Shows that a batch was really sent and the run did finish during it; otherwise the checks
    // below would say nothing about the two meeting.
    ASSERT_TRUE(finished);
    const Json server = *backend->link(kEditedEntryId);
    EXPECT_EQ(server["title"], toStdString(kTitleSavedInEditor));
    const Json run = serverFinishedRun();
    if (finishedHere()) {
        // The patch had put the run's summary on the server, so finding this one proves that the
        // device's values were sent.
        EXPECT_EQ(server["content_summary"], "Summary held here");
        EXPECT_TRUE(server["ai_tags"].is_null()) << "a finished entry sends its own null";
    } else {
        // Each field of the run must still be there after the push, while the title above is the
        // editor's: the two changes are merged field by field.
        for (auto it = run.begin(); it != run.end(); ++it) {
            EXPECT_EQ(server[it.key()], it.value()) << it.key();
        }
    }

    clock->advance(std::chrono::minutes(1));
    // The second sync brings the device level with the server; until then its row still lacks the
    // run's results.
    runSync(*d, false);
    const std::optional<LinkEntry> row = rowOf(*d, kEditedEntryId);
    EXPECT_EQ(row->title, kTitleSavedInEditor);
    EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
    const QString summary =
        finishedHere() ? QStringLiteral("Summary held here") : QStringLiteral("Summary from the server");
    EXPECT_EQ(row->contentSummary, std::optional<QString>(summary));
    // The description went through the form unchanged, yet the server's new one ends up here:
    // passing through the editor does not make a field the user's.
    if (!finishedHere()) {
        EXPECT_EQ(row->description, std::optional<QString>(QStringLiteral("Description from the server")));
        EXPECT_EQ(row->aiTags, std::optional<QString>(QStringLiteral("alpha,beta")));
        EXPECT_EQ(row->contentFormat, std::optional<QString>(QStringLiteral("markdown")));
        EXPECT_EQ(row->contentAccess, std::optional<QString>(QStringLiteral("open")));
        EXPECT_EQ(row->contentLanguage, std::optional<QString>(QStringLiteral("fr")));
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, LinkEditorSavePushTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "FinishedHere" : "AwaitingHere"); });

} // namespace
} // namespace qn::test
