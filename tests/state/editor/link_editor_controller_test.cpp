// The link editor's save over the real link and tag repositories on a temporary database: what is
// written for each kind of entry, the consent question, a failed write taking its file copy back,
// and the owned prefill file around a save that the closing screen interrupts.

#include "state/editor/link_editor_controller.h"

#include "core/constants/app_constants.h"
#include "core/domain/usecases/resolve_tag_ids.h"
#include "state/detail/link_detail.h"
#include "state/editor/quit_guard.h"
#include "state/filter/tag_list_model.h"

#include "state/state_fixture.h"
#include "support/tag_name_pairs.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <optional>

namespace qn {
namespace {

using test::kUserA;

// The collaborators handed to the editor are mostly lambdas that capture this fixture. A test
// steers a save by setting fields such as consent, pageTitle or a gate, and reads back what the
// save did from created, pushed, titleLocks and backgroundSyncs. An editor must therefore not
// outlive the fixture; the tests hold theirs as locals.
class LinkEditorControllerTest : public test::StateTest {
protected:
    void SetUp() override {
        // This override hides the base set-up, which googletest would otherwise run itself, so it
        // has to be called here, before the sign-in.
        StateTest::SetUp();
        signIn(kUserA);
    }

    // The detail of a stored entry once it has read the entry, as an edit opens over it.
    std::unique_ptr<LinkDetail> readDetail(const QString& id) {
        LinkDetail::Deps detailDeps{session.get(), links, clock, tasks};
        auto detail = std::make_unique<LinkDetail>(id, detailDeps);
        // The result of the wait is dropped because an ASSERT does not compile in a function that
        // returns a value. A detail that did not load in time is still returned, so each caller
        // asserts exists() before it opens an editor over it.
        test::pumpUntil([&] { return detail->exists(); });
        return detail;
    }
    // An edit's collaborators over that detail.
    LinkEditorController::Deps deps(LinkDetail* detail) {
        // Calls the overload without arguments and adds just the detail. The detail is handed over
        // as a plain pointer, so the caller must keep its owner alive longer than the editor; the
        // tests declare it first, which destroys it last.
        LinkEditorController::Deps d = deps();
        d.detail = detail;
        return d;
    }

    LinkEditorController::Deps deps() {
        LinkEditorController::Deps d;
        d.session = session.get();
        d.links = links;
        d.files = files;
        d.clock = clock;
        d.tasks = tasks;
        // A lambda cannot capture a member by its name, so these locals let the lambdas below hold
        // their own copies of the handles rather than reach them through this.
        auto tagRepo = tags;
        SessionScope* scope = session.get();
        auto taskScope = tasks;
        d.tagCatalog = [tagRepo, scope, taskScope](QString workspaceId, bool unscoped, QObject* parent) {
            TagListModel::Deps t;
            t.session = scope;
            t.tags = tagRepo;
            t.tasks = taskScope;
            return TagListModel::catalog(std::move(t), std::move(workspaceId), unscoped, parent);
        };
        // The user's id doubles as the id of the workspace in these tests, so an entry saved here
        // carries kUserA in its workspace_id column.
        d.resolveCaptureWorkspaceId = [] { return kUserA; };
        d.personalWorkspace = [] { return std::optional<WorkspaceEntity>(); };
        // An optional holding an empty list, not an empty optional: the answer is there and names
        // no team workspace.
        d.teamWorkspaces = [] { return std::optional<QList<WorkspaceEntity>>(QList<WorkspaceEntity>()); };
        d.activeWorkspaceId = [] { return kUserA; };
        // The two defaults differ: a link starts public and a file starts private. That matters
        // for the consent question, which a private entry does not raise, so a test that wants the
        // question over a file has to switch privacy off first.
        d.initialIsPrivateFor = [this](const QString& sourceType) {
            return AppConstants::isFileCapture(sourceType) ? filesPrivate : linksPrivate;
        };
        d.aiConsentStatus = [this] { return consent; };
        // Writes into the same field that aiConsentStatus reads, so an answer given in the dialog
        // is what a later read sees and what the tests compare.
        d.storeAiConsent = [this](bool granted) -> QCoro::Task<> {
            consent = granted ? QStringLiteral("granted") : QStringLiteral("denied");
            co_return;
        };
        d.fetchPageTitle = [this](QString) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> title = pageTitle;
            co_return title;
        };
        auto clockPtr = clock;
        // The lookup by name, used unless a test replaces it. The tag pair test puts the
        // repository's lookup by set here for its bySet cases.
        d.resolveTagIds = [tagRepo, clockPtr](bool unscoped, QStringList names, QString userId, QString ws) {
            return resolveOrCreateTagIds(tagRepo, userId, std::optional<QString>(ws), names, unscoped, clockPtr);
        };
        d.setTagsForLink = [this, tagRepo](QString id, QStringList ids) -> QCoro::Task<> {
            // Set before the gate is awaited, so a test that sees this flag while the gate is shut
            // knows the save is suspended right here, with the tags not yet written. Without a
            // gate the call goes straight through to the repository.
            tagsReached = true;
            if (tagGate) {
                QFuture<void> gate = tagGate->future();
                co_await gate;
            }
            co_await tagRepo->setTagsForLink(id, ids);
        };
        // Records the id when the title was marked as the user's own; marks on other fields leave
        // no trace here.
        d.markUserSet = [this](QString id, UserSetOutputs fields) {
            if (fields.title) {
                titleLocks << id;
            }
        };
        d.onEntryCreated = [this](QString id) -> QCoro::Task<bool> {
            created << id;
            co_return true;
        };
        d.pushLinkIfOnline = [this](QString id) -> QCoro::Task<bool> {
            // Noted before the wait, so an id in pushed tells that a push began, not that it
            // ended.
            pushed << id;
            if (pushGate) {
                QFuture<void> gate = pushGate->future();
                co_await gate;
            }
            co_return false;
        };
        d.triggerBackgroundSync = [this]() -> QCoro::Task<> {
            ++backgroundSyncs;
            co_return;
        };
        d.triggerProcessingIfIdle = []() -> QCoro::Task<> { co_return; };
        d.invalidateDetail = [](QString) {};
        d.switchWorkspace = [this](QString id) -> QCoro::Task<> {
            switched << id;
            co_return;
        };
        return d;
    }

    // Opens a new entry: the empty id stands for "nothing stored yet". The first frame and the
    // prefill are run by hand because no screen is there to do it. Tests that edit a stored entry
    // construct the controller themselves, with an id and a detail, and skip both calls.
    std::unique_ptr<LinkEditorController> addEditor(QVariant prefill = {}) {
        auto editor = std::make_unique<LinkEditorController>(deps(), QString(), std::move(prefill));
        editor->firstFrame();
        editor->applyPrefill();
        return editor;
    }

    // Saves, answering a consent question with `answer` when one comes.
    bool saveAnswering(LinkEditorController& editor, std::optional<bool> answer = std::nullopt) {
        int asked = 0;
        // Sender and receiver live in the same thread, so the connection is direct and the answer
        // arrives while the signal is still being emitted. With no answer given nothing calls
        // answerConsent, so a case passing nullopt also claims that no question comes.
        QObject::connect(&editor, &LinkEditorController::consentDialogRequested, &editor, [&] {
            ++asked;
            if (answer) {
                editor.answerConsent(*answer);
            }
        });
        const bool saved = await(editor.save());
        consentAsked = asked;
        return saved;
    }

    // Reads the columns with plain SQL instead of through the repository, so a test sees what is
    // stored, a NULL or an epoch second for instance, and not what an entity makes of it.
    std::vector<SqlRow> rows() {
        return await(db().customSelect(QStringLiteral(
            "SELECT id, title, url, source_type, local_media_path, ai_processing_state, is_private, content_hash, "
            "content_format, workspace_id, created_at FROM links ORDER BY created_at")));
    }
    // Lists plain files, not folders. A folder that does not exist gives an empty list too, the
    // same as one with nothing in it.
    QStringList filesIn(const QString& folder) const {
        return QDir(QDir(tempPath()).filePath(folder)).entryList(QDir::Files);
    }
    // Writes under the temporary directory and returns the absolute path. QFile creates no
    // folders, so a name with a folder in it needs that folder made first. The file is closed when
    // the local goes out of scope, so its bytes are written out before the caller uses the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(tempPath()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString consent = QStringLiteral("not_asked");
    // What the page's title fetch answers.
    std::optional<QString> pageTitle;
    bool linksPrivate = false;
    bool filesPrivate = true;
    int consentAsked = 0;
    QStringList titleLocks, created, pushed, switched;
    int backgroundSyncs = 0;
    // Holds a save between its row and its tags. Left null, nothing waits; a test that sets it
    // starts the promise before the save reaches it and finishes it to let the save go on.
    std::shared_ptr<QPromise<void>> tagGate;
    // Holds every push until it finishes, as a push waiting on a slow network would.
    std::shared_ptr<QPromise<void>> pushGate;
    bool tagsReached = false;
};

TEST_F(LinkEditorControllerTest, ANewLinkAsksOnceForConsentAndIsSavedPendingInUtc) {
    auto editor = addEditor();
    editor->editUrl(QStringLiteral("https://example.org/page"));
    // The blanks around the title are there to be trimmed: "  A page  " has to come out as "A
    // page".
    editor->editTitle(QStringLiteral("  A page  "));
    ASSERT_TRUE(saveAnswering(*editor, true));
    EXPECT_EQ(consentAsked, 1);
    EXPECT_EQ(consent, QStringLiteral("granted"));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("title")).toString(), QStringLiteral("A page"));
    EXPECT_EQ(saved[0].value(QStringLiteral("ai_processing_state")).toString(), QStringLiteral("pending"));
    EXPECT_FALSE(saved[0].value(QStringLiteral("content_hash")).toString().isEmpty());
    EXPECT_EQ(saved[0].value(QStringLiteral("workspace_id")).toString(), kUserA);
    // Stored as the clock's UTC second.
    EXPECT_EQ(saved[0].value(QStringLiteral("created_at")).toLongLong(), clock->now().toUTC().toSecsSinceEpoch());
    // The title was typed, so it is marked as the user's own. Compare the empty link further down,
    // whose title comes from the hint and gets no mark.
    EXPECT_EQ(titleLocks, QStringList{saved[0].value(QStringLiteral("id")).toString()});
    ASSERT_TRUE(test::pumpUntil([&] { return created.size() == 1; }));
    // This entry, saved as pending, is handed to onEntryCreated and not to pushLinkIfOnline. The
    // check stands after the wait because the hand-over may still be running when save returns,
    // and an earlier look would prove nothing.
    EXPECT_TRUE(pushed.isEmpty());
}

// One row of the consent table: the stored status and the privacy switch go in; the number of
// questions, the entry's processing state and the status afterwards come out. For "Declined",
// not_asked answered with false gives one question, state "none" and stored "denied". In the
// private row the status stays not_asked, so the question remains open for a later entry.
struct ConsentCase {
    const char* name;
    const char* stored;
    bool privateSwitch;
    std::optional<bool> answer;
    int asked;
    const char* state;
    const char* storedAfter;
};
class LinkEditorConsentTest : public LinkEditorControllerTest,
                              public ::testing::WithParamInterface<ConsentCase> {};
TEST_P(LinkEditorConsentTest, ConsentDecidesThePendingState) {
    const ConsentCase& c = GetParam();
    consent = QString::fromLatin1(c.stored);
    auto editor = addEditor();
    editor->editUrl(QStringLiteral("https://example.org/consent"));
    // Has to happen before the save, which decides by the privacy switch whether to ask at all. In
    // the other rows the link keeps its public default.
    if (c.privateSwitch) {
        editor->setPrivate(true);
    }
    ASSERT_TRUE(saveAnswering(*editor, c.answer));
    EXPECT_EQ(consentAsked, c.asked);
    EXPECT_EQ(consent, QString::fromLatin1(c.storedAfter));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("ai_processing_state")).toString(), QString::fromLatin1(c.state));
}
// The name of a case becomes the suffix of its test. Googletest accepts letters, digits and
// underscores there and wants each suffix once per suite, so a new row needs a name of that form.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEditorConsentTest,
    ::testing::Values(ConsentCase{"Accepted", "not_asked", false, true, 1, "pending", "granted"},
                      ConsentCase{"Declined", "not_asked", false, false, 1, "none", "denied"},
                      ConsentCase{"DeniedEarlierNeverAsks", "denied", false, std::nullopt, 0, "none", "denied"},
                      ConsentCase{"GrantedEarlierNeverAsks", "granted", false, std::nullopt, 0, "pending", "granted"},
                      ConsentCase{"PrivateNeverAsks", "not_asked", true, std::nullopt, 0, "none", "not_asked"}),
    [](const auto& info) { return std::string(info.param.name); });

// "café" typed with a combining accent is the catalogue's tag written with the accented letter: the
// editor chooses that tag rather than make a second one that reads the same.
TEST_F(LinkEditorControllerTest, ATypedNameChoosesTheCataloguesTagOfTheSameComposedName) {
    TagEntity cafe;
    cafe.id = QStringLiteral("tag-cafe");
    cafe.userId = kUserA;
    cafe.name = QStringLiteral("caf\u00e9");
    cafe.createdAt = clock->now();
    cafe.workspaceId = kUserA;
    // Stored before the editor exists, so the catalogue finds the tag when it first reads.
    await(tags->save(cafe));
    auto editor = addEditor();
    // Suggestions open the catalogue.
    (void)editor->tagSuggestions(QStringLiteral("ca"));
    // The catalogue is filled while the event loop runs. Waiting for its one tag makes sure the
    // typed name has something to match, and that the result does not hang on timing.
    ASSERT_TRUE(test::pumpUntil([&] { return editor->tagCatalog() && editor->tagCatalog()->items().size() == 1; }));

    // The typed text differs from the stored name twice: a capital C, and an "e" followed by
    // U+0301 where the catalogue has the single letter U+00E9. It has to match all the same, and
    // the chip then shows the catalogue's spelling, not the typed one.
    editor->submitTag(QStringLiteral("Cafe\u0301"));

    const QVariantList chosen = editor->selectedTags();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].toMap().value(QStringLiteral("id")).toString(), QStringLiteral("tag-cafe"));
    EXPECT_EQ(chosen[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("caf\u00e9"));
}

// An entry carrying two tags whose names only compare equal (the server's "Über" and "über", or
// "café" composed and with a combining accent) keeps both through the editor's save, whether it is
// saved untouched or after another field or its tags were edited, and whichever lookup turns the
// chosen names into tags (the one by set the application uses, or the one by name the AI pass uses).
// A typed name finds the workspace's tag of that very name even when a chosen tag's name compares
// equal to it, and adds no second chip when only a chosen tag carries it.
enum class TagPairEdit { None, Title, TypeOther, TypeFolded };

// The two names are stored as tags with the ids "first" and "second", in that order, so expected
// can list ids, which stay apart even where the names compare equal.
struct TagPairCase {
    const char* name;
    QString first;
    QString second;
    // Whether the entry carries the second tag too (else only the catalogue holds it).
    bool carriesBoth;
    // What is done before the save. TypeOther submits the second name as it is stored; TypeFolded
    // submits the first name in upper case.
    TagPairEdit edit;
    bool bySet;
    // Ids paired with the entry after the save, sorted.
    QStringList expected;
};

// Googletest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TagPairCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorTagPairTest : public LinkEditorControllerTest, public ::testing::WithParamInterface<TagPairCase> {
protected:
    // The id is given by the caller instead of being generated, so the test can name the tags it
    // expects on the entry.
    void addTag(const QString& id, const QString& name) {
        TagEntity tag;
        tag.id = id;
        tag.userId = kUserA;
        tag.name = name;
        tag.createdAt = clock->now();
        tag.workspaceId = kUserA;
        await(tags->save(tag));
    }
};

TEST_P(LinkEditorTagPairTest, TheEntryKeepsBothTagsThroughTheSave) {
    const TagPairCase& c = GetParam();
    save(entry(QStringLiteral("l1"), kUserA, kUserA));
    addTag(QStringLiteral("first"), c.first);
    addTag(QStringLiteral("second"), c.second);
    // Paired before the detail is read, since the detail is what tells the editor which tags the
    // entry carries.
    await(tags->setTagsForLink(QStringLiteral("l1"), c.carriesBoth ? QStringList{"first", "second"} : QStringList{"first"}));
    const std::unique_ptr<LinkDetail> detail = readDetail(QStringLiteral("l1"));
    ASSERT_TRUE(detail->exists());
    LinkEditorController::Deps d = deps(detail.get());
    // The swap has to come before the editor is built, because the dependencies are moved into it.
    // The clock is captured and asked at the call, so a tag made by the lookup would carry the
    // time of the save.
    if (c.bySet) {
        auto tagRepo = tags;
        auto clockPtr = clock;
        d.resolveTagIds = [tagRepo, clockPtr](bool unscoped, QStringList names, QString userId, QString ws) {
            return tagRepo->resolveOrCreateByNames(std::move(names), std::move(userId), std::optional<QString>(std::move(ws)),
                                                   unscoped, clockPtr->now());
        };
    }
    LinkEditorController editor(std::move(d), QStringLiteral("l1"), {});
    // The chips are there straight after construction, without a first frame or a prefill: an edit
    // takes them from the detail, which has already been read. Two names that compare equal must
    // still give two chips.
    ASSERT_EQ(editor.selectedTags().size(), c.carriesBoth ? 2 : 1);

    switch (c.edit) {
    case TagPairEdit::None: break;
    case TagPairEdit::Title: editor.editTitle(QStringLiteral("Renamed")); break;
    case TagPairEdit::TypeOther:
    case TagPairEdit::TypeFolded: {
        (void)editor.tagSuggestions(c.first.left(2));
        ASSERT_TRUE(test::pumpUntil([&] { return editor.tagCatalog() && editor.tagCatalog()->items().size() == 2; }));
        // With TypeOther the entry holds the first tag and the second one's exact name is typed,
        // so the second tag must join although a chosen name compares equal to it. With TypeFolded
        // both tags are chosen already and the upper-cased name must add no further chip.
        editor.submitTag(c.edit == TagPairEdit::TypeOther ? c.second : c.first.toUpper());
        break;
    }
    }
    // The chosen names go through resolveTagIds on the way to the database. A lookup that folded
    // the names would turn both into one id and drop a tag here, even in the cases where the user
    // did not touch the tags.
    ASSERT_TRUE(saveAnswering(editor));

    const std::optional<LinkEntity> after = await(links->getLinkById(QStringLiteral("l1"), kUserA));
    ASSERT_TRUE(after);
    QStringList paired;
    for (const TagEntity& tag : after->tags) {
        paired << tag.id;
    }
    // Sorted because the order in which the repository returns an entry's tags is not part of the
    // claim.
    paired.sort();
    EXPECT_EQ(paired, c.expected);
    // Checked besides the pairing: a lookup that missed a name would create a third tag, and the
    // count would then be 3.
    EXPECT_EQ(await(db().customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags"))).toInt(), 2) << "no tag was made";
}

// "LowerFirst" swaps the names of the umlaut pair, so the result is checked for both orders of
// creation. "TheOtherNameTypedAddsItsTag" is the one row whose entry starts with a single tag: it
// goes in with "first" and comes out with both.
INSTANTIATE_TEST_SUITE_P(
    Pairs, LinkEditorTagPairTest,
    ::testing::Values(
        TagPairCase{"UmlautUntouchedBySet", test::kUmlautUpper, test::kUmlautLower, true, TagPairEdit::None, true, {"first", "second"}},
        TagPairCase{"UmlautUntouchedByName", test::kUmlautUpper, test::kUmlautLower, true, TagPairEdit::None, false, {"first", "second"}},
        TagPairCase{"UmlautTitleEditedBySet", test::kUmlautUpper, test::kUmlautLower, true, TagPairEdit::Title, true, {"first", "second"}},
        TagPairCase{"AccentsUntouchedBySet", test::kAccentComposed, test::kAccentCombining, true, TagPairEdit::None, true, {"first", "second"}},
        TagPairCase{"AccentsTitleEditedByName", test::kAccentComposed, test::kAccentCombining, true, TagPairEdit::Title, false,
                    {"first", "second"}},
        TagPairCase{"LowerFirstUntouchedBySet", test::kUmlautLower, test::kUmlautUpper, true, TagPairEdit::None, true, {"first", "second"}},
        TagPairCase{"TheOtherNameTypedAddsItsTag", test::kUmlautUpper, test::kUmlautLower, false, TagPairEdit::TypeOther, true,
                    {"first", "second"}},
        TagPairCase{"AFoldedNameTypedAddsNothing", test::kUmlautUpper, test::kUmlautLower, true, TagPairEdit::TypeFolded, true,
                    {"first", "second"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A way back leaves an untouched editor at once; with the user's input it asks, and only a discard
// closes it.
TEST_F(LinkEditorControllerTest, LeavingAsksFirstOnlyWhenThereIsInput) {
    // Each round uses a fresh editor. Untouched, leave() gives 0 questions and 1 close; with a
    // typed title it gives 1 question and 0 closes, and the close comes with answerLeave(true).
    for (const bool edited : {false, true}) {
        auto editor = addEditor();
        int questions = 0;
        int closes = 0;
        QObject::connect(editor.get(), &LinkEditorController::leaveQuestionRequested, editor.get(), [&] { ++questions; });
        QObject::connect(editor.get(), &LinkEditorController::closeRequested, editor.get(), [&] { ++closes; });
        if (edited) {
            editor->editTitle(QStringLiteral("Half a thought"));
        }
        editor->leave();
        EXPECT_EQ(questions, edited ? 1 : 0) << "edited " << edited;
        EXPECT_EQ(closes, edited ? 0 : 1) << "edited " << edited;
        if (edited) {
            // Declining must cost nothing: the screen stays and the text is still in the field, so
            // the same question can be answered again below.
            editor->answerLeave(false);
            EXPECT_EQ(closes, 0);
            EXPECT_EQ(editor->titleText(), QStringLiteral("Half a thought"));
            editor->answerLeave(true);
            EXPECT_EQ(closes, 1);
        }
    }
}

// Quitting asks the latest editor that holds input, through its leave question; Keep editing keeps
// the window, Discard lets exactly the next close through and neither closes the editor's screen
// nor lets a waiting share open in its place. Untouched, saved or cancelled editors let it close.
TEST_F(LinkEditorControllerTest, QuittingAsksTheEditorThatHoldsInput) {
    QuitGuard guard;
    EXPECT_TRUE(guard.mayClose()) << "no editor";
    auto untouched = addEditor();
    auto typed = addEditor();
    auto cancelled = addEditor();
    // The order is chosen on purpose. The editor with input is followed between an untouched one
    // and a later one that gets cancelled, so the guard has to pass over the latest editor to find
    // the one that still holds text.
    guard.follow(untouched.get());
    guard.follow(typed.get());
    guard.follow(cancelled.get());
    EXPECT_TRUE(guard.mayClose()) << "no input";
    int questions = 0;
    int closes = 0;
    int confirmed = 0;
    QObject::connect(typed.get(), &LinkEditorController::leaveQuestionRequested, typed.get(), [&] { ++questions; });
    QObject::connect(typed.get(), &LinkEditorController::closeRequested, typed.get(), [&] { ++closes; });
    QObject::connect(&guard, &QuitGuard::closeConfirmed, &guard, [&] { ++confirmed; });
    typed->editUrl(QStringLiteral("https://typed.example"));
    cancelled->editTitle(QStringLiteral("Dropped"));
    cancelled->cancel();

    // mayClose is not a plain query: while an editor holds input it refuses and makes that editor
    // put its leave question. Each refused call thus raises the question count by one.
    EXPECT_FALSE(guard.mayClose());
    EXPECT_EQ(questions, 1);
    // Keep editing withdraws the quit. The next attempt has to be refused and asked about afresh,
    // which is why the count goes to 2.
    typed->answerLeave(false);
    EXPECT_FALSE(guard.mayClose()) << "Keep editing let the next close through";
    EXPECT_EQ(questions, 2);
    // The same answer that closes the screen after leave() here belongs to the quit. The guard
    // takes it, so no closeRequested comes and the field keeps its text.
    typed->answerLeave(true);
    EXPECT_EQ(closes, 0) << "quitting closed the editor's screen";
    EXPECT_EQ(typed->urlText(), QStringLiteral("https://typed.example"));
    EXPECT_EQ(confirmed, 0) << "announced from inside the answer";
    // The confirmation is posted, not sent from within answerLeave, so it needs one turn of the
    // event loop to arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(confirmed, 1);
    // The discard is good for one close. This call uses it up; the next one finds the editor still
    // holding its text and refuses again.
    EXPECT_TRUE(guard.mayClose());
    EXPECT_FALSE(guard.mayClose()) << "one discard let two closes through";

    // A way back asked after that is answered as a way back: Discard closes the screen.
    typed->leave();
    // The refused call above has left a quit question open, and leave() has been called since. The
    // latest request decides how the answer is read, so this one closes the screen, and with it
    // the editor stops holding input and the guard lets the window go.
    typed->answerLeave(true);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(typed->holdsUnsavedInput());
    EXPECT_TRUE(guard.mayClose());
}

TEST_F(LinkEditorControllerTest, AnEmptyLinkIsSavedUnderTheOpeningTimeWithoutHash) {
    consent = QStringLiteral("denied");
    auto editor = addEditor();
    // Read before the save and compared with the stored title afterwards, which shows that the
    // save uses the text the field displayed instead of making a new one.
    const QString hint = editor->titleHint();
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Link-")));
    ASSERT_TRUE(saveAnswering(*editor));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("title")).toString(), hint);
    EXPECT_TRUE(saved[0].value(QStringLiteral("url")).isNull());
    // isNull tells a real NULL from an empty string: an entry without an address stores no hash at
    // all.
    EXPECT_TRUE(saved[0].value(QStringLiteral("content_hash")).isNull());
    EXPECT_TRUE(titleLocks.isEmpty());
}

// What a file name has to lead to: the folder its copy goes into, relative to the storage
// directory, and the source type of the entry. "PHOTO.JPG" becomes an image in media, whatever the
// case of its extension, while "table.csv" goes to documents with the type "manual".
struct PickedCase {
    const char* name;
    const char* fileName;
    const char* folder;
    const char* sourceType;
};
class LinkEditorPickedFileTest : public LinkEditorControllerTest,
                                 public ::testing::WithParamInterface<PickedCase> {};
TEST_P(LinkEditorPickedFileTest, APickedFileIsCopiedAndTyped) {
    consent = QStringLiteral("denied");
    const PickedCase& c = GetParam();
    const QString source = writeFile(QString::fromLatin1(c.fileName), QByteArray("bytes of ") + c.fileName);
    auto editor = addEditor();
    editor->setFileMode(true);
    // An address entered while the editor is in file mode must not end up on the entry; the url
    // column is expected to be NULL below.
    editor->editUrl(QStringLiteral("https://example.org/dropped-in-file-mode"));
    await(editor->pickFile(source));
    ASSERT_TRUE(editor->hasAttachment());
    EXPECT_TRUE(editor->privacy().isPrivate) << "files are private by default";
    EXPECT_TRUE(editor->showAttachmentNote());
    ASSERT_TRUE(saveAnswering(*editor));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("source_type")).toString(), QString::fromLatin1(c.sourceType));
    EXPECT_TRUE(saved[0].value(QStringLiteral("url")).isNull());
    const QString media = saved[0].value(QStringLiteral("local_media_path")).toString();
    // The path is stored relative to the storage directory, so it starts with the folder's name
    // and has to be joined to that directory before the file can be looked up.
    EXPECT_TRUE(media.startsWith(QString::fromLatin1(c.folder) + QLatin1Char('/'))) << media.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(tempPath()).filePath(media)));
    EXPECT_EQ(saved[0].value(QStringLiteral("is_private")).toInt(), 1);
    ASSERT_TRUE(test::pumpUntil([&] { return backgroundSyncs == 1; }));
}
INSTANTIATE_TEST_SUITE_P(Cases, LinkEditorPickedFileTest,
                         ::testing::Values(PickedCase{"UpperJpg", "PHOTO.JPG", "media", "image"},
                                           PickedCase{"Markdown", "notes.markdown", "documents", "document_markdown"},
                                           PickedCase{"Pdf", "report.pdf", "documents", "document_pdf"},
                                           PickedCase{"Csv", "table.csv", "documents", "manual"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file goes up with the background sync: a push that waits on the network does not hold it.
TEST_F(LinkEditorControllerTest, TheFileSyncStartsBesideAPushThatStillWaits) {
    consent = QStringLiteral("denied");
    pushGate = std::make_shared<QPromise<void>>();
    // The promise must be started before the save so that its future counts as running; the push
    // then stays suspended until finish().
    pushGate->start();
    auto editor = addEditor();
    editor->setFileMode(true);
    await(editor->pickFile(writeFile(QStringLiteral("slow.pdf"), QByteArray("pdf bytes"))));
    ASSERT_TRUE(saveAnswering(*editor));
    // The push records its id before it waits, so from here on it is known to be held at the gate.
    // That makes the next check meaningful: the sync has to begin while the gate is still shut.
    ASSERT_TRUE(test::pumpUntil([&] { return pushed.size() == 1; }));
    EXPECT_TRUE(test::pumpUntil([&] { return backgroundSyncs == 1; })) << "the sync waited for the push";
    // The gate is opened before the shutdown, which would otherwise meet a push that cannot end.
    pushGate->finish();
    tasks->shutdown(std::chrono::seconds(5));
    // Looked at again after everything has run out: the end of the push must not start a second
    // sync.
    EXPECT_EQ(backgroundSyncs, 1);
}

TEST_F(LinkEditorControllerTest, AFileLargerThanTenMebibytesIsRefused) {
    auto editor = addEditor();
    editor->setFileMode(true);
    std::optional<LinkEditorController::Notice> notice;
    QObject::connect(editor.get(), &LinkEditorController::notice, editor.get(),
                     [&](LinkEditorController::Notice kind, const QString&) { notice = kind; });
    // The limit itself still fits. One byte more than kEditorMaxFileBytes is refused with a notice
    // and leaves no attachment; exactly kEditorMaxFileBytes is taken. The same editor is used for
    // both, so a refusal must leave it able to pick again.
    await(editor->pickFile(writeFile(QStringLiteral("big.pdf"), QByteArray(kEditorMaxFileBytes + 1, 'x'))));
    EXPECT_EQ(notice, LinkEditorController::Notice::FileTooLarge);
    EXPECT_FALSE(editor->hasAttachment());
    await(editor->pickFile(writeFile(QStringLiteral("fits.pdf"), QByteArray(kEditorMaxFileBytes, 'x'))));
    EXPECT_TRUE(editor->hasAttachment());
    EXPECT_EQ(editor->attachmentSize(), QStringLiteral("10.0 MB"));
}

TEST_F(LinkEditorControllerTest, AFailedWriteTakesItsFileCopyBackAndKeepsTheEditorOpen) {
    consent = QStringLiteral("denied");
    // Makes SQLite refuse the insert itself, after the file has been copied. A temporary trigger
    // belongs to the connection that created it, so it acts on the repository's insert only
    // because both use the same one, and it disappears with that connection.
    await(db().customStatement(QStringLiteral(
        "CREATE TEMP TRIGGER refuse_links BEFORE INSERT ON links BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    auto editor = addEditor();
    editor->setFileMode(true);
    await(editor->pickFile(writeFile(QStringLiteral("report.pdf"), QByteArray("pdf bytes"))));
    QString failure;
    QObject::connect(editor.get(), &LinkEditorController::notice, editor.get(),
                     [&](LinkEditorController::Notice kind, const QString& detail) {
                         if (kind == LinkEditorController::Notice::SaveFailed) {
                             failure = detail;
                         }
                     });
    // A failed write comes back as false together with a notice carrying the text, not as an
    // exception out of save().
    EXPECT_FALSE(saveAnswering(*editor));
    EXPECT_TRUE(failure.contains(QStringLiteral("Failed to save link"))) << failure.toStdString();
    EXPECT_TRUE(rows().empty());
    // The copy may be removed after save has returned, hence the wait. The picked original lies
    // directly in the temporary directory, so this folder would show nothing but the copy.
    ASSERT_TRUE(test::pumpUntil([&] { return filesIn(QStringLiteral("documents")).isEmpty(); }));
    EXPECT_FALSE(editor->busy());
    // The attachment stays chosen, so the user can try the same save again without picking the
    // file a second time.
    EXPECT_TRUE(editor->hasAttachment());
}

TEST_F(LinkEditorControllerTest, EditingKeepsFieldsTheUserLeftAloneAndDoesNotMeetItself) {
    LinkEntity stored = entry(QStringLiteral("l1"), kUserA, kUserA);
    stored.categoryId = QStringLiteral("cat-a");
    stored.contentLanguage = QStringLiteral("en");
    stored.description = QStringLiteral("loaded text");
    stored.contentHash = QStringLiteral("hash-of-l1");
    save(stored);
    const std::unique_ptr<LinkDetail> detail = readDetail(QStringLiteral("l1"));
    ASSERT_TRUE(detail->exists());
    LinkEditorController editor(deps(detail.get()), QStringLiteral("l1"), {});
    EXPECT_EQ(editor.body(), LinkEditorController::Body::Form);
    EXPECT_EQ(editor.titleText(), QStringLiteral("Title l1"));

    // Meanwhile processing stores another category, language and description.
    LinkEntityChanges meanwhile;
    meanwhile.categoryId = std::optional<QString>(QStringLiteral("cat-b"));
    meanwhile.contentLanguage = std::optional<QString>(QStringLiteral("de"));
    meanwhile.description = std::optional<QString>(QStringLiteral("processed text"));
    // Written behind the open editor, which loaded "cat-a", "en" and "loaded text". Were the save
    // to write back all it had loaded, these newer values would be lost; it must carry over just
    // the title the user changed and leave "cat-b", "de" and "processed text" standing.
    await(links->updateLink(stored.copyWith(meanwhile)));

    editor.editTitle(QStringLiteral("Renamed"));
    ASSERT_TRUE(saveAnswering(editor));
    // The status is still not_asked here, yet saving an edit puts no question; the new link at the
    // top asks under the same status.
    EXPECT_EQ(consentAsked, 0);
    const std::optional<LinkEntity> after = await(links->getLinkById(QStringLiteral("l1"), kUserA));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title, QStringLiteral("Renamed"));
    EXPECT_EQ(after->categoryId, QStringLiteral("cat-b"));
    EXPECT_EQ(after->contentLanguage, QStringLiteral("de"));
    EXPECT_EQ(after->description, QStringLiteral("processed text"));
    EXPECT_EQ(titleLocks, QStringList{QStringLiteral("l1")});
    // An edit reaches the server through pushLinkIfOnline. The push may still be under way when
    // save returns, so the test waits for its id.
    ASSERT_TRUE(test::pumpUntil([&] { return pushed == QStringList{QStringLiteral("l1")}; }));
}

// An address stored with characters that hide part of it (a server's record, a teammate's entry
// written through the API): the field shows it escaped, its real host in view, and an edit of
// something else saves it as it came, byte for byte.
struct StoredAddressCase {
    // In an address, what stands between the scheme and the "@" is user information and the host
    // comes after it. The characters in these cases make that first part look like the host, so
    // shown has them percent-encoded as UTF-8: U+2028 becomes %E2%80%A8, and evil.example can be
    // seen to be the host.
    const char* name;
    QString url;
    QString shown;
};

void PrintTo(const StoredAddressCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorStoredAddressTest : public LinkEditorControllerTest,
                                    public ::testing::WithParamInterface<StoredAddressCase> {};

TEST_P(LinkEditorStoredAddressTest, ShowsTheRealHostAndKeepsTheStoredText) {
    const StoredAddressCase& c = GetParam();
    LinkEntity stored = entry(QStringLiteral("l1"), kUserA, kUserA);
    // Set on the entity directly, past the field's checks, the way a record from elsewhere
    // arrives.
    stored.url = c.url;
    save(stored);
    const std::unique_ptr<LinkDetail> detail = readDetail(QStringLiteral("l1"));
    ASSERT_TRUE(detail->exists());
    LinkEditorController editor(deps(detail.get()), QStringLiteral("l1"), {});
    EXPECT_EQ(editor.urlText(), c.shown);
    // Escaping makes the text longer than what is stored: 200 blanks become 600 characters of
    // "%20". The field's limit has to grow with it, or the shown address would be cut and look
    // like an edit of the user's.
    EXPECT_GE(editor.urlMaxLength(), c.shown.size());

    editor.editTitle(QStringLiteral("Renamed"));
    ASSERT_TRUE(saveAnswering(editor));
    // Text the user did not touch is not held to the rules for typed addresses. The case with
    // U+2028 passes here, while the same address typed into a new entry is refused in the test
    // further down.
    EXPECT_FALSE(editor.urlInvalid());
    const std::optional<LinkEntity> after = await(links->getLinkById(QStringLiteral("l1"), kUserA));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title, QStringLiteral("Renamed"));
    EXPECT_EQ(after->url, c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkEditorStoredAddressTest,
    ::testing::Values(
        StoredAddressCase{"LineSeparatorBeforeTheHost", QStringLiteral(u"https://www.bank.example\u2028@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%80%A8@evil.example/")},
        StoredAddressCase{"ParagraphSeparatorBeforeTheHost",
                          QStringLiteral(u"https://www.bank.example\u2029@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%80%A9@evil.example/")},
        StoredAddressCase{"FullWidthSolidusBeforeTheHost",
                          QStringLiteral(u"https://www.bank.example\uFF0Flogin@evil.example/"),
                          QStringLiteral("https://www.bank.example%EF%BC%8Flogin@evil.example/")},
        StoredAddressCase{"DivisionSlashBeforeTheHost", QStringLiteral(u"https://www.bank.example\u2215@evil.example/"),
                          QStringLiteral("https://www.bank.example%E2%88%95@evil.example/")},
        StoredAddressCase{"SpacesBeforeTheHost",
                          QStringLiteral("https://www.bank.example") + QString(200, u' ') + QStringLiteral("@evil.example/"),
                          QStringLiteral("https://www.bank.example") + QStringLiteral("%20").repeated(200) +
                              QStringLiteral("@evil.example/")},
        StoredAddressCase{"OverrideBeforeTheHost", QStringLiteral(u"https://\u202Egro.knab.www@evil.example/"),
                          QStringLiteral("https://%E2%80%AEgro.knab.www@evil.example/")},
        StoredAddressCase{"PlainAddress", QStringLiteral("https://example.org/plain"),
                          QStringLiteral("https://example.org/plain")}),
    [](const ::testing::TestParamInfo<StoredAddressCase>& info) { return std::string(info.param.name); });

// Typed or pasted, an address with a line or paragraph separator inside is no address.
TEST_F(LinkEditorControllerTest, ATypedAddressWithALineSeparatorIsRefused) {
    // The address is the one from the first stored case, but here the user enters it. The save has
    // to stop at the field: it returns false, marks the address invalid and writes no row. The
    // consent answer is supplied so that a question, should one come, could not hold the save up.
    auto editor = addEditor();
    editor->editUrl(QStringLiteral(u"https://www.bank.example\u2028@evil.example/"));
    EXPECT_FALSE(saveAnswering(*editor, true));
    EXPECT_TRUE(editor->urlInvalid());
    EXPECT_TRUE(rows().empty());
}

// An address pasted into the field came from elsewhere: it shows as it opens (its host in ASCII
// where it reads as another, what stands before the host escaped) and is saved as it came. Typed
// letter by letter, the text stands as typed.
struct PastedAddressCase {
    // The text in the field before the paste, the pasted piece, and what the field shows
    // afterwards. The saved value needs no field of its own, as it is before and pasted joined.
    const char* name;
    QString before;
    QString pasted;
    QString shown;
};

void PrintTo(const PastedAddressCase& c, std::ostream* os) { *os << c.name; }

class LinkEditorPastedAddressTest : public LinkEditorControllerTest,
                                    public ::testing::WithParamInterface<PastedAddressCase> {};

TEST_P(LinkEditorPastedAddressTest, ShowsTheHostItOpensAndSavesItAsItCame) {
    const PastedAddressCase& c = GetParam();
    auto editor = addEditor();
    editor->editUrl(c.before);
    const QString whole = c.before + c.pasted;
    // A paste reaches the controller as one call whose text has grown by many characters at once;
    // nothing else marks it. The letter by letter test below feeds the same kind of address in
    // steps of one and expects it to be left alone.
    editor->editUrl(whole);
    EXPECT_EQ(editor->urlText(), c.shown);
    EXPECT_GE(editor->urlMaxLength(), c.shown.size());
    // A public link under the status not_asked raises the question, so an answer is needed for the
    // save to go on; which one makes no difference to the address.
    ASSERT_TRUE(saveAnswering(*editor, false));
    const std::vector<SqlRow> saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().value(QStringLiteral("url")).toString(), whole);
}

// "DivisionSlashInTheHost" has no "@": U+2215 is a letter of the host label there, so the label
// turns into its xn-- form instead of being percent-encoded. "OneScriptHostStands" is the
// counterweight: its host is Latin throughout, so the umlaut stays readable.
INSTANTIATE_TEST_SUITE_P(
    Pastes, LinkEditorPastedAddressTest,
    ::testing::Values(
        PastedAddressCase{"FullWidthReverseSolidusBeforeTheHost", QString(),
                          QStringLiteral(u"https://www.bank.example\uFF3C@evil.example/"),
                          QStringLiteral("https://www.bank.example%EF%BC%BC@evil.example/")},
        PastedAddressCase{"DivisionSlashInTheHost", QString(),
                          QStringLiteral(u"https://www.bank.example\u2215login.evil.example/"),
                          QStringLiteral("https://www.bank.xn--examplelogin-ni5g.evil.example/")},
        PastedAddressCase{"MixedScriptsAfterTypedScheme", QStringLiteral("https://"),
                          QStringLiteral(u"b\u0430nk.com/"), QStringLiteral("https://xn--bnk-6cd.com/")},
        PastedAddressCase{"OneScriptHostStands", QString(), QStringLiteral(u"https://b\u00E4nk.de/"),
                          QStringLiteral(u"https://b\u00E4nk.de/")}),
    [](const ::testing::TestParamInfo<PastedAddressCase>& info) { return std::string(info.param.name); });

TEST_F(LinkEditorControllerTest, ALookAlikeTypedLetterByLetterStandsAsTyped) {
    auto editor = addEditor();
    const QString address = QStringLiteral(u"https://b\u0430nk.com/");
    // Each call adds one character, "h", "ht", "htt" and so on, as the keyboard does. The host
    // mixes Latin with U+0430, which a paste would have shown in its xn-- form.
    for (qsizetype i = 1; i <= address.size(); ++i) {
        editor->editUrl(address.left(i));
    }
    EXPECT_EQ(editor->urlText(), address);
}

// Texts longer than the fields' typing limits arrive with entries (sync, import, processing): an
// edit saves what the user did not change whole, and the limits hold what the user types.
struct LongTextCase {
    // The lengths of the stored texts, the edit made on them, and the lengths expected afterwards.
    // "TypingDoesNotGrowALongTitle" starts at 300 and types four characters more: the result stays
    // at 300, since a title already over the typing limit may keep its length but not gain any.
    const char* name;
    int titleLength;
    int descriptionLength;
    // The user's edit, made from the texts as loaded.
    std::function<void(LinkEditorController&, const QString& title, const QString& description)> edit;
    int savedTitleLength;
    int savedDescriptionLength;
};

class LinkEditorLongTextTest : public LinkEditorControllerTest,
                               public ::testing::WithParamInterface<LongTextCase> {};

// Builds a text of exactly the given length, which must be at least 1. For 300 it repeats the five
// characters of "Word " 61 times, giving 305, and cuts that to 300.
QString longEditorText(int length) {
    QString text = QStringLiteral("Word ").repeated(length / 5 + 1).left(length);
    // For a length divisible by five the last character would be a blank, and the save trims
    // titles, so the stored length would come out one short. The mark at the end prevents that.
    text[length - 1] = u'!';
    return text;
}

TEST_P(LinkEditorLongTextTest, AnEditKeepsWhatTheUserLeftAloneWhole) {
    const LongTextCase c = GetParam();
    LinkEntity stored = entry(QStringLiteral("l1"), kUserA, kUserA);
    stored.title = longEditorText(c.titleLength);
    stored.description = longEditorText(c.descriptionLength);
    save(stored);
    const std::unique_ptr<LinkDetail> detail = readDetail(QStringLiteral("l1"));
    ASSERT_TRUE(detail->exists());
    LinkEditorController editor(deps(detail.get()), QStringLiteral("l1"), {});
    EXPECT_EQ(editor.titleText(), stored.title) << "the field shows the title whole";
    EXPECT_GE(editor.titleMaxLength(), c.titleLength) << "the field can hold the title whole";
    // The edit gets the texts as they were stored and changes one of the two. The length of the
    // other one is checked as well, so cutting an untouched field to its typing limit would fail
    // the case.
    c.edit(editor, stored.title, *stored.description);
    ASSERT_TRUE(saveAnswering(editor));
    const std::optional<LinkEntity> after = await(links->getLinkById(QStringLiteral("l1"), kUserA));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->title.size(), c.savedTitleLength);
    ASSERT_TRUE(after->description);
    EXPECT_EQ(after->description->size(), c.savedDescriptionLength);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEditorLongTextTest,
    ::testing::Values(
        LongTextCase{"ContentEditedLongTitleKept", 300, 40,
                     [](LinkEditorController& e, const QString&, const QString& d) { e.editDescription(d + "."); },
                     300, 41},
        LongTextCase{"TitleShortenedByOne", 300, 40,
                     [](LinkEditorController& e, const QString& t, const QString&) { e.editTitle(t.left(299)); }, 299,
                     40},
        LongTextCase{"TypingDoesNotGrowALongTitle", 300, 40,
                     [](LinkEditorController& e, const QString& t, const QString&) { e.editTitle(t + "more"); }, 300,
                     40},
        LongTextCase{"TypingIsHeldToTheLimit", 20, 40,
                     [](LinkEditorController& e, const QString&, const QString&) {
                         // The text repeats every five characters with the blank last, so its
                         // 200th character is a blank. The limit keeps 200 of the 250, the trim
                         // takes that blank off, and 199 are stored.
                         e.editTitle(longEditorText(250));
                     },
                     // 200 typed, the blank at the cut trimmed by the save.
                     199, 40},
        LongTextCase{"LongContentEditedKeptWhole", 20, 60000,
                     [](LinkEditorController& e, const QString&, const QString& d) {
                         // "Intro. " has 7 characters, and 7 + 59993 is again 60000. The text
                         // changes while its length stays what it was loaded with, so nothing may
                         // be cut although it is longer than typing alone could make it.
                         e.editDescription(QStringLiteral("Intro. ") + d.left(59993));
                     },
                     20, 60000}),
    [](const ::testing::TestParamInfo<LongTextCase>& info) { return std::string(info.param.name); });

// A page's title longer than the field lets the user type fills an empty title whole, and the
// entry keeps it whole: the limit is for typing, not for titles the editor is given.
TEST_F(LinkEditorControllerTest, AFetchedPageTitleFillsAnEmptyTitleWholeAndIsSavedWhole) {
    consent = QStringLiteral("denied");
    // Set before the address is entered, because the fetch answers with whatever this field holds
    // when it runs.
    pageTitle = longEditorText(300);
    auto editor = addEditor();
    editor->editUrl(QStringLiteral("https://example.org/long-title"));
    // Leaving the address field is what starts the title fetch; editUrl alone just changes the
    // text. The title arrives later, through the event loop, hence the wait.
    editor->urlEditingFinished();
    ASSERT_TRUE(test::pumpUntil([&] { return !editor->titleText().isEmpty(); }));
    EXPECT_EQ(editor->titleText(), *pageTitle);
    EXPECT_GE(editor->titleMaxLength(), 300) << "the field can hold the title whole";
    ASSERT_TRUE(saveAnswering(*editor));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].value(QStringLiteral("title")).toString(), *pageTitle);
}

// The prefill's own file: deleted when the editor closes unsaved, kept once an entry points at it,
// also when the screen closes while that save still runs.
class OwnedPrefillTest : public LinkEditorControllerTest {
protected:
    // Puts a file in place and returns a prefill that points at it by its relative path. With
    // ownsMediaFile set the editor is answerable for the file: it has to delete it unless an entry
    // takes it over.
    QVariant ownedPrefill(const QString& relative) {
        QDir(tempPath()).mkpath(QStringLiteral("media"));
        writeFile(relative, QByteArray("shared image"));
        PendingAddLinkPrefill prefill;
        prefill.mediaPath = relative;
        prefill.sourceType = QStringLiteral("image");
        prefill.ownsMediaFile = true;
        return QVariant::fromValue(prefill);
    }
    bool exists(const QString& relative) const { return QFile::exists(QDir(tempPath()).filePath(relative)); }
};

TEST_F(OwnedPrefillTest, ClosingUnsavedDeletesTheFile) {
    const QString media = QStringLiteral("media/shared.png");
    auto editor = addEditor(ownedPrefill(media));
    EXPECT_TRUE(editor->isFileMode());
    EXPECT_EQ(editor->attachmentName(), QStringLiteral("shared.png"));
    // Destroying the editor stands for closing without a save. The deletion need not be over when
    // reset() returns, so the test waits for the file to go.
    editor.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return !exists(media); }));
}

TEST_F(OwnedPrefillTest, ClosingWhileTheSavedEntryIsStillBeingFinishedKeepsTheFile) {
    consent = QStringLiteral("denied");
    const QString media = QStringLiteral("media/kept.png");
    auto editor = addEditor(ownedPrefill(media));
    // Gives the save a tag to write, which leads it to the gate in setTagsForLink.
    editor->submitTag(QStringLiteral("later"));
    // The collaborators read tagGate at the time of the call, so setting it after the editor was
    // built still takes effect.
    tagGate = std::make_shared<QPromise<void>>();
    tagGate->start();
    bool done = false;
    // The coroutine reaches its captures through the lambda object, so that object has to live
    // until the coroutine ends. That is why it is a named local and not called in place. The body
    // runs at once up to its first suspension, and the task is kept in a variable while the test
    // goes on.
    auto run = [&]() -> QCoro::Task<> {
        co_await editor->save();
        done = true;
    };
    auto running = run();
    // The row is written; the save waits at the tags when the screen goes.
    ASSERT_TRUE(test::pumpUntil([&] { return tagsReached; }));
    ASSERT_EQ(rows().size(), 1u);
    // The row already points at the file, so closing now must not delete it, although the save has
    // not yet returned and could not have reported success to the screen.
    editor->screenClosed();
    tagGate->finish();
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    // The row holds the prefill's own path: the shared file is taken over where it lies and not
    // copied, so deleting it would leave the entry without its file.
    EXPECT_EQ(rows()[0].value(QStringLiteral("local_media_path")).toString(), media);
    editor.reset();
    // Lets outstanding work run out before the last look. A deletion started by the closing or by
    // the destructor would have happened by then, so finding the file afterwards means that it was
    // really kept.
    tasks->shutdown(std::chrono::seconds(5));
    EXPECT_TRUE(exists(media));
}

TEST_F(OwnedPrefillTest, ClosingAtTheConsentQuestionStopsTheSaveAndDeletesTheFileAfterIt) {
    const QString media = QStringLiteral("media/dropped.png");
    auto editor = addEditor(ownedPrefill(media));
    // Files start private and a private entry is saved without a question; without this line the
    // save would not stop where the test needs it.
    editor->setPrivate(false);
    bool asked = false;
    // Takes note of the question and leaves it unanswered, so the save stays suspended at it until
    // the screen closes.
    QObject::connect(editor.get(), &LinkEditorController::consentDialogRequested, editor.get(), [&] { asked = true; });
    std::optional<bool> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await editor->save(); };
    auto running = run();
    ASSERT_TRUE(test::pumpUntil([&] { return asked; }));
    EXPECT_TRUE(exists(media)) << "the running save still holds the file";
    editor->screenClosed();
    // Closing the screen ends the open question, and the waiting save has to return false without
    // a row; left waiting, it would hold on to the file for good.
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_TRUE(rows().empty());
    // With the save over and no entry pointing at the file, it has no further use and goes, though
    // the editor object itself still exists.
    ASSERT_TRUE(test::pumpUntil([&] { return !exists(media); }));
}

} // namespace
} // namespace qn
