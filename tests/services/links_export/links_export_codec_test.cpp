/*
 * Exercises the export of links from end to end: the builder turns entities into a document, the
 * codec turns the document into JSON and back, and the file layer stores and reads it under a size
 * limit. The small builders at the top supply fixed input, so expected texts and times can be
 * written out literally. Decoding is tested with tables: one alters a valid document a step at a
 * time, the other feeds broken text and expects a kind and a line. Failures are told apart by
 * exception type, since wrong shape, wrong field type, malformed text and storage trouble each
 * have their own.
 */
#include "services/links_export/links_export_builder.h"
#include "services/links_export/links_export_codec.h"
#include "services/links_export/links_export_file_io.h"

#include "core/errors/app_exception.h"
#include "backend/network/mobile_api_json.h"
#include "support/await.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qn {
namespace {

// Builds a time in UTC, so expected texts do not depend on the time zone of the machine running
// the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// The blanks around the title and the 250 milliseconds in createdAt are deliberate: the encoding
// test expects both to survive. Passing nullopt as url gives an entity with no address at all.
LinkEntity entity(QString id, std::optional<QString> url, bool isPrivate = false) {
    LinkEntity link;
    link.id = std::move(id);
    link.url = std::move(url);
    link.title = QStringLiteral(" Title ");
    link.isPrivate = isPrivate;
    link.isFavorite = true;
    link.createdAt = utc(2024, 5, 1, 9, 30, 0, 250);
    link.updatedAt = utc(2024, 5, 2, 10, 0, 0);
    return link;
}

// appType is not set here, so the document takes the default, which the encoding test expects to
// be written as "mobile".
LinksExportBuildInput input(QList<LinkEntity> links, bool includePrivate = true) {
    LinksExportBuildInput in;
    in.appVersion = QStringLiteral("1.2.3");
    in.exportedAt = utc(2024, 5, 1, 9, 30, 5);
    in.includePrivate = includePrivate;
    in.links = std::move(links);
    in.userId = QStringLiteral("user-1");
    in.userName = QStringLiteral("Ann");
    in.workspaces = {{QStringLiteral("ws-1"), QStringLiteral("Personal")}};
    return in;
}

TEST(LinksExportCodecEncode, WritesKeysInOrderWithoutBlanks) {
    // The blanks around this address are gone in the expected text, while those around the title
    // stay.
    LinkEntity link = entity(QStringLiteral("a"), QStringLiteral("  https://e.com/x  "));
    link.contentHash = QStringLiteral("h1");
    link.workspaceId = QStringLiteral("ws-1");
    LinkEntity bare = entity(QStringLiteral("b"), QStringLiteral("https://e.com/y"));
    // An empty hash and workspace id must leave their keys out altogether, rather than write "" or
    // null, as the second link in the expected text shows.
    bare.contentHash = QString();
    bare.workspaceId = QString();
    const auto document = LinksExportBuilder::build(input({link, bare}));
    // The comparison is on the whole text, so it fixes key order and spacing as well as values.
    // Times carry three millisecond digits even when these are zero: 09:30:05 becomes
    // "09:30:05.000Z".
    EXPECT_EQ(LinksExportCodec::encodeJsonString(document),
              QStringLiteral(
                  R"({"schema_version":"1.0","exported_at":"2024-05-01T09:30:05.000Z","username":"Ann",)"
                  R"("user_id":"user-1","app_type":"mobile","app_version":"1.2.3",)"
                  R"("workspaces":[{"id":"ws-1","name":"Personal"}],"links":[)"
                  R"({"url":"https://e.com/x","title":" Title ","is_private":false,"is_favorite":true,)"
                  R"("created_at":"2024-05-01T09:30:00.250Z","updated_at":"2024-05-02T10:00:00.000Z",)"
                  R"("content_hash":"h1","workspace_id":"ws-1"},)"
                  R"({"url":"https://e.com/y","title":" Title ","is_private":false,"is_favorite":true,)"
                  R"("created_at":"2024-05-01T09:30:00.250Z","updated_at":"2024-05-02T10:00:00.000Z"}]})"));
}

TEST(LinksExportBuilderTest, LeavesOutPrivateUnlessAskedAndBlankAddresses) {
    const QList<LinkEntity> links{entity(QStringLiteral("p"), QStringLiteral("https://e.com/p"), true),
                                  entity(QStringLiteral("blank"), QStringLiteral("   ")),
                                  entity(QStringLiteral("none"), std::nullopt)};
    // With private links left out, "p" falls to the flag and the other two to their blank or
    // absent address, so nothing remains.
    EXPECT_TRUE(LinksExportBuilder::build(input(links, false)).links.isEmpty());
    // Asking for private links brings back "p" alone; the flag does not rescue links without an
    // address.
    EXPECT_EQ(LinksExportBuilder::build(input(links, true)).links.size(), 1);
    // An export without links must still write an empty array, because decoding refuses a document
    // whose "links" key is missing.
    EXPECT_EQ(LinksExportCodec::encode(LinksExportBuilder::build(input(links, false)))["links"], Json::array());
}

TEST(LinksExportCodecRoundTrip, DecodesWhatItEncodes) {
    auto in = input({entity(QStringLiteral("a"), QStringLiteral("https://e.com/a"))});
    // An absent user id has to come back as absent, and the app type is moved off its default so
    // that a decoder ignoring the field would be noticed.
    in.userId.reset();
    in.appType = LinksExportAppType::extension;
    const auto document = LinksExportBuilder::build(in);
    EXPECT_EQ(LinksExportCodec::decodeJsonString(LinksExportCodec::encodeJsonString(document)), document);
}

// The starting point of the decoding tests, which each case spoils or varies. The link's
// updated_at is 11:30 at +02:00, the same instant as 09:30 UTC, and username is an explicit null,
// which is allowed.
Json validDocument() {
    return Json::parse(R"({"schema_version":"1.0","exported_at":"2024-05-01T09:30:00.000Z","username":null,
        "user_id":"u","app_type":"web","app_version":"2","workspaces":[{"id":"w","name":"n"}],
        "links":[{"url":"https://e.com","title":"t","is_private":true,"is_favorite":false,
                  "created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T11:30:00+02:00"}]})");
}

// Names the way a decode is expected to end: success, a codec exception, a JSON type error or an
// argument error.
enum class Failure { none, codec, type, argument };

struct DecodeCase {
    const char* name;
    std::function<void(Json&)> change;
    Failure failure;
    // Compared only when a codec exception is thrown; the other outcomes leave it empty.
    const char* message = "";
};

class LinksExportDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LinksExportDecodeTest, Decodes) {
    Json document = validDocument();
    GetParam().change(document);
    try {
        const auto decoded = LinksExportCodec::decode(document);
        // Reached only when decoding succeeds, so a case that should have failed is reported here.
        // In the same way, each handler below checks that its own kind of failure was the expected
        // one.
        EXPECT_EQ(GetParam().failure, Failure::none);
    } catch (const LinksExportCodecException& e) {
        EXPECT_EQ(GetParam().failure, Failure::codec);
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message));
        EXPECT_EQ(e.toString(), QStringLiteral("LinksExportCodecException: ") + e.message());
    } catch (const JsonTypeError&) {
        EXPECT_EQ(GetParam().failure, Failure::type);
    } catch (const ArgumentError& e) {
        EXPECT_EQ(GetParam().failure, Failure::argument);
        // The argument error must name the JSON key, not just say that some value was unknown.
        EXPECT_EQ(e.name(), QStringLiteral("app_type"));
    }
}

// A required field that is missing, empty or of the wrong type gives the same "Missing ..."
// message, while optional texts such as username or content_hash raise a type error when they hold
// another type. A minor schema version such as 1.7 is accepted, a new major one is not. Link times
// must be date texts with a four-digit year: epoch values are refused both as numbers and as text.
// One bad link after a good one fails the whole document.
INSTANTIATE_TEST_SUITE_P(
    Documents, LinksExportDecodeTest,
    ::testing::Values(
        DecodeCase{"Valid", [](Json&) {}, Failure::none},
        DecodeCase{"SchemaMinorVersion", [](Json& d) { d["schema_version"] = "1.7"; }, Failure::none},
        DecodeCase{"SchemaMajorVersion", [](Json& d) { d["schema_version"] = "2.0"; }, Failure::codec,
                   "Unsupported schema_version: 2.0"},
        DecodeCase{"SchemaMissing", [](Json& d) { d.erase("schema_version"); }, Failure::codec, "Missing schema_version"},
        DecodeCase{"SchemaEmpty", [](Json& d) { d["schema_version"] = ""; }, Failure::codec, "Missing schema_version"},
        DecodeCase{"SchemaNumber", [](Json& d) { d["schema_version"] = 1.0; }, Failure::codec, "Missing schema_version"},
        DecodeCase{"AppTypeMissing", [](Json& d) { d.erase("app_type"); }, Failure::codec, "Missing app_type"},
        DecodeCase{"AppTypeUnknown", [](Json& d) { d["app_type"] = "desktop"; }, Failure::argument},
        DecodeCase{"AppVersionEmpty", [](Json& d) { d["app_version"] = ""; }, Failure::codec, "Missing app_version"},
        DecodeCase{"ExportedAtMissing", [](Json& d) { d.erase("exported_at"); }, Failure::codec, "Missing exported_at"},
        DecodeCase{"ExportedAtInvalid", [](Json& d) { d["exported_at"] = "yesterday"; }, Failure::codec,
                   "Invalid exported_at"},
        DecodeCase{"WorkspacesNotArray", [](Json& d) { d["workspaces"] = Json::object(); }, Failure::codec,
                   "Missing workspaces"},
        DecodeCase{"LinksMissing", [](Json& d) { d.erase("links"); }, Failure::codec, "Missing links"},
        DecodeCase{"UsernameNumber", [](Json& d) { d["username"] = 5; }, Failure::type},
        DecodeCase{"UserIdBool", [](Json& d) { d["user_id"] = true; }, Failure::type},
        DecodeCase{"LinkUrlEmpty", [](Json& d) { d["links"][0]["url"] = ""; }, Failure::codec, "Link missing url"},
        DecodeCase{"LinkTitleMissing", [](Json& d) { d["links"][0].erase("title"); }, Failure::codec,
                   "Link missing title"},
        DecodeCase{"LinkCreatedNumber", [](Json& d) { d["links"][0]["created_at"] = 1714555800000; }, Failure::codec,
                   "Link missing created_at/updated_at"},
        DecodeCase{"LinkUpdatedMissing", [](Json& d) { d["links"][0].erase("updated_at"); }, Failure::codec,
                   "Link missing created_at/updated_at"},
        DecodeCase{"LinkCreatedEpochSeconds", [](Json& d) { d["links"][0]["created_at"] = 1714555800; },
                   Failure::codec, "Link missing created_at/updated_at"},
        DecodeCase{"LinkCreatedEpochSecondsText", [](Json& d) { d["links"][0]["created_at"] = "1714555800"; },
                   Failure::codec, "Link missing created_at/updated_at"},
        DecodeCase{"LinkUpdatedFiveDigitYear", [](Json& d) { d["links"][0]["updated_at"] = "17145-05-01T09:30:00Z"; },
                   Failure::codec, "Link missing created_at/updated_at"},
        DecodeCase{"LinkHashNumber", [](Json& d) { d["links"][0]["content_hash"] = 1; }, Failure::type},
        DecodeCase{"LinkWorkspaceObject", [](Json& d) { d["links"][0]["workspace_id"] = Json::object(); },
                   Failure::type},
        DecodeCase{"NonObjectEntriesSkipped",
                   [](Json& d) {
                       // Entries that are not objects are passed over in both lists, unlike an
                       // object with a missing field, which fails the decode.
                       d["links"].push_back(3);
                       d["workspaces"].push_back("x");
                   },
                   Failure::none},
        DecodeCase{"FirstBadLinkFailsAll",
                   [](Json& d) { d["links"].push_back(Json{{"url", "https://b.com"}}); }, Failure::codec,
                   "Link missing title"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinksExportDecodeFields, ReadsLooseFieldsAsWritten) {
    Json document = validDocument();
    document["schema_version"] = "1.7";
    // Only a JSON true counts as set: the text "true" reads as false and raises no error, while
    // the real boolean on the next line reads as true.
    document["links"][0]["is_private"] = "true";
    document["links"][0]["is_favorite"] = true;
    // Of the three entries only the middle one survives: the first has no id and the last an empty
    // one. The number 12 becomes the text "12", and the null name becomes an empty string.
    document["workspaces"] = Json::parse(R"([{"name":"no id"},{"id":12,"name":null},{"id":"","name":"x"}])");
    const auto decoded = LinksExportCodec::decode(document);
    EXPECT_EQ(decoded.schemaVersion, QStringLiteral("1.7"));
    EXPECT_EQ(decoded.appType, LinksExportAppType::web);
    EXPECT_FALSE(decoded.username.has_value());
    ASSERT_EQ(decoded.workspaces.size(), 1);
    EXPECT_EQ(decoded.workspaces[0], (LinksExportWorkspaceRef{QStringLiteral("12"), QString()}));
    ASSERT_EQ(decoded.links.size(), 1);
    EXPECT_FALSE(decoded.links[0].isPrivate);
    EXPECT_TRUE(decoded.links[0].isFavorite);
    EXPECT_EQ(decoded.links[0].updatedAt, utc(2024, 5, 1, 9, 30, 0));
    // QDateTime compares instants, so the equality above would also hold for a time kept at
    // +02:00. This line makes sure the value was really converted to UTC.
    EXPECT_EQ(decoded.links[0].updatedAt.timeSpec(), Qt::UTC);
}

TEST(LinksExportDecodeText, RootAndSyntax) {
    EXPECT_THROW(LinksExportCodec::decodeJsonString(QStringLiteral("{")), JsonFormatError);
    // A number too large for a double is a format error too, not an unexpected one.
    EXPECT_THROW(LinksExportCodec::decodeJsonString(QStringLiteral(R"({"links":[5e555]})")), JsonFormatError);
    try {
        // "[1]" is valid JSON, so it passes the parser and is refused for its shape, with a codec
        // exception instead of a format error.
        LinksExportCodec::decodeJsonString(QStringLiteral("[1]"));
        FAIL();
    } catch (const LinksExportCodecException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Export root must be a JSON object"));
    }
}

// A text the reader cannot take is named in plain words with the line of the fault (the reader's
// own message spoke of its internals: "[json.exception.parse_error.101] … last read: '"ti'"). The
// error carries the kind and the line apart, for the screens to word them in the user's language.
struct BrokenExportCase {
    const char* name;
    const char* text;
    MalformedExportKind kind;
    // Counted from 1; 0 means that no line applies, as for an empty text, whose message names
    // none.
    int line;
    const char* message;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name in its
// output instead of the raw bytes of the struct.
void PrintTo(const BrokenExportCase& c, std::ostream* os) { *os << c.name; }

class LinksExportBrokenText : public ::testing::TestWithParam<BrokenExportCase> {};

TEST_P(LinksExportBrokenText, SaysWhatIsWrongAndWhere) {
    const BrokenExportCase& c = GetParam();
    try {
        // The array is built up to the terminating zero, so a case text cannot contain a zero
        // byte.
        LinksExportCodec::decodeJsonBytes(QByteArray(c.text));
        FAIL() << "the text was read";
    } catch (const MalformedExportError& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.line(), c.line);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
}

// The line is one more than the number of line breaks before the fault: "cutInsideAnEntry" has
// four breaks and gives 5, and in "cutBetweenEntries" the final break already counts, giving 3. A
// cut is "inside an entry" only within an object of the top-level "links" list, however deeply
// nested the value there. Cuts in the header, between entries, after the list, or in a "links"
// list under another key are "ends early". Blanks alone count as empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, LinksExportBrokenText,
    ::testing::Values(
        BrokenExportCase{"empty", "", MalformedExportKind::empty, 0, "The file is not a valid export: it is empty"},
        BrokenExportCase{"onlyBlanks", " \n\t ", MalformedExportKind::empty, 0,
                         "The file is not a valid export: it is empty"},
        BrokenExportCase{"cutInsideAnEntry",
                         "{\"schema_version\":\"1.0\",\n\"workspaces\":[],\n\"links\":[\n{\"url\":\"https://a.example\"},\n{\"ti",
                         MalformedExportKind::endsInsideEntry, 5,
                         "The file is not a valid export: it ends inside an entry (line 5)"},
        BrokenExportCase{"cutInsideAnEntrysValue", "{\"links\":[{\"url\":\"https://a.example\",\"tags\":[\"x\",",
                         MalformedExportKind::endsInsideEntry, 1,
                         "The file is not a valid export: it ends inside an entry (line 1)"},
        BrokenExportCase{"cutBetweenEntries", "{\"links\":[\n{\"url\":\"https://a.example\"},\n",
                         MalformedExportKind::endsEarly, 3, "The file is not a valid export: it ends early (line 3)"},
        BrokenExportCase{"cutInTheHeader", "{\"schema_version\":\"1.", MalformedExportKind::endsEarly, 1,
                         "The file is not a valid export: it ends early (line 1)"},
        BrokenExportCase{"cutAfterTheEntries", "{\"links\":[{\"url\":\"https://a.example\"}],\n\"app",
                         MalformedExportKind::endsEarly, 2, "The file is not a valid export: it ends early (line 2)"},
        BrokenExportCase{"cutInANestedList", "{\"meta\":{\"links\":[{\"url\":", MalformedExportKind::endsEarly, 1,
                         "The file is not a valid export: it ends early (line 1)"},
        BrokenExportCase{"notJson", "\x89PNG\r\n\x1a\n", MalformedExportKind::notJson, 1,
                         "The file is not a valid export: it is not valid JSON (line 1)"},
        BrokenExportCase{"aBrokenValue", "{\"links\":[],\n\"app_type\": mobile}", MalformedExportKind::notJson, 2,
                         "The file is not a valid export: it is not valid JSON (line 2)"},
        BrokenExportCase{"textAfterTheEnd", "{}\n\n{}", MalformedExportKind::notJson, 3,
                         "The file is not a valid export: it is not valid JSON (line 3)"},
        BrokenExportCase{"numberTooLarge", "{\"links\":[5e555]}", MalformedExportKind::numberTooLarge, 1,
                         "The file is not a valid export: it holds a number too large to read (line 1)"},
        BrokenExportCase{"numberTooLargeFurtherDown", "{\"links\":[\n1,\n2e400,\n3]}",
                         MalformedExportKind::numberTooLarge, 3,
                         "The file is not a valid export: it holds a number too large to read (line 3)"}),
    [](const auto& info) { return std::string(info.param.name); });

// An export cut off after 5,000 bytes, as a failed copy leaves it.
TEST(LinksExportDecodeText, AnExportCutOffInsideAnEntryNamesTheLine) {
    QList<LinkEntity> links;
    for (int i = 0; i < 60; ++i) {
        links << entity(QStringLiteral("id-%1").arg(i), QStringLiteral("https://site.example/page/%1").arg(i));
    }
    QByteArray text = LinksExportCodec::encodeJsonBytes(LinksExportBuilder::build(input(links)));
    // The encoder writes everything on one line, which would make the expected line always 1.
    // Breaking between the entries gives each link a line of its own; the single workspace offers
    // no other place to match.
    text.replace("},{", "},\n{");
    // Without this, left() could return the whole text and nothing would be cut.
    ASSERT_GT(text.size(), 5000);
    const QByteArray cut = text.left(5000);
    try {
        LinksExportCodec::decodeJsonBytes(cut);
        FAIL() << "the cut text was read";
    } catch (const MalformedExportError& e) {
        // Holds only while byte 5000 falls within an entry and not between two, so changing the
        // fixture texts or their number of digits can move the cut and change the expected kind.
        EXPECT_EQ(e.kind(), MalformedExportKind::endsInsideEntry);
        // Counted from the cut text itself, so the expected line follows the fixture if entry
        // lengths change.
        EXPECT_EQ(e.line(), cut.count('\n') + 1);
        EXPECT_EQ(e.message(), QStringLiteral("The file is not a valid export: it ends inside an entry (line %1)")
                                   .arg(cut.count('\n') + 1));
    }
}

TEST(LinksExportDecodeText, SizeLimitIsCheckedBeforeParsing) {
    // One byte over the limit, and also malformed JSON. Getting the size message, not one about
    // syntax, shows that the length is looked at first.
    const QByteArray tooLarge(kLinksExportMaxBytes + 1, '{');
    try {
        LinksExportCodec::decodeJsonBytes(tooLarge);
        FAIL();
    } catch (const LinksExportCodecException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Import payload exceeds size limit (10485760 bytes)"));
    }
}

TEST(LinksExportFileName, IsTheUtcTimeStamp) {
    // The same instant shown at one hour ahead, 10:30:05. The name must still say 093005, so the
    // time has to be converted to UTC before it is formatted.
    const QDateTime local = utc(2024, 5, 1, 9, 30, 5).toOffsetFromUtc(3600);
    EXPECT_EQ(LinksExportFileIo::standardFileName(local), QStringLiteral("quorvelin-links-export-20240501T093005Z.json"));
}

class LinksExportFileIoTest : public test::TempDirTest {};

TEST_F(LinksExportFileIoTest, WritesAndReadsBack) {
    const auto document = LinksExportBuilder::build(input({entity(QStringLiteral("a"), QStringLiteral("https://e.com"))}));
    const QString path = tempFile(QStringLiteral("out.json"));
    LinksExportFileIo io;
    // The write is awaited before the read starts, so the file is complete when it is read back.
    test::awaitTask(io.writeFile(path, document));
    EXPECT_EQ(test::awaitTask(io.readFile(path)), document);
}

TEST_F(LinksExportFileIoTest, TooLargeDocumentLeavesTheFileUntouched) {
    const QString path = tempFile(QStringLiteral("out.json"));
    {
        // The inner scope destroys the QFile, which flushes and closes it before the export is
        // written to the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("before");
    }
    const auto document = LinksExportBuilder::build(input({entity(QStringLiteral("a"), QStringLiteral("https://e.com"))}));
    // A limit of 100 bytes, which this document exceeds once encoded, makes the write fail without
    // needing a large fixture.
    const LinksExportFileIo small(100);
    EXPECT_THROW(test::awaitTask(small.writeFile(path, document)), LinksExportCodecException);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old content must survive in full, so the size has to be checked before the target is
    // truncated or replaced.
    EXPECT_EQ(file.readAll(), QByteArray("before"));
}

TEST_F(LinksExportFileIoTest, ReadRefusesAFileOverTheLimitAndAMissingFile) {
    const QString path = tempFile(QStringLiteral("big.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte more than the limit of 100 given to the reader below; the scope closes the file
        // so that its full size is on disk.
        file.write(QByteArray(101, ' '));
    }
    EXPECT_THROW(test::awaitTask(LinksExportFileIo(100).readFile(path)), LinksExportCodecException);
    // A missing file is a storage failure, kept apart from the codec exception that an oversized
    // one raises, so callers can tell the two cases apart.
    EXPECT_THROW(test::awaitTask(LinksExportFileIo().readFile(tempFile(QStringLiteral("none.json")))),
                 StorageException);
}

} // namespace
} // namespace qn
