/*
 * Turns the text of a links answer into wire maps in one pass over the parser's events, falling
 * back on MobileLinkRecord for unusual input. The decoder first tries readMobileLinkWireText:
 * LinkPageReader gathers a record's fields in RecordFields, whose wireMap() makes the map when the
 * record closes, and puts other body keys into rest. A field of unusual shape sends just its
 * record through MobileLinkRecord; a structural surprise or a failing record abandons the whole
 * quick read. Both routes must give equal maps, so kFields and quickWireValue have to change
 * together with MobileLinkRecord. Records wait in the decoder between decode() and page().
 */
#include "backend/network/mobile_link_wire_page.h"

#include "backend/network/http_client.h"
#include "backend/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace qn {

// Starts from the record's own JSON and replaces only "ai_tags": the tags a and b become "a,b",
// and no tags become null rather than an empty text.
Json mobileLinkWireMap(const MobileLinkRecord& record) {
    Json map = record.toJson();
    map["ai_tags"] = record.aiTags.isEmpty() ? Json(nullptr) : toJson(record.aiTags.join(QLatin1Char(',')));
    return map;
}

MobileLinkWirePage MobileLinkWirePage::fromJson(const Json& body) {
    MobileLinksPage read = MobileLinksPage::fromJson(body);
    MobileLinkWirePage page;
    page.records.reserve(read.data.size());
    for (const MobileLinkRecord& record : read.data) {
        page.records.push_back(mobileLinkWireMap(record));
    }
    page.hasMore = read.hasMore;
    page.nextCursor = std::move(read.nextCursor);
    page.linkLocaleText = std::move(read.linkLocaleText);
    page.clearedLinkLocaleText = std::move(read.clearedLinkLocaleText);
    page.serverTime = read.serverTime;
    return page;
}

namespace {

// How MobileLinkRecord reads a field and writes it back.
enum class Kind { Text, OptionalText, Flag, Integer, OptionalInteger, Time, OptionalTime, Tags };

// One row of kFields. Texts carry their own fallback; for the other kinds quickWireValue picks the
// default from the kind alone.
struct WireField {
    const char* name;
    Kind kind;
    const char* fallback; // Text only
};

// In the order the wire map lists them; "workspace_id" comes last and only when it has a value.
constexpr std::array<WireField, 31> kFields{{
    {"id", Kind::Text, ""},
    {"user_id", Kind::Text, ""},
    {"url", Kind::Text, ""},
    {"title", Kind::OptionalText, nullptr},
    {"description", Kind::OptionalText, nullptr},
    {"content_summary", Kind::OptionalText, nullptr},
    {"category_id", Kind::OptionalText, nullptr},
    {"source_type", Kind::Text, "manual"},
    {"ai_tags", Kind::Tags, nullptr},
    {"is_favorite", Kind::Flag, nullptr},
    {"is_private", Kind::Flag, nullptr},
    {"ai_processing_state", Kind::Text, "none"},
    {"ai_processed_at", Kind::OptionalTime, nullptr},
    {"created_at", Kind::Time, nullptr},
    {"updated_at", Kind::Time, nullptr},
    {"is_deleted", Kind::Flag, nullptr},
    {"deleted_at", Kind::OptionalTime, nullptr},
    {"version", Kind::Integer, nullptr},
    {"content_hash", Kind::OptionalText, nullptr},
    {"remote_media_path", Kind::OptionalText, nullptr},
    {"raw_information", Kind::OptionalText, nullptr},
    {"ai_model_used", Kind::OptionalText, nullptr},
    {"last_health_check_at", Kind::OptionalTime, nullptr},
    {"http_status_code", Kind::OptionalInteger, nullptr},
    {"content_format", Kind::OptionalText, nullptr},
    {"content_access", Kind::OptionalText, nullptr},
    {"created_by_device_id", Kind::OptionalText, nullptr},
    {"content_language", Kind::OptionalText, nullptr},
    {"body_hash", Kind::OptionalText, nullptr},
    {"content_edited", Kind::Flag, nullptr},
    {"workspace_id", Kind::OptionalText, nullptr},
}};
// Positions in kFields that wireMap() uses directly: inserting or moving rows means adjusting
// these. "workspace_id" at 30 is the last of 31.
constexpr int kIdField = 0;
constexpr int kUserIdField = 1;
constexpr int kWorkspaceField = 30;
constexpr std::int64_t kVersionFallback = 1;

// Position of a wire key in kFields, or -1 for a key the record does not read. The map is built at
// the first call; its views point at the table's string literals, which last as long as the
// program.
int fieldIndex(std::string_view key) {
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> map;
        for (int i = 0; i < static_cast<int>(kFields.size()); ++i) {
            map.emplace(kFields[static_cast<std::size_t>(i)].name, i);
        }
        return map;
    }();
    const auto it = index.find(key);
    return it == index.end() ? -1 : it->second;
}

// Reads count decimal digits starting at at, so "05" gives 5; any other character gives -1. The
// caller must make sure the range lies within s.
int digits(const std::string& s, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// A valid UTC time already written the way the wire writes times (2024-05-01T10:20:30.000Z, years
// 1 to 9999): reading it and writing it again gives the same text.
bool isWireTimeText(const std::string& s) {
    // The length test comes first, so the fixed indexes here and in the digits() calls stay inside
    // the text.
    if (s.size() != 24 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != '.' || s[23] != 'Z') {
        return false;
    }
    const int year = digits(s, 0, 4);
    const int month = digits(s, 5, 2);
    const int day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2);
    const int minute = digits(s, 14, 2);
    const int second = digits(s, 17, 2);
    // The lower bounds also catch the -1 from digits(). The month is checked before it indexes
    // kDays, and a second of 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || digits(s, 20, 3) < 0) {
        return false;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 count as leap years, 1900 does not; for 2024-02-29 the limit becomes 28 + 1.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Tag names that need no trimming and leave no empty piece: they join back to the same text.
bool isPlainTagText(const std::string& s) {
    if (s.empty() || s.front() == ',' || s.back() == ',') {
        return false;
    }
    char previous = 0;
    for (const char c : s) {
        // Blanks, control characters and non-ASCII bytes fail whether char is signed or not: a
        // byte from 0x80 up is either negative or above 0x7e. "a,b" passes; "a, b" and "a,,b" take
        // the general route.
        if (c < 0x21 || c > 0x7e || (c == ',' && previous == ',')) {
            return false;
        }
        previous = c;
    }
    return true;
}

const Json& epochTimeJson() {
    static const Json epoch = mobile_json::timeJson(jsonEpoch());
    return epoch;
}

// Whether a field's value (null when absent or null) has its usual shape, in which the wire value
// is the value itself or the reader's default; with `out`, that wire value is moved there.
bool quickWireValue(const WireField& field, Json* value, Json* out) {
    const bool absent = value == nullptr;
    auto give = [out](Json v) {
        if (out != nullptr) {
            *out = std::move(v);
        }
        return true;
    };
    // Empties the field's slot when out is set, so a value can be taken only once; a mere check
    // leaves it in place.
    auto take = [out, value]() {
        if (out != nullptr) {
            *out = std::move(*value);
        }
        return true;
    };
    switch (field.kind) {
    case Kind::Text:
        if (absent) {
            return give(Json(field.fallback));
        }
        return value->is_string() && take();
    case Kind::OptionalText:
        if (absent) {
            return give(Json(nullptr));
        }
        return value->is_string() && take();
    case Kind::Flag:
        if (absent) {
            return give(Json(false));
        }
        return value->is_boolean() && take();
    case Kind::Integer:
    case Kind::OptionalInteger:
        if (absent) {
            return give(field.kind == Kind::Integer ? Json(kVersionFallback) : Json(nullptr));
        }
        // The parser reports non-negative whole numbers as unsigned, while the record's fields are
        // std::int64_t, so 7 is stored again as signed. From 9223372036854775808 on it does not
        // fit, and the record takes the general route.
        if (value->is_number_unsigned()) {
            const std::uint64_t n = value->get<std::uint64_t>();
            return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
                   give(Json(static_cast<std::int64_t>(n)));
        }
        return value->is_number_integer() && take();
    case Kind::Time:
    case Kind::OptionalTime:
        if (absent) {
            return give(field.kind == Kind::Time ? epochTimeJson() : Json(nullptr));
        }
        return value->is_string() && isWireTimeText(value->get_ref<const std::string&>()) && take();
    case Kind::Tags:
        if (absent) {
            return give(Json(nullptr));
        }
        return value->is_string() && isPlainTagText(value->get_ref<const std::string&>()) && take();
    }
    return false;
}

// One record's fields as the text gives them (the last value of a repeated key wins, as in a
// parsed object).
struct RecordFields {
    std::array<Json, kFields.size()> values;
    std::bitset<kFields.size()> given;

    void clear() {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (given.test(i)) {
                values[i] = nullptr;
            }
        }
        given.reset();
    }

    // Treats an explicit null like an absent key, so both get the same default from
    // quickWireValue().
    Json* valueAt(std::size_t i) { return given.test(i) && !values[i].is_null() ? &values[i] : nullptr; }

    // The wire map, or none when the record is left out (no id or owner). A record with a field of
    // an unusual shape is read through MobileLinkRecord; its failures propagate.
    std::optional<Json> wireMap() {
        // Checks all fields before moving any: if a late one turns out unusual, generalWireMap()
        // still needs every value in its slot.
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (!quickWireValue(kFields[i], valueAt(i), nullptr)) {
                return generalWireMap();
            }
        }
        std::array<Json, kFields.size()> out;
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            quickWireValue(kFields[i], valueAt(i), &out[i]);
        }
        // Both rows are of Kind::Text, so their outputs are strings even when absent: a missing id
        // has become "" and drops the record.
        if (out[kIdField].get_ref<const std::string&>().empty() ||
            out[kUserIdField].get_ref<const std::string&>().empty()) {
            return std::nullopt;
        }
        Json map(Json::value_t::object);
        // Every key is written once, so the entries are appended without the map's search for an
        // existing key.
        auto& entries = static_cast<Json::object_t::Container&>(map.get_ref<Json::object_t&>());
        entries.reserve(kFields.size());
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (i == kWorkspaceField && out[i].is_null()) {
                continue;
            }
            entries.emplace_back(kFields[i].name, std::move(out[i]));
        }
        return map;
    }

    // Rebuilds the record's object from the given slots, explicit nulls included, and lets
    // MobileLinkRecord read it; keys that were not given stay absent, so its own defaults apply.
    std::optional<Json> generalWireMap() const {
        Json object = Json::object();
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (given.test(i)) {
                object[kFields[i].name] = values[i];
            }
        }
        const MobileLinkRecord record = MobileLinkRecord::fromJson(object);
        if (record.id.isEmpty() || record.userId.isEmpty()) {
            return std::nullopt;
        }
        return mobileLinkWireMap(record);
    }
};

// Reads a links answer event by event: the records of "data" go straight into their wire maps,
// every other key of the body into a JSON tree; anything out of the usual shape stops the read.
class LinkPageReader {
public:
    using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;
    using string_t = Json::string_t;

    Json rest = Json::object();
    std::vector<Json> records;

    // The scalar events share one pattern: inside an open tree they go to its builder, otherwise
    // value() decides by position. Returning false ends the parse.
    bool null() {
        return m_tree ? forward([&](DomBuilder& b) { return b.null(); }) : value(Json(nullptr));
    }
    bool boolean(bool v) {
        return m_tree ? forward([&](DomBuilder& b) { return b.boolean(v); }) : value(Json(v));
    }
    bool number_integer(Json::number_integer_t v) {
        return m_tree ? forward([&](DomBuilder& b) { return b.number_integer(v); }) : value(Json(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return m_tree ? forward([&](DomBuilder& b) { return b.number_unsigned(v); }) : value(Json(v));
    }
    bool number_float(Json::number_float_t v, const string_t& text) {
        return m_tree ? forward([&](DomBuilder& b) { return b.number_float(v, text); }) : value(Json(v));
    }
    bool string(string_t& v) {
        // The parser starts every text afresh, so the value can be moved out of its buffer.
        return m_tree ? forward([&](DomBuilder& b) { return b.string(v); }) : value(Json(std::move(v)));
    }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t size) { return open(true, size); }
    bool start_array(std::size_t size) { return open(false, size); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }

    // Remembers where the next value belongs: m_key in the body, m_field in a record. Keys inside
    // a skipped value are ignored, since they belong to no member of the record.
    bool key(string_t& k) {
        if (m_tree) {
            return forward([&](DomBuilder& b) { return b.key(k); });
        }
        if (m_skip > 0) {
            return true;
        }
        if (m_where == Where::Body) {
            if (k == "data") {
                // The maps of the first "data" are already in records, where a later list would
                // add to them instead of replacing them.
                if (m_sawData) {
                    return false;
                }
                m_sawData = true;
            }
            m_key = k;
        } else if (m_where == Where::Record) {
            m_field = fieldIndex(k);
        }
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

private:
    enum class Where { Start, Body, DataList, Record, End };

    template <typename Event>
    bool forward(Event event) {
        return event(m_tree->builder) && !m_tree->builder.is_errored();
    }

    // A value inside the body or a record that is a list or an object, built as a JSON tree and
    // put into its place when complete.
    struct Tree {
        Json value;
        // Holds a reference to value, so a Tree must stay where it was made; beginTree() puts it
        // on the heap. With false the builder flags parse errors, which forward() checks, instead
        // of throwing.
        DomBuilder builder{value, false};
        Json* target = nullptr;
        // Open brackets of this tree, complete at 0: [1,[2]] takes it through 1, 2, 1, 0.
        int depth = 0;
    };

    // Places a scalar by position. As "data" itself, as an element of its list or as the whole
    // answer it ends the quick read; for a member the record does not read it is accepted and
    // dropped.
    bool value(Json v) {
        if (m_skip > 0) {
            return true;
        }
        switch (m_where) {
        case Where::Body:
            if (m_key == "data") {
                return false;
            }
            rest[m_key] = std::move(v);
            return true;
        case Where::Record:
            if (m_field >= 0) {
                const auto i = static_cast<std::size_t>(m_field);
                m_fields.values[i] = std::move(v);
                m_fields.given.set(i);
            }
            return true;
        default:
            return false;
        }
    }

    // Outside trees and skipped values an opening bracket moves the position one level down, or
    // starts a tree or a skip for a nested value. Returning object or !object refuses the wrong
    // bracket, such as an array in place of a record.
    bool open(bool object, std::size_t size) {
        if (!m_tree && m_skip == 0) {
            switch (m_where) {
            case Where::Start:
                m_where = Where::Body;
                return object;
            case Where::Body:
                if (m_key == "data") {
                    m_where = Where::DataList;
                    return !object;
                }
                // The pointer into rest stays valid until the tree closes: all events in between
                // go to the tree, so none adds a key to rest.
                beginTree(&rest[m_key]);
                break;
            case Where::DataList:
                // Must happen before the first key, or a field given only by the previous record
                // would show up in this one.
                m_fields.clear();
                m_field = -1;
                m_where = Where::Record;
                return object;
            case Where::Record:
                if (m_field < 0) {
                    // A member the record does not read: passed over.
                    m_skip = 1;
                    return true;
                }
                m_fields.given.set(static_cast<std::size_t>(m_field));
                beginTree(&m_fields.values[static_cast<std::size_t>(m_field)]);
                break;
            case Where::End:
                return false;
            }
        }
        if (m_tree) {
            ++m_tree->depth;
            return forward([&](DomBuilder& b) { return object ? b.start_object(size) : b.start_array(size); });
        }
        ++m_skip;
        return true;
    }

    // Mirrors open(): an open tree or skipped value takes the bracket first, otherwise the
    // position moves one level up. The parser has already matched the brackets, so the position
    // alone decides.
    bool close(bool object) {
        if (m_tree) {
            if (!forward([&](DomBuilder& b) { return object ? b.end_object() : b.end_array(); })) {
                return false;
            }
            if (--m_tree->depth == 0) {
                *m_tree->target = std::move(m_tree->value);
                m_tree.reset();
            }
            return true;
        }
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        switch (m_where) {
        case Where::Record:
            try {
                // Only at the closing bracket is it settled which fields are absent and which
                // value of a repeated key is the last.
                if (std::optional<Json> map = m_fields.wireMap()) {
                    records.push_back(std::move(*map));
                }
            } catch (...) {
                // Read again as a whole, so the failure is the one the general decode reports.
                return false;
            }
            m_where = Where::DataList;
            return true;
        case Where::DataList:
            m_where = Where::Body;
            return true;
        case Where::Body:
            m_where = Where::End;
            return true;
        default:
            return false;
        }
    }

    void beginTree(Json* target) {
        m_tree = std::make_unique<Tree>();
        m_tree->target = target;
    }

    Where m_where = Where::Start;
    string_t m_key;
    bool m_sawData = false;
    // Row of kFields for the current member, -1 when the record does not read it.
    int m_field = -1;
    // Open brackets of the value being passed over; stays 0 while m_tree is set.
    int m_skip = 0;
    RecordFields m_fields;
    std::unique_ptr<Tree> m_tree;
};

} // namespace

std::optional<MobileLinkWireText> readMobileLinkWireText(const char* begin, const char* end) {
    if (begin == end || jsonNestedTooDeep(begin, end)) {
        return std::nullopt;
    }
    LinkPageReader reader;
    // The true asks for the whole text to be one JSON value, so trailing text fails; the false
    // refuses comments.
    if (!Json::sax_parse(begin, end, &reader, nlohmann::detail::input_format_t::json, true, false)) {
        return std::nullopt;
    }
    return MobileLinkWireText{std::move(reader.rest), std::move(reader.records)};
}

Json MobileLinkWirePageDecoder::decode(const QByteArray& raw) {
    // Drops records of an earlier answer whose page() was not called, so they cannot end up in
    // this one's page.
    m_records.reset();
    if (std::optional<MobileLinkWireText> text = readMobileLinkWireText(raw.constBegin(), raw.constEnd())) {
        m_records = std::move(text->records);
        return std::move(text->rest);
    }
    return decodeResponseBody(raw);
}

// Call it once, with the body of the latest decode(): the records are moved out, and after a quick
// read the body has no "data" to read them from again.
MobileLinkWirePage MobileLinkWirePageDecoder::page(const Json& body) {
    // An empty list still counts as a quick read; only an unset optional means the body came from
    // the general decode.
    if (!m_records) {
        return MobileLinkWirePage::fromJson(body);
    }
    // The body holds everything but the records, which the quick read has made already.
    MobileLinkWirePage page = MobileLinkWirePage::fromJson(body);
    page.records = std::move(*m_records);
    m_records.reset();
    return page;
}

} // namespace qn
