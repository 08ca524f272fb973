// A host of 200 to 250 characters whose leading labels read as a bank's name and whose end names
// who owns it, a host whose registrable name alone is wider than a line, and an address whose user
// info is a run of blanks before the host, on every surface that shows an address, a host or a
// title made from an address, at the window's smallest width, middle ones and a wide one: the end
// that names the owner ("evil.example", "…kkkk.com") is on screen. What a view cuts of a host is its
// leading labels, and then the start of its registrable name, never the name's end or its suffix.

#include "core/domain/entities/link_entity.h"
#include "core/utils/capture_content_hash.h"
#include "core/utils/web_url_policy.h"
#include "core/domain/repositories/link_repository.h"
#include "services/repositories/link_repository_impl.h"
#include "state/settings/preference_notifiers.h"
#include "state/search/search_results_model.h"

#include "support/screen_harness.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <functional>
#include <tuple>

namespace qn {
namespace {

using test::clickItem;
using test::kHarnessUser;

const QString kOwner = QStringLiteral("evil.example");

// "www.bank.example.l0000.l0001.….l0038.evil.example": 215 characters.
QString longHost() {
    QString host = QStringLiteral("www.bank.example");
    for (int i = 0; i <= 38; ++i) {
        host += QStringLiteral(".l%1").arg(i, 4, 10, QLatin1Char('0'));
    }
    return host + u'.' + kOwner;
}

// The host, what of it names its owner, and what may stand before that.
struct OwnedHost {
    const char* name;
    QString host;
    QString owner;
    QStringList before;
    // Text before the host the address carries (a user info and its "@").
    QString userInfo;
    // A word of the entries' titles search finds them by.
    QString query;
    // The host is the owner's name whole: it may open a text (a title, a dialog's sentence).
    bool standsAlone = false;
};

void PrintTo(const OwnedHost& c, std::ostream* os) { *os << c.name; }

const QString kOwnedLongLabel(57, u'k');

const QList<OwnedHost> kOwnedHosts{
    OwnedHost{"ManyLabels", longHost(), kOwner, {QStringLiteral("l0038."), QStringLiteral(u"\u2026")}, QString(),
             QStringLiteral("l0038")},
    OwnedHost{"LongNameUnderCom", QStringLiteral("www.") + kOwnedLongLabel + QStringLiteral(".com"), QStringLiteral("kkkk.com"),
             {QStringLiteral("k"), QStringLiteral(u"\u2026"), QStringLiteral(".")}, QString(), QStringLiteral("kkkk")},
    OwnedHost{"LongNameUnderCoUk", kOwnedLongLabel + QStringLiteral(".co.uk"), QStringLiteral("kkkk.co.uk"),
             {QStringLiteral("k"), QStringLiteral(u"\u2026")}, QString(), QStringLiteral("kkkk")},
    OwnedHost{"BlanksBeforeTheHost", kOwner, kOwner, {QStringLiteral("@")},
             QStringLiteral("www.bank.example") + QString(200, u' ') + QStringLiteral("@"), QStringLiteral("evil"), true},
};

// The entry a second start's argument makes: its title is the host.
const QString kHostTitled = QStringLiteral("host-titled");
// The entry an import without a title makes: its title is the address.
const QString kAddressTitled = QStringLiteral("address-titled");

class AddressHostEndTest;

// What a surface shows of the host: the text, and the item that draws it (none for the window's
// title and the clipboard).
struct Shown {
    QString text;
    QQuickItem* item = nullptr;
};

struct Surface {
    const char* name;
    std::function<Shown(AddressHostEndTest&)> show;
};

void PrintTo(const Surface& c, std::ostream* os) { *os << c.name; }

class AddressHostEndTest : public test::ScreenHarness,
                           public ::testing::WithParamInterface<std::tuple<int, Surface, OwnedHost>> {
public:
    using test::ScreenHarness::backend;
    using test::ScreenHarness::clipboard;
    using test::ScreenHarness::clock;
    using test::ScreenHarness::editorSettled;
    using test::ScreenHarness::router;
    using test::ScreenHarness::settled;
    using test::ScreenHarness::item;
    using test::ScreenHarness::open;
    using test::ScreenHarness::screenshot;
    using test::ScreenHarness::shown;
    using test::ScreenHarness::state;
    using test::ScreenHarness::window;
    using test::ScreenHarness::within;

    const OwnedHost& ownedHost() const { return std::get<2>(GetParam()); }
    QString address() const {
        return QStringLiteral("https://") + ownedHost().userInfo + ownedHost().host + QStringLiteral("/login");
    }

    void SetUp() override {
        test::ScreenHarness::SetUp();
        // Saving asks nothing about AI processing.
        preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
        setWindowSize(QSize(std::get<0>(GetParam()), 700));
        // Two versions of the entry whose titles were made from the address.
        Json conflict{{"id", "c1"}, {"user_id", kHarnessUser.toStdString()}, {"entity_type", "link"},
                      {"entity_id", kHostTitled.toStdString()},
                      {"local_version", Json{{"title", ownedHost().host.toStdString()}, {"url", address().toStdString()}}},
                      {"remote_version", Json{{"title", address().toStdString()}, {"url", address().toStdString()}}},
                      {"resolution", "pending"}, {"created_at", "2026-01-01T10:00:00.000Z"}};
        backend().addConflict(std::move(conflict));
        start();
        LinkEntity host = entry(kHostTitled, ownedHost().host);
        ExtractedUrlEntity extracted;
        extracted.id = QStringLiteral("x1");
        extracted.url = address();
        host.extractedUrls = {extracted};
        // The editor finds it again by its content's hash.
        host.contentHash = test::awaitTask(resolveCaptureContentHash(std::nullopt, host.url));
        save(host);
        // The extracted addresses are written with an edit of the entry.
        test::awaitTask(services().linkRepository()->updateLink(host));
        // An import without a title takes the address as it shows it (blanks escaped).
        save(entry(kAddressTitled, webAddressDisplayText(address())));
    }

    LinkEntity entry(const QString& id, const QString& title) const {
        LinkEntity link;
        link.id = id;
        link.userId = kHarnessUser;
        link.workspaceId = kHarnessUser;
        link.url = address();
        link.title = title;
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("completed");
        link.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
        link.updatedAt = QDateTime(QDate(2026, 3, 5), QTime(18, 5), Qt::UTC);
        return link;
    }
    void save(const LinkEntity& link) { test::awaitTask(services().linkRepository()->saveLink(link)); }

    // The item of that name on the entry's card of the home list in the layout given.
    Shown onCard(ViewMode mode, const QString& id, const QString& objectName) {
        state().viewMode()->setMode(mode);
        open(QStringLiteral("/"));
        return within(QStringLiteral("linkCard_") + id, objectName);
    }
    Shown within(const QString& parentName, const QString& objectName) {
        QQuickItem* parent = shown(parentName);
        if (!parent) {
            ADD_FAILURE() << parentName.toStdString() << " does not show";
            return {};
        }
        QQuickItem* view = nullptr;
        test::waitUntil([&] {
            view = test::ScreenHarness::within(parent, objectName);
            return view && !view->property("text").toString().isEmpty();
        });
        if (!view) {
            ADD_FAILURE() << objectName.toStdString() << " is not on " << parentName.toStdString();
            return {};
        }
        QQuickTest::qWaitForPolish(window());
        return {view->property("text").toString(), view};
    }
    Shown onDetail(const QString& id, const QString& objectName) {
        open(QStringLiteral("/link/") + id);
        return within(QStringLiteral("linkDetailScreen"), objectName);
    }
    // The window's title once the detail of the entry shows; the title bar gives it the window's width.
    Shown windowTitle(const QString& id) {
        onDetail(id, QStringLiteral("detailTitle"));
        test::waitUntil([&] { return window()->title().contains(u'\u2014'); });
        return {window()->title()};
    }
};

const QList<Surface> kSurfaces{
    Surface{"CardAddress",
            [](AddressHostEndTest& t) { return t.onCard(ViewMode::normal, kHostTitled, QStringLiteral("linkCardAddress")); }},
    Surface{"DetailedCardAddress",
            [](AddressHostEndTest& t) { return t.onCard(ViewMode::detailed, kHostTitled, QStringLiteral("linkCardAddress")); }},
    Surface{"CardTitleOfAHost",
            [](AddressHostEndTest& t) { return t.onCard(ViewMode::normal, kHostTitled, QStringLiteral("linkCardTitle")); }},
    Surface{"CardTitleOfAnAddress",
            [](AddressHostEndTest& t) { return t.onCard(ViewMode::normal, kAddressTitled, QStringLiteral("linkCardTitle")); }},
    Surface{"CompactCardTitle",
            [](AddressHostEndTest& t) { return t.onCard(ViewMode::compact, kHostTitled, QStringLiteral("linkCardTitle")); }},
    Surface{"CompactCardDomain",
            [](AddressHostEndTest& t) { return t.onCard(ViewMode::compact, kHostTitled, QStringLiteral("linkCardMeta")); }},
    // The letter stands for the site; its name (what a screen reader says) is the host whole.
    Surface{"LetterAvatar",
            [](AddressHostEndTest& t) {
                Shown avatar = t.onCard(ViewMode::normal, kAddressTitled, QStringLiteral("faviconLetter"));
                QQuickItem* circle = avatar.item ? avatar.item->parentItem() : nullptr;
                return circle ? Shown{circle->property("label").toString()} : Shown{};
            }},
    Surface{"DetailTitleOfAHost",
            [](AddressHostEndTest& t) { return t.onDetail(kHostTitled, QStringLiteral("detailTitle")); }},
    Surface{"DetailTitleOfAnAddress",
            [](AddressHostEndTest& t) { return t.onDetail(kAddressTitled, QStringLiteral("detailTitle")); }},
    Surface{"DetailAddress", [](AddressHostEndTest& t) { return t.onDetail(kHostTitled, QStringLiteral("detailAddress")); }},
    Surface{"DetailExtractedLink",
            [](AddressHostEndTest& t) { return t.onDetail(kHostTitled, QStringLiteral("detailExtractedUrlLabel")); }},
    Surface{"WindowTitleOfAHost", [](AddressHostEndTest& t) { return t.windowTitle(kHostTitled); }},
    Surface{"WindowTitleOfAnAddress", [](AddressHostEndTest& t) { return t.windowTitle(kAddressTitled); }},
    Surface{"ClipboardPrompt",
            [](AddressHostEndTest& t) {
                t.open(QStringLiteral("/"));
                if (!t.ownedHost().userInfo.isEmpty()) {
                    return Shown{}; // the prompt takes an address out of a text up to its first blank
                }
                QGuiApplication::clipboard()->setText(t.address() + QStringLiteral("?copied"));
                test::awaitTask(t.state().clipboard()->checkOnResume());
                QQuickItem* prompt = t.shown(QStringLiteral("clipboardPrompt"));
                if (!prompt || !test::waitUntil([&] { return prompt->property("offset").toDouble() == 0; })) {
                    ADD_FAILURE() << "the prompt did not come in";
                    return Shown{};
                }
                return t.within(QStringLiteral("clipboardPrompt"), QStringLiteral("clipboardPromptPreview"));
            }},
    Surface{"SearchResult",
            [](AddressHostEndTest& t) {
                t.open(QStringLiteral("/search"));
                t.state().searchQuery()->setQuery(t.ownedHost().query);
                if (t.clock().armed(SearchResultsModel::kDebounce)) {
                    t.clock().advance(SearchResultsModel::kDebounce);
                }
                return t.within(QStringLiteral("searchResult_") + kHostTitled, QStringLiteral("linkCardTitle"));
            }},
    Surface{"ConflictVersionOfAHost",
            [](AddressHostEndTest& t) {
                t.open(QStringLiteral("/sync/conflicts"));
                return t.within(QStringLiteral("localVersion"), QStringLiteral("versionTitle"));
            }},
    Surface{"ConflictVersionOfAnAddress",
            [](AddressHostEndTest& t) {
                t.open(QStringLiteral("/sync/conflicts"));
                return t.within(QStringLiteral("remoteVersion"), QStringLiteral("versionTitle"));
            }},
    // Saving the address again names the entry there is by its title.
    Surface{"DuplicateDialog",
            [](AddressHostEndTest& t) {
                t.open(QStringLiteral("/"));
                t.router().push(QStringLiteral("/link/new"));
                if (!t.settled() || !t.editorSettled(true)) {
                    ADD_FAILURE() << "the editor did not open";
                    return Shown{};
                }
                test::typeText(t.window(), t.address());
                QQuickTest::qWaitForPolish(t.window());
                clickItem(t.shown(QStringLiteral("editorSave")));
                QQuickItem* content = t.shown(QStringLiteral("duplicateDialogContent"));
                if (!content) {
                    ADD_FAILURE() << "no duplicate dialog";
                    return Shown{};
                }
                QQuickTest::qWaitForPolish(t.window());
                return Shown{content->property("text").toString(), content};
            }},
    // Not cut: the receiver gets the title and the address whole.
    Surface{"ShareAsLink",
            [](AddressHostEndTest& t) {
                t.onDetail(kAddressTitled, QStringLiteral("detailTitle"));
                clickItem(t.shown(QStringLiteral("detailShare")));
                clickItem(t.shown(QStringLiteral("shareMode_linkWithTitle")));
                test::waitUntil([&] { return t.clipboard().texts.size() == 1; });
                return Shown{t.clipboard().text().section(u'\n', 0, 0)};
            }},
};

TEST_P(AddressHostEndTest, TheEndThatNamesTheOwnerIsOnScreen) {
    const auto& [width, surface, owned] = GetParam();
    const OwnedHost& host = owned;
    const Shown shownHost = surface.show(*this);
    if (HasFatalFailure()) {
        return;
    }
    if (shownHost.text.isEmpty() && !host.userInfo.isEmpty()) {
        GTEST_SKIP() << "no such surface for an address with blanks";
    }
    screenshot(QStringLiteral("address-host-end-%1-%2-%3")
                   .arg(width)
                   .arg(QString::fromLatin1(surface.name), QString::fromLatin1(host.name)));
    const std::string text = shownHost.text.toStdString();
    // The host's end, the owner's name whole, and nothing cut after it but its path.
    const qsizetype end = shownHost.text.indexOf(host.owner);
    ASSERT_GE(end, 0) << text;
    const QStringView before = QStringView(shownHost.text).left(end);
    const auto opensTheHost = [&] {
        const QChar last = before.isEmpty() ? QChar(u' ') : before.last();
        return host.standsAlone && !last.isLetterOrNumber() && last != u'.' && last != u'-' && last != QChar(0x2026);
    };
    EXPECT_TRUE(opensTheHost() ||
                std::any_of(host.before.cbegin(), host.before.cend(),
                            [&](const QString& mark) { return before.endsWith(mark); }))
        << "what stands before the owner's name is the host as it is: " << text;
    if (shownHost.item) {
        EXPECT_FALSE(shownHost.item->property("truncated").toBool()) << "the view cut it further: " << text;
        const QRectF onScene = shownHost.item->mapRectToScene(QRectF(0, 0, shownHost.item->width(), shownHost.item->height()));
        EXPECT_LE(onScene.right(), window()->width() + 0.5) << "past the window's edge: " << text;
    } else if (QString::fromLatin1(surface.name).startsWith(QLatin1String("WindowTitle"))) {
        // The title bar is no wider than the window.
        EXPECT_LE(QFontMetricsF(QGuiApplication::font()).horizontalAdvance(shownHost.text), window()->width()) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, AddressHostEndTest,
                         ::testing::Combine(::testing::Values(360, 480, 900, 1280), ::testing::ValuesIn(kSurfaces),
                                            ::testing::ValuesIn(kOwnedHosts)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Surface, OwnedHost>>& info) {
                             return std::get<1>(info.param).name + std::string("_") + std::get<2>(info.param).name +
                                    "_" + std::to_string(std::get<0>(info.param));
                         });

} // namespace
} // namespace qn
