#pragma once

// Link list pages as the sync passes read them: every record in its wire form (the record's
// MobileLinkRecord form written back as JSON, "ai_tags" joined by ","). A first sync reads tens of
// thousands of links, so the answer text is read once, straight into those maps, instead of being
// parsed into a JSON tree, read into records and written back as JSON again.

#include "backend/network/mobile_link_models.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

namespace qn {

// The wire map of one server link: MobileLinkRecord::toJson with "ai_tags" the tag names joined by
// "," (null when there are none).
Json mobileLinkWireMap(const MobileLinkRecord& record);

struct MobileLinkWirePage {
    std::vector<Json> records;
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;
    std::vector<Json> linkLocaleText;
    QStringList clearedLinkLocaleText;
    std::optional<QDateTime> serverTime;

    // The page MobileLinksPage::fromJson reads from the body, each kept record as its wire map.
    static MobileLinkWirePage fromJson(const Json& body);
};

// The records of a links answer and the rest of its body, read in one go from the text.
struct MobileLinkWireText {
    // The body without "data": paging meta, server time, translated texts.
    Json rest;
    // The wire maps of "data", records without id or owner left out.
    std::vector<Json> records;
};

// Reads the answer text the quick way when it has the usual shape: an object whose "data" (at
// most once) is a list of objects, every record of which MobileLinkRecord reads without failing.
// None for anything else; the caller then decodes the body as a whole and reads it with
// MobileLinkWirePage::fromJson, which gives the same maps for the same text (and the same errors).
std::optional<MobileLinkWireText> readMobileLinkWireText(const char* begin, const char* end);

// Decodes the answers of one links request: the quick read when it applies, the general decode
// otherwise. The client keeps decode()'s value as the answer's body (logs read its paging meta);
// page() then gives the page from that body.
class MobileLinkWirePageDecoder {
public:
    Json decode(const QByteArray& raw);
    MobileLinkWirePage page(const Json& body);

private:
    std::optional<std::vector<Json>> m_records;
};

} // namespace qn
