// Checks every message of every locale's table: present, with the English placeholders, and
// translated; plus the rules that tie texts together across keys and locales.

#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QSet>

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qn {
namespace {

// The per-locale suite and the loops further down run over this list, so a new locale is checked
// only once it stands here too. The names use an underscore before the region because they are
// compared with localeName() and also become test names.
const char* const kLocales[] = {"de", "en", "es", "fr", "it", "ms", "pt", "th", "vi", "zh", "zh_HK"};

// Splits at the first underscore: "zh_HK" becomes language "zh" with region "HK". For "de"
// indexOf() gives -1, and the whole name is the language, with no region passed at all.
AppLocale localeOf(const QString& name) {
    const qsizetype sep = name.indexOf(u'_');
    return sep < 0 ? AppLocale(name) : AppLocale(name.left(sep), name.mid(sep + 1));
}

std::unique_ptr<AppLocalizations> catalogue(const QString& name) { return lookupAppLocalizations(localeOf(name)); }

// Turns the numbers 0 to messageCount() - 1 into ids, which relies on the MessageId values being
// contiguous from zero. A gap in the enum would yield ids without a message and miss real ones at
// the end.
std::vector<MessageId> allMessages() {
    std::vector<MessageId> ids;
    for (int i = 0; i < AppLocalizations::messageCount(); ++i) {
        ids.push_back(MessageId(i));
    }
    return ids;
}

QString keyOf(MessageId id) { return QString::fromLatin1(AppLocalizations::messageKey(id)); }

// Captures each match with its braces, so "{1} of {2}, {1}" gives "{1}" twice and "{2}" once. The
// "{PLURAL}" mark counts as a placeholder like the numbered ones.
std::multiset<QString> placeholders(QStringView text) {
    static const QRegularExpression re(QStringLiteral("\\{(\\d+|PLURAL)\\}"));
    std::multiset<QString> out;
    for (auto it = re.globalMatch(text.toString()); it.hasNext();) {
        out.insert(it.next().captured(0));
    }
    return out;
}

// Collapses repeats: "{1}", "{1}", "{2}" becomes "{1}", "{2}". This lets a translation name a
// parameter twice where English names it once.
std::set<QString> distinct(const std::multiset<QString>& m) { return {m.begin(), m.end()}; }

// English texts a language rightly keeps: loan words it writes the same way, and the language
// names, which every locale shows in their own language. Anything else with words in it must be
// translated.
const std::map<QString, QStringList> kKeptEnglish = {
    {QStringLiteral("*"),
     {QStringLiteral("English"), QStringLiteral("Français"), QStringLiteral("Deutsch"), QStringLiteral("Italiano"),
      QStringLiteral("Español")}},
    {QStringLiteral("de"),
     {QStringLiteral("App"), QStringLiteral("Backend"), QStringLiteral("Browser"), QStringLiteral("Cloud"),
      QStringLiteral("Filter"), QStringLiteral("Link"), QStringLiteral("Links"), QStringLiteral("Normal"),
      QStringLiteral("Offline"), QStringLiteral("Online"), QStringLiteral("Port"), QStringLiteral("Proxy"),
      QStringLiteral("Sync"), QStringLiteral("System"), QStringLiteral("Tag"), QStringLiteral("Tag: {1}"),
      QStringLiteral("Tags"), QStringLiteral("Text"), QStringLiteral("Timer"), QStringLiteral("Version {1}"),
      QStringLiteral("Video"), QStringLiteral("Videos")}},
    {QStringLiteral("es"),
     {QStringLiteral("Error"), QStringLiteral("Error: {1}"), QStringLiteral("Normal"), QStringLiteral("Proxy")}},
    {QStringLiteral("fr"),
     {QStringLiteral("Cloud"), QStringLiteral("Compact"), QStringLiteral("Images"), QStringLiteral("Normal"),
      QStringLiteral("Pause"), QStringLiteral("Port"), QStringLiteral("Proxy"), QStringLiteral("QR code"),
      QStringLiteral("Version {1}")}},
    {QStringLiteral("it"),
     {QStringLiteral("Account"), QStringLiteral("App"), QStringLiteral("Browser"), QStringLiteral("Cloud"),
      QStringLiteral("Email"), QStringLiteral("File"), QStringLiteral("File: {1}"), QStringLiteral("Link"),
      QStringLiteral("Offline"), QStringLiteral("Online"), QStringLiteral("Proxy"), QStringLiteral("Tag"),
      QStringLiteral("Tag: {1}"), QStringLiteral("Timer"), QStringLiteral("Video"), QStringLiteral("{1} link")}},
    {QStringLiteral("ms"), {QStringLiteral("Port"), QStringLiteral("Video")}},
    {QStringLiteral("pt"),
     {QStringLiteral("App"), QStringLiteral("Link"), QStringLiteral("Links"), QStringLiteral("Normal"),
      QStringLiteral("Proxy"), QStringLiteral("QR code"), QStringLiteral("{1} link"), QStringLiteral("{1} links")}},
    {QStringLiteral("vi"), {QStringLiteral("Email"), QStringLiteral("Video")}},
    {QStringLiteral("zh_HK"), {QStringLiteral("App")}},
};

// Whether an English text has words to translate once placeholders, product and brand names,
// format names and example addresses are set aside.
bool hasWordsToTranslate(QString text) {
    // The word boundaries keep a name from being cut out of a longer word, and matching is
    // case-sensitive. An address is removed up to the next blank. A new brand or format name that
    // stays the same in translations belongs in this list, or each locale repeating it would need
    // an entry in kKeptEnglish.
    static const QRegularExpression names(QStringLiteral(
        "\\{(\\d+|PLURAL)\\}|https://\\S+|\\b(Quorvelin|PDF|YouTube|TikTok|Google|Apple|HTTP|HTML|JSON|URL|PNG|JPG|MB|"
        "OpenRouter|OpenAI|Gemini|Mistral|Markdown|Chrome|Safari|Edge|Instagram)\\b"));
    // The text was taken by value, so this cuts only the local copy.
    text.remove(names);
    // Two ASCII letters in a row count as a word; a single letter left over does not. "{1} PDF"
    // shrinks to a blank and needs no translation, while "Tag: {1}" still holds "Tag" and does,
    // unless it is listed as kept.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
    return text.contains(letters);
}

// GoogleTest builds a new fixture for each test and sets the parameter before construction, so the
// member initialisers may already call name(). Both catalogues live as long as the test, which
// keeps the views taken from their templates usable.
class CatalogueTest : public ::testing::TestWithParam<const char*> {
protected:
    QString name() const { return QString::fromLatin1(GetParam()); }
    std::unique_ptr<AppLocalizations> english = catalogue(QStringLiteral("en"));
    std::unique_ptr<AppLocalizations> local = catalogue(name());
};

// Guards the rest of the suite: if the lookup answered "zh" for "zh_HK", the other tests would
// check the wrong table and could still pass.
TEST_P(CatalogueTest, IsTheCatalogueOfItsLocale) { EXPECT_EQ(local->localeName(), name()); }

TEST_P(CatalogueTest, EveryMessageHasATextWithTheEnglishPlaceholders) {
    for (MessageId id : allMessages()) {
        // The template is the raw text with its placeholders still in it, which is what has to be
        // compared here; a filled-in message would no longer show them.
        const QStringView text = local->messageTemplate(id);
        const QStringView reference = english->messageTemplate(id);
        // Adds the message key to every failure reported in this round of the loop, since the
        // checks below do not name it themselves.
        SCOPED_TRACE(keyOf(id).toStdString());
        EXPECT_FALSE(text.trimmed().isEmpty());
        // Placeholders may repeat or move in a translation, but the set stays that of English.
        EXPECT_EQ(distinct(placeholders(text)), distinct(placeholders(reference))) << text.toString().toStdString();
        EXPECT_EQ(text.count(u'\n'), reference.count(u'\n')) << "line breaks";
        EXPECT_EQ(text, text.trimmed()) << "stray blank at an end";
        // The template of a plural message holds only the "{PLURAL}" mark where the form goes, so
        // both forms need a look of their own: true asks for the form for one, false for the
        // other.
        if (AppLocalizations::isPluralMessage(id)) {
            EXPECT_FALSE(local->pluralFormOf(id, true).isEmpty());
            EXPECT_FALSE(local->pluralFormOf(id, false).isEmpty());
        }
    }
}

TEST_P(CatalogueTest, RepeatsNoEnglishTextThatHasWordsToTranslate) {
    // Compared with itself, the English table would repeat every text.
    if (name() == u"en") {
        GTEST_SKIP() << "English is the reference";
    }
    // A copy, so that the locale's own words can be added without touching the shared map. The "*"
    // entry must exist, as at() throws when the key is missing.
    QStringList kept = kKeptEnglish.at(QStringLiteral("*"));
    // A locale without an entry, such as "th" or "zh", is allowed the shared language names and
    // nothing more.
    if (const auto here = kKeptEnglish.find(name()); here != kKeptEnglish.end()) {
        kept += here->second;
    }
    for (MessageId id : allMessages()) {
        const QString reference = english->messageTemplate(id).toString();
        // A kept text excuses only a message that equals it in full, placeholders included: "Tag"
        // in the list does not cover "Tag: {1}", which is why both are listed. The failure is not
        // fatal, so one run reports every untranslated message of the locale.
        if (local->messageTemplate(id) == reference && hasWordsToTranslate(reference) && !kept.contains(reference)) {
            ADD_FAILURE() << keyOf(id).toStdString() << " still reads \"" << reference.toStdString() << "\"";
        }
    }
}

// The locale itself becomes the end of the test name. GoogleTest accepts only letters, digits and
// underscores there, so "zh_HK" works where "zh-HK" would not.
INSTANTIATE_TEST_SUITE_P(Locales, CatalogueTest, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param); });

// Keys that read exactly like another key, in every locale.
TEST(CatalogueSharedTextsTest, HoldInEveryLocale) {
    // Equality carries over between pairs: typeLabelText stands in two of them, which ties three
    // keys to one text. Changing one side of a pair in a single locale's table fails here.
    const std::pair<MessageId, MessageId> pairs[] = {
        {MessageId::typeLabelText, MessageId::typeLabelDocText},
        {MessageId::typeLabelText, MessageId::filterContentText},
        {MessageId::searchNoResults, MessageId::homeSearchEmptyState},
        {MessageId::categorySelectorLabel, MessageId::filterSectionCategory},
        {MessageId::syncPhaseCategories, MessageId::manageCategories},
        {MessageId::linkShareModeImageFile, MessageId::actionShareFile},
        {MessageId::teamSettingsDissolveCloseButton, MessageId::linksImportSummaryClose},
        {MessageId::editorUrlLabel, MessageId::linksImportSourceUrl},
        {MessageId::workspaceSwitcherCreateTeam, MessageId::createTeamButton},
    };
    for (const char* name : kLocales) {
        const auto l = catalogue(QString::fromLatin1(name));
        for (const auto& [a, b] : pairs) {
            EXPECT_EQ(l->message(a), l->message(b)) << name << ": " << AppLocalizations::messageKey(a);
        }
    }
}

// Separate messages that happen to share their English text stay separate keys.
TEST(CatalogueSharedTextsTest, EqualEnglishTextsStaySeparateMessages) {
    // The equal texts show that the wording is shared in English; the comparison of the ids fails
    // if the two keys were ever folded into one, which would stop a translation from telling the
    // two platforms apart.
    const auto en = catalogue(QStringLiteral("en"));
    EXPECT_EQ(en->homeShareFtueStep2Android(), QStringLiteral("Tap Share"));
    EXPECT_EQ(en->homeShareFtueStep2Apple(), QStringLiteral("Tap Share"));
    EXPECT_NE(MessageId::homeShareFtueStep2Android, MessageId::homeShareFtueStep2Apple);
    EXPECT_EQ(en->dialogCancel(), en->editorCancelButton());
}

TEST(CatalogueShapeTest, HasTheMessagesOfTheTables) {
    int withParams = 0;
    int plural = 0;
    for (MessageId id : allMessages()) {
        withParams += AppLocalizations::messageParams(id).empty() ? 0 : 1;
        plural += AppLocalizations::isPluralMessage(id) ? 1 : 0;
    }
    // These totals are fixed on purpose of the check: adding or removing a message, giving one its
    // first parameter or adding a second plural has to be matched by new numbers here.
    EXPECT_EQ(AppLocalizations::messageCount(), 656);
    EXPECT_EQ(withParams, 91);
    EXPECT_EQ(plural, 1);
    EXPECT_TRUE(AppLocalizations::isPluralMessage(MessageId::filterActiveCount));
    // Compares kinds, count and order at once, so swapping two parameters of different kinds shows
    // up as well.
    EXPECT_EQ(AppLocalizations::messageParams(MessageId::teamInviteEmailBody),
              (std::vector{MessageParamKind::Any, MessageParamKind::Text, MessageParamKind::Text, MessageParamKind::Text}));
}

TEST(CatalogueShapeTest, PlainMessagesReferToTheTablesWithoutCopying) {
    const auto de = catalogue(QStringLiteral("de"));
    // Both strings stay alive in named variables. Were they temporaries, a copy made by the second
    // call could land at the address the first had just freed, and the comparison would prove
    // nothing.
    const QString first = de->homeSearchHint();
    const QString second = de->homeSearchHint();
    // Compares addresses, not characters: a copy would read the same but sit elsewhere. The next
    // check ties that address to the text of the table itself.
    EXPECT_EQ(first.constData(), second.constData());
    EXPECT_EQ(first.constData(), de->messageTemplate(MessageId::homeSearchHint).data());
}

// Words only Simplified Chinese writes this way; the Hong Kong texts use the Traditional forms.
TEST(HongKongCatalogueTest, UsesTraditionalCharacters) {
    // The literals join into one string that is searched character by character. A character that
    // Traditional texts also use must stay out of it, or correct Hong Kong texts would fail.
    const QString simplified = QStringLiteral(
        "这个们设链标签类别过滤筛选载删输择账号户应启动态开关闭时间隐图视频级组队员请扫码复发错误网络连续读离线册录务协议"
        "条页将历处显库为该与无对话还档报获验证么项数据备钮键义语种导从进认帐专业团体访问权转笔记览浏资讯确试执于样会经达"
        "计长实现检测");
    // Reading through the zh_HK catalogue also covers the texts it takes over from the Simplified
    // table, so a message that needs its own Hong Kong wording but has none is found here.
    const auto hk = catalogue(QStringLiteral("zh_HK"));
    for (MessageId id : allMessages()) {
        const QStringView text = hk->messageTemplate(id);
        for (QChar c : text) {
            EXPECT_FALSE(simplified.contains(c))
                << AppLocalizations::messageKey(id) << " has the Simplified " << QString(c).toStdString();
        }
        // The loop above sees just the template, where the plural is a mark; the forms are stored
        // apart and have to be walked separately.
        if (AppLocalizations::isPluralMessage(id)) {
            for (bool one : {true, false}) {
                for (QChar c : hk->pluralFormOf(id, one)) {
                    EXPECT_FALSE(simplified.contains(c)) << "plural form has the Simplified " << QString(c).toStdString();
                }
            }
        }
    }
}

// Translations that put the parameters in another order than English.
TEST(CataloguePlaceholderOrderTest, ChineseLeadsWithTheTotalAndTheEdition) {
    // "first" is the placeholder expected further left in the text, not the one with the lower
    // number. The char16_t strings can be viewed as QStringView without a conversion.
    struct Order {
        const char* locale;
        MessageId id;
        const char16_t* first;
        const char16_t* second;
    };
    const Order orders[] = {
        {"zh", MessageId::accountLinkProgressStep, u"{2}", u"{1}"},
        {"zh_HK", MessageId::accountLinkProgressStep, u"{2}", u"{1}"},
        {"zh", MessageId::teamSettingsDissolveProgressDetail, u"{2}", u"{1}"},
        {"zh", MessageId::teamInviteEmailSubject, u"{2}", u"{1}"},
        {"zh_HK", MessageId::teamInviteEmailSubject, u"{2}", u"{1}"},
        {"zh", MessageId::teamInviteShareMessage, u"{2}", u"{1}"},
        {"zh_HK", MessageId::teamInviteShareMessage, u"{2}", u"{1}"},
        {"zh", MessageId::teamInviteEmailBody, u"{2}", u"{1}"},
        {"zh_HK", MessageId::teamInviteEmailBody, u"{2}", u"{1}"},
    };
    for (const Order& o : orders) {
        const auto l = catalogue(QString::fromLatin1(o.locale));
        const QStringView text = l->messageTemplate(o.id);
        // Compares the first occurrences: "{2}: {1}" gives 0 and 5 and passes, the English order
        // gives 5 and 0 and fails. An absent placeholder has index -1, so that both are there is
        // left to the placeholder test above.
        EXPECT_LT(text.indexOf(QStringView(o.first)), text.indexOf(QStringView(o.second)))
            << o.locale << " " << AppLocalizations::messageKey(o.id);
    }
}

// Texts other views depend on in every locale.
TEST(CatalogueFixedTextsTest, LanguageNamesReadInTheirOwnLanguageEverywhere) {
    // The same literal is expected whatever the locale, so a translated language name such as
    // "Allemand" fails. The "*" entry of kKeptEnglish is the other half of this rule, allowing
    // these names to stay equal to English.
    for (const char* name : kLocales) {
        const auto l = catalogue(QString::fromLatin1(name));
        EXPECT_EQ(l->languageGerman(), QStringLiteral("Deutsch")) << name;
        EXPECT_EQ(l->languageFrench(), QStringLiteral("Français")) << name;
        EXPECT_EQ(l->languageSpanish(), QStringLiteral("Español")) << name;
        EXPECT_EQ(l->languageItalian(), QStringLiteral("Italiano")) << name;
        EXPECT_EQ(l->typeLabelPdf(), QStringLiteral("PDF")) << name;
        EXPECT_EQ(l->typeLabelYoutube(), QStringLiteral("YouTube")) << name;
        // Only the product name is required; a locale may put other words around it.
        EXPECT_TRUE(l->appTitle().contains(QStringLiteral("Quorvelin"))) << name;
    }
}

} // namespace
} // namespace qn
