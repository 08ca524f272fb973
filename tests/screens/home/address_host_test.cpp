// An address whose text before the host reads as something else (a letter that looks like "/", a
// blank, a run of spaces), or whose host does (a "/", ".", ":", "?" or "@" drawn by another
// character inside a label, letters of two scripts), brought in every way the application takes
// addresses and read back in every way it shows or hands them on: what is shown names the host
// Open reaches, whole, with everything before it in printable ASCII, and the entry keeps the
// address as it came; the card, the compact card and the letter give the one answer. Hosts of one
// script read as written.

#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "services/repositories/link_repository_impl.h"
#include "core/utils/json.h"
#include "core/utils/web_url_policy.h"
#include "database/app_database.h"
#include "services/repositories/link_repository_impl.h"
#include "screens/window/app_state.h"
#include "services/repositories/link_repository_impl.h"
#include "services/share_intake/fake_share_host.h"
#include "screens/components/card_view_rules.h"
#include "state/account_tools/links_export_import_controller.h"
#include "state/settings/preference_notifiers.h"

#include "support/screen_harness.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <functional>
#include <iterator>
#include <tuple>

namespace qn {
namespace {

using test::clickItem;
using test::kHarnessUser;

const QString kRealHost = QStringLiteral("evil.example");

class AddressHostTest;

struct WayIn {
    const char* name;
    // Imported files go to a guest's own list; every other way works signed in.
    bool guest;
    // Takes the text whole, plain blanks included; a way that reads the address out of a text
    // ends it at the first blank.
    bool keepsBlanks;
    // Brings the address in; the entry it makes is then in the list.
    std::function<void(AddressHostTest&, const QString& address)> bring;
};

struct LookAlike {
    const char* name;
    QString address;
    // The host as every surface shows it.
    QString shownHost = kRealHost;
    // The host Open looks up, in its ASCII form.
    QString opensHost = kRealHost;
};

// An address whose host is `host`: shown as written when it reads as written, else in the ASCII
// form Open looks up.
LookAlike hostCase(const char* name, const QString& host, bool asWritten) {
    const QString ace = QString::fromLatin1(QUrl::toAce(host));
    return LookAlike{name, QStringLiteral("https://") + host + QStringLiteral("/login"), asWritten ? host : ace, ace};
}

void PrintTo(const WayIn& c, std::ostream* os) { *os << c.name; }
void PrintTo(const LookAlike& c, std::ostream* os) { *os << c.name; }

class AddressHostTest : public test::ScreenHarness,
                        public ::testing::WithParamInterface<std::tuple<WayIn, LookAlike>> {
public:
    // The ways in drive the run as a test body would.
    using test::ScreenHarness::backend;
    using test::ScreenHarness::clipboard;
    using test::ScreenHarness::configure;
    using test::ScreenHarness::editorSettled;
    using test::ScreenHarness::item;
    using test::ScreenHarness::open;
    using test::ScreenHarness::shown;
    using test::ScreenHarness::start;
    using test::ScreenHarness::state;
    using test::ScreenHarness::tempPath;
    using test::ScreenHarness::textOf;
    using test::ScreenHarness::window;

    std::shared_ptr<test::FakeShareHost> shareHost = std::make_shared<test::FakeShareHost>();

    QString owner() const { return std::get<0>(GetParam()).guest ? kGuestUserId : kHarnessUser; }
    QList<LinkEntity> entries() {
        return test::awaitTask(services().linkRepository()->watchAllLinks(owner()).first());
    }

    // What a reader takes for the host is the host Open reaches: it stands whole after a text of
    // printable ASCII (and the cut's ellipsis), and the view cut nothing more of it.
    const LookAlike& lookAlike() const { return std::get<1>(GetParam()); }
    void expectShowsTheRealHost(const QString& shown, const char* where, QQuickItem* view = nullptr) {
        SCOPED_TRACE(where);
        const std::optional<WebAddressHostSpan> span = webAddressHostSpan(shown);
        ASSERT_TRUE(span) << shown.toStdString();
        EXPECT_EQ(shown.mid(span->hostStart, span->hostEnd - span->hostStart), lookAlike().shownHost)
            << shown.toStdString();
        const QStringView before = QStringView(shown).left(span->hostStart);
        EXPECT_TRUE(std::all_of(before.cbegin(), before.cend(),
                                [](QChar c) { return (c.unicode() > 0x20 && c.unicode() < 0x7F) || c == QChar(0x2026); }))
            << shown.toStdString();
        if (view) {
            EXPECT_FALSE(view->property("truncated").toBool()) << "the view cut it further: " << shown.toStdString();
        }
    }

    // Saving asks nothing about AI processing.
    void SetUp() override {
        test::ScreenHarness::SetUp();
        preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    }

    // The editor opens above the home list, the way the app opens it.
    void typeIntoUrlField(const QString& address) {
        open(QStringLiteral("/"));
        router().push(QStringLiteral("/link/new"));
        ASSERT_TRUE(editorReady());
        QQuickItem* field = shown(QStringLiteral("editorUrlField"));
        ASSERT_NE(field, nullptr);
        clickItem(field);
        ASSERT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }));
        test::typeText(window(), address);
    }
    // The editor has stopped moving in and run its first frames.
    bool editorReady() {
        return test::waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return !router().isNavigating() && router().current().location == u"/link/new" && stack &&
                   !stack->property("busy").toBool();
        }) && editorSettled();
    }
    void saveTheEditor() {
        ASSERT_TRUE(editorReady());
        ASSERT_TRUE(test::waitUntil([&] { return !textOf(QStringLiteral("editorUrlField")).isEmpty(); }));
        QQuickTest::qWaitForPolish(window());
        clickItem(shown(QStringLiteral("editorSave")));
    }
    void share(const QString& itemText) {
        open(QStringLiteral("/"));
        shareHost->emitText(itemText);
        saveTheEditor();
    }
    static QString sharedItem(const QString& path, const char* type) {
        return QString::fromUtf8(dumpJson(Json::array({Json{{"path", path.toStdString()}, {"type", type}}})));
    }
};

const QList<WayIn> kWaysIn{
    WayIn{"SyncRecord", false, true,
          [](AddressHostTest& t, const QString& address) {
              t.backend().putLink(Json{{"id", "s1"}, {"user_id", kHarnessUser.toStdString()},
                                       {"workspace_id", kHarnessUser.toStdString()}, {"url", address.toStdString()},
                                       {"title", "Bank"}, {"ai_processing_state", "completed"},
                                       {"created_at", "2025-12-04T09:30:00.000Z"},
                                       {"updated_at", "2025-12-05T18:05:00.000Z"}});
              t.start();
              t.open(QStringLiteral("/"));
          }},
    WayIn{"ImportFile", true, true,
          [](AddressHostTest& t, const QString& address) {
              const QString path = QDir(t.tempPath()).filePath(QStringLiteral("links.json"));
              QFile file(path);
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
              file.write(dumpJson(Json{{"schema_version", "1.0"}, {"exported_at", "2026-03-04T09:30:00.000Z"},
                                       {"username", nullptr}, {"user_id", "u"}, {"app_type", "web"},
                                       {"app_version", "1"}, {"workspaces", Json::array()},
                                       {"links", Json::array({Json{{"url", address.toStdString()}, {"title", "Bank"},
                                                                   {"is_private", false}, {"is_favorite", false},
                                                                   {"created_at", "2026-03-04T09:30:00.000Z"},
                                                                   {"updated_at", "2026-03-04T09:30:00.000Z"}}})}}));
              file.close();
              t.start(false);
              t.open(QStringLiteral("/account/export-import"));
              QQuickItem* section = t.shown(QStringLiteral("linksExportImportSection"));
              ASSERT_NE(section, nullptr);
              auto* controller = section->property("controller").value<LinksExportImportController*>();
              ASSERT_NE(controller, nullptr);
              controller->setImportFilePath(path);
              const std::optional<LinksImportSummary> summary = test::awaitTask(controller->runImport());
              ASSERT_TRUE(summary);
              t.open(QStringLiteral("/"));
          }},
    // The prompt shows the copied address too.
    WayIn{"Clipboard", false, false,
          [](AddressHostTest& t, const QString& address) {
              t.start();
              t.open(QStringLiteral("/"));
              QGuiApplication::clipboard()->setText(address);
              test::awaitTask(t.state().clipboard()->checkOnResume());
              QQuickItem* prompt = t.shown(QStringLiteral("clipboardPrompt"));
              ASSERT_NE(prompt, nullptr);
              ASSERT_TRUE(test::waitUntil([&] { return prompt->property("offset").toDouble() == 0; }));
              t.expectShowsTheRealHost(t.textOf(QStringLiteral("clipboardPromptPreview")), "clipboard prompt",
                                       t.item(QStringLiteral("clipboardPromptPreview")));
              // Added, it opens the editor with the address.
              clickItem(t.shown(QStringLiteral("clipboardPromptAdd")));
              t.saveTheEditor();
          }},
    // A second start's argument reaches the running program as the same item.
    WayIn{"SharedAddress", false, false,
          [](AddressHostTest& t, const QString& address) {
              t.configure([host = t.shareHost](AppServicesConfig& config) { config.shareChannel = host; });
              t.start();
              t.share(AddressHostTest::sharedItem(address, "url"));
          }},
    WayIn{"SharedText", false, false,
          [](AddressHostTest& t, const QString& address) {
              t.configure([host = t.shareHost](AppServicesConfig& config) { config.shareChannel = host; });
              t.start();
              t.share(AddressHostTest::sharedItem(address, "text"));
          }},
    WayIn{"EditorTyped", false, true,
          [](AddressHostTest& t, const QString& address) {
              t.start();
              t.typeIntoUrlField(address);
              t.saveTheEditor();
          }},
    WayIn{"EditorPasted", false, true,
          [](AddressHostTest& t, const QString& address) {
              t.start();
              t.typeIntoUrlField(QString());
              QGuiApplication::clipboard()->setText(address);
              QTest::keySequence(t.window(), QKeySequence::Paste);
              t.saveTheEditor();
          }},
};

const QList<LookAlike> kLookAlikes{
    LookAlike{"DivisionSlash", QStringLiteral(u"https://www.bank.example\u2215@evil.example/")},
    LookAlike{"BrailleBlank", QStringLiteral(u"https://www.bank.example\u2800@evil.example/")},
    // Wider than any line once escaped: cut, but never in the host.
    LookAlike{"RunOfBrailleBlanks", QStringLiteral("https://www.bank.example") + QString(200, QChar(0x2800)) +
                                        QStringLiteral("@evil.example/")},
};

const QList<LookAlike> kSpaces{
    LookAlike{"RunOfSpaces", QStringLiteral("https://www.bank.example") + QString(200, u' ') +
                                 QStringLiteral("@evil.example/")},
};

QList<WayIn> waysKeepingBlanks() {
    QList<WayIn> ways;
    std::copy_if(kWaysIn.cbegin(), kWaysIn.cend(), std::back_inserter(ways), [](const WayIn& way) { return way.keepsBlanks; });
    return ways;
}

TEST_P(AddressHostTest, EveryWayOutShowsTheHostOpenReaches) {
    const auto& [way, lookAlike] = GetParam();
    way.bring(*this, lookAlike.address);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(test::waitUntil([&] { return entries().size() == 1; }))
        << "nothing was saved " << router().location().toStdString() << " "
        << test::awaitTask(services().database()->customSelect(QStringLiteral("SELECT id FROM links"))).size();
    const LinkEntity entry = entries().first();
    EXPECT_EQ(entry.url, lookAlike.address) << "the entry keeps the address as it came";
    const std::optional<QUrl> opened = tryParseWebUrl(entry.url);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->host(QUrl::FullyEncoded), lookAlike.opensHost);

    open(QStringLiteral("/"));
    ASSERT_NE(shown(QStringLiteral("linkCard_") + entry.id), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !textOf(QStringLiteral("linkCardAddress")).isEmpty(); }));
    QQuickTest::qWaitForPolish(window());
    expectShowsTheRealHost(textOf(QStringLiteral("linkCardAddress")), "card", item(QStringLiteral("linkCardAddress")));
    screenshot(QStringLiteral("address-host-card-") + QString::fromLatin1(lookAlike.name));

    open(QStringLiteral("/link/") + entry.id);
    ASSERT_TRUE(test::waitUntil([&] { return !textOf(QStringLiteral("detailAddress")).isEmpty(); }));
    QQuickTest::qWaitForPolish(window());
    expectShowsTheRealHost(textOf(QStringLiteral("detailAddress")), "detail", item(QStringLiteral("detailAddress")));
    screenshot(QStringLiteral("address-host-detail-") + QString::fromLatin1(lookAlike.name));

    clickItem(shown(QStringLiteral("detailMore")));
    clickItem(shown(QStringLiteral("contextMenuItem0")));
    ASSERT_TRUE(test::waitUntil([&] { return clipboard().texts.size() == 1; }));
    expectShowsTheRealHost(clipboard().text(), "copy");

    clickItem(shown(QStringLiteral("detailShare")));
    clickItem(shown(QStringLiteral("shareMode_linkWithTitle")));
    ASSERT_TRUE(test::waitUntil([&] { return clipboard().texts.size() == 2; }));
    expectShowsTheRealHost(clipboard().text().section(u'\n', -1), "share as link");

    clickItem(shown(QStringLiteral("detailOpen")));
    ASSERT_TRUE(test::waitUntil([&] { return launcher().opened.size() == 1; }));
    EXPECT_EQ(launcher().opened.first().host(QUrl::FullyEncoded), lookAlike.opensHost);

    // The editor's field.
    open(QStringLiteral("/link/") + entry.id + QStringLiteral("/edit"));
    ASSERT_TRUE(test::waitUntil([&] { return !textOf(QStringLiteral("editorUrlField")).isEmpty(); }));
    expectShowsTheRealHost(textOf(QStringLiteral("editorUrlField")), "editor");
    ASSERT_TRUE(test::waitUntil([&] { return !router().isNavigating(); }));

    // The compact card's domain line and the letter avatar name the host too.
    open(QStringLiteral("/"));
    state().viewMode()->setMode(ViewMode::compact);
    ASSERT_TRUE(test::waitUntil([&] { return !textOf(QStringLiteral("linkCardMeta")).isEmpty(); }));
    const QString domain = lookAlike.shownHost.startsWith(QLatin1String("www.")) ? lookAlike.shownHost.mid(4)
                                                                                   : lookAlike.shownHost;
    EXPECT_EQ(textOf(QStringLiteral("linkCardMeta")), domain);
    EXPECT_EQ(CardViewRules().initial(entry.url.value_or(QString()), entry.title), domain.left(1).toUpper());
}

std::string addressHostCaseName(const ::testing::TestParamInfo<std::tuple<WayIn, LookAlike>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(WaysInAndOut, AddressHostTest,
                         ::testing::Combine(::testing::ValuesIn(kWaysIn), ::testing::ValuesIn(kLookAlikes)),
                         addressHostCaseName);
// A character that reads as "/", ".", ":", "?" or "@" inside a label, a stroke over a letter, letters
// of two scripts; and hosts of one script (or of a mix one language writes) as controls.
const QList<LookAlike> kHosts{
    hostCase("DivisionSlashInTheHost", QStringLiteral(u"www.bank.example\u2215login.evil.example"), false),
    hostCase("DivisionSlashUnderCom", QStringLiteral(u"bank.com\u2215login.evil.com"), false),
    hostCase("FractionSlashInTheHost", QStringLiteral(u"www.bank.example\u2044login.evil.example"), false),
    hostCase("StrokeOverALetter", QStringLiteral(u"www.bank.example\u0338login.evil.example"), false),
    hostCase("HyphenationPoint", QStringLiteral(u"www.bank\u2027example.evil.example"), false),
    hostCase("ArmenianFullStop", QStringLiteral(u"www.bank.example\u0589443.evil.example"), false),
    hostCase("ArmenianQuestionMark", QStringLiteral(u"www.bank.example\u055Eq.evil.example"), false),
    hostCase("GlottalStopLetter", QStringLiteral(u"www.bank.example\u0294q.evil.example"), false),
    // Qt refuses the small and the full-width "@"; a circled "a" reads as one and is taken.
    hostCase("CircledLetterA", QStringLiteral(u"www.bank.example\u24D0evil.example"), false),
    hostCase("CyrillicLetterAmongLatin", QStringLiteral(u"b\u0430nk.com"), false),
    hostCase("OneScriptLatin", QStringLiteral(u"b\u00E4nk.de"), true),
    hostCase("HanAndHiragana", QStringLiteral(u"\u4F8B\u3048.jp"), true),
    hostCase("OneScriptCyrillic", QStringLiteral(u"\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"), true),
    // Digits of two systems that read as a private address, a katakana that reads as "/", letters
    // that each have an ASCII twin, a dot above that reads as the "i"'s own; and their controls.
    hostCase("DigitsOfTwoSystems", QStringLiteral(u"192\u0660168\u06600\u06601"), false),
    hostCase("KatakanaAsSlash", QStringLiteral(u"www.bank.com\u30CElogin.evil.example"), false),
    hostCase("CyrillicTwinsUnderCom", QStringLiteral(u"www.\u0455\u0441\u043E\u0440\u0435.com"), false),
    hostCase("DotAboveOnI", QStringLiteral(u"pi\u0307xel.com"), false),
    hostCase("CyrillicTwinsUnderRf", QStringLiteral(u"\u0455\u0441\u043E\u0440\u0435.\u0440\u0444"), true),
    hostCase("HanStrokeBesideHan", QStringLiteral(u"\u4E00\u732B.com"), true),
};

INSTANTIATE_TEST_SUITE_P(Hosts, AddressHostTest,
                         ::testing::Combine(::testing::ValuesIn(kWaysIn), ::testing::ValuesIn(kHosts)),
                         addressHostCaseName);
INSTANTIATE_TEST_SUITE_P(Spaces, AddressHostTest,
                         ::testing::Combine(::testing::ValuesIn(waysKeepingBlanks()), ::testing::ValuesIn(kSpaces)),
                         addressHostCaseName);

} // namespace
} // namespace qn
