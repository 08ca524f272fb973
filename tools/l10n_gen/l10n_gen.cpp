// Builds the C++ message catalogue from the message tables (one JSON table per locale).
//
//   l10n_gen --tables <dir> --template <app_localizations.h.in> --out <dir> --reference en
//            --locales de en es fr it ms pt th vi zh zh_HK
//
// The reference table names every message: its key, its parameters ("name:kind", kind text, int or
// any), its text, its plural forms, or "sameAs" another key whose texts it shares in every locale.
// Every other table gives the texts of the reference's keys; a table with "@@inherits" lists only
// the texts that differ from the table it inherits from.
//
// Out come l10n/app_localizations.h (the template with the messages filled in),
// l10n/app_localizations_messages.cpp (key table and the methods with parameters) and one unit
// per language, l10n/app_localizations_<language>.{h,cpp}, whose regional variants live beside it.
// A file is only rewritten when its text changes, so editing one table recompiles one unit.
//
// Any fault in the tables (bad JSON, a missing or unknown key, a malformed entry) stops the build
// with a message naming the table and the key; the tests check the texts themselves.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw TableError(where + ": " + what); }

struct Param {
    std::string name;
    std::string kind; // "text", "int" or "any"
};

struct Message {
    std::string key;
    std::vector<Param> params;
    std::optional<std::string> sameAs;
    bool plural = false;
    int slot = -1;        // index into every locale's text table
    int pluralIndex = -1; // index into every locale's plural-form table
};

struct LocaleTexts {
    std::string name;                    // "de", "zh_HK"
    std::optional<std::string> inherits; // "zh" for "zh_HK"
    // Per slot: the text, or nothing when inherited.
    std::vector<std::optional<std::string>> texts;
    // Per plural index: the one and other forms, or nothing when inherited.
    std::vector<std::optional<std::pair<std::string, std::string>>> plurals;
};

bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) {
        return false;
    }
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

Json readJson(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(path.string(), "cannot be read");
    }
    try {
        return Json::parse(in);
    } catch (const Json::parse_error& e) {
        fail(path.string(), std::string("is not valid JSON: ") + e.what());
    }
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(path.string(), "cannot be read");
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes only when the text differs, so unchanged units keep their time stamps.
void writeIfChanged(const fs::path& path, const std::string& text) {
    if (fs::exists(path) && readText(path) == text) {
        return;
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        fail(path.string(), "cannot be written");
    }
}

std::string cppClassSuffix(const std::string& locale) {
    // "de" -> "De", "zh_HK" -> "ZhHk"
    std::string out;
    bool upper = true;
    for (char c : locale) {
        if (c == '_' || c == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                     : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        upper = false;
    }
    return out;
}

std::string languageOf(const std::string& locale) { return locale.substr(0, locale.find('_')); }

// A UTF-16 string literal holding the text; the source stays UTF-8.
std::string u16Literal(const std::string& text) {
    std::string out = "u\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '?': out += "\\?"; break; // keeps "??" sequences plain on every compiler
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x\"\"", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::vector<Message> readReference(const fs::path& path, int& slotCount, int& pluralCount) {
    const Json table = readJson(path);
    const std::string where = path.filename().string();
    if (!table.is_object()) {
        fail(where, "the table must be a JSON object");
    }
    std::vector<Message> messages;
    std::map<std::string, size_t> index;
    for (const auto& [key, value] : table.items()) {
        const std::string at = where + " key \"" + key + "\"";
        if (!isIdentifier(key)) {
            fail(at, "a key must be an identifier");
        }
        Message m;
        m.key = key;
        if (value.is_string()) {
            // plain text
        } else if (value.is_object()) {
            for (const auto& [field, _] : value.items()) {
                if (field != "params" && field != "text" && field != "plural" && field != "sameAs") {
                    fail(at, "unknown field \"" + field + "\"");
                }
            }
            if (value.contains("sameAs")) {
                if (value.size() != 1 || !value["sameAs"].is_string()) {
                    fail(at, "\"sameAs\" stands alone and names a key");
                }
                m.sameAs = value["sameAs"].get<std::string>();
            } else {
                if (!value.contains("text") || !value["text"].is_string()) {
                    fail(at, "needs a \"text\"");
                }
                if (value.contains("params")) {
                    if (!value["params"].is_array()) {
                        fail(at, "\"params\" must be a list");
                    }
                    for (const auto& p : value["params"]) {
                        const std::string text = p.is_string() ? p.get<std::string>() : std::string();
                        const auto colon = text.find(':');
                        Param param;
                        if (colon != std::string::npos) {
                            param.name = text.substr(0, colon);
                            param.kind = text.substr(colon + 1);
                        }
                        if (!isIdentifier(param.name) ||
                            (param.kind != "text" && param.kind != "int" && param.kind != "any")) {
                            fail(at, "a parameter reads \"name:text\", \"name:int\" or \"name:any\"");
                        }
                        m.params.push_back(param);
                    }
                }
                if (value.contains("plural")) {
                    const auto& p = value["plural"];
                    if (!p.is_object() || p.size() != 2 || !p.contains("one") || !p.contains("other") ||
                        !p["one"].is_string() || !p["other"].is_string()) {
                        fail(at, "\"plural\" holds exactly \"one\" and \"other\"");
                    }
                    if (m.params.empty() || m.params[0].kind != "int") {
                        fail(at, "a plural message takes the count as its first parameter");
                    }
                    m.plural = true;
                }
            }
        } else {
            fail(at, "must be a text or an object");
        }
        if (m.params.size() > 4) {
            fail(at, "at most four parameters");
        }
        index[key] = messages.size();
        messages.push_back(std::move(m));
    }
    slotCount = 0;
    pluralCount = 0;
    for (Message& m : messages) {
        if (!m.sameAs) {
            m.slot = slotCount++;
            if (m.plural) {
                m.pluralIndex = pluralCount++;
            }
        }
    }
    for (Message& m : messages) {
        if (!m.sameAs) {
            continue;
        }
        const auto it = index.find(*m.sameAs);
        if (it == index.end()) {
            fail(where + " key \"" + m.key + "\"", "\"sameAs\" names the unknown key \"" + *m.sameAs + "\"");
        }
        const Message& target = messages[it->second];
        if (target.sameAs) {
            fail(where + " key \"" + m.key + "\"", "\"sameAs\" must name a key with texts of its own");
        }
        m.params = target.params;
        m.plural = target.plural;
        m.slot = target.slot;
        m.pluralIndex = target.pluralIndex;
    }
    return messages;
}

LocaleTexts readLocale(const fs::path& path, const std::string& name, const std::vector<Message>& messages,
                       int slotCount, int pluralCount, bool reference) {
    const Json table = readJson(path);
    const std::string where = path.filename().string();
    if (!table.is_object()) {
        fail(where, "the table must be a JSON object");
    }
    LocaleTexts out;
    out.name = name;
    out.texts.resize(slotCount);
    out.plurals.resize(pluralCount);
    if (table.contains("@@inherits")) {
        if (reference || !table["@@inherits"].is_string()) {
            fail(where, "\"@@inherits\" names the table this one inherits from");
        }
        out.inherits = table["@@inherits"].get<std::string>();
    }
    std::map<std::string, const Message*> byKey;
    for (const Message& m : messages) {
        byKey[m.key] = &m;
    }
    for (const auto& [key, value] : table.items()) {
        if (key == "@@inherits") {
            continue;
        }
        const std::string at = where + " key \"" + key + "\"";
        const auto it = byKey.find(key);
        if (it == byKey.end()) {
            fail(at, "is not a message of the reference table");
        }
        const Message& m = *it->second;
        if (m.sameAs && !reference) {
            fail(at, "shares the texts of \"" + *m.sameAs + "\"; give them there");
        }
        if (m.sameAs) {
            continue;
        }
        if (m.plural) {
            if (!value.is_object() || !value.contains("text") || !value["text"].is_string() ||
                !value.contains("plural") || !value["plural"].is_object() ||
                !value["plural"].contains("one") || !value["plural"].contains("other") ||
                !value["plural"]["one"].is_string() || !value["plural"]["other"].is_string()) {
                fail(at, "a plural message has a \"text\" and \"plural\" forms \"one\" and \"other\"");
            }
            out.texts[m.slot] = value["text"].get<std::string>();
            out.plurals[m.pluralIndex] = {value["plural"]["one"].get<std::string>(),
                                          value["plural"]["other"].get<std::string>()};
        } else if (reference) {
            out.texts[m.slot] = value.is_string() ? value.get<std::string>() : value["text"].get<std::string>();
        } else {
            if (!value.is_string()) {
                fail(at, "must be a text");
            }
            out.texts[m.slot] = value.get<std::string>();
        }
    }
    if (!out.inherits) {
        for (const Message& m : messages) {
            if (!m.sameAs && !out.texts[m.slot]) {
                fail(where, "has no text for \"" + m.key + "\"");
            }
        }
    }
    return out;
}

const char* cppParamType(const std::string& kind) {
    if (kind == "int") {
        return "qint64";
    }
    if (kind == "any") {
        return "const QVariant&";
    }
    return "const QString&";
}

std::string signature(const Message& m) {
    std::string s;
    for (size_t i = 0; i < m.params.size(); ++i) {
        s += (i ? ", " : "") + std::string(cppParamType(m.params[i].kind)) + " " + m.params[i].name;
    }
    return s;
}

std::string replaceMarker(std::string text, const std::string& marker, const std::string& with) {
    const auto at = text.find(marker);
    if (at == std::string::npos) {
        fail("template", "has no " + marker);
    }
    // The marker stands alone on its line; its indentation goes with it.
    auto lineStart = text.rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    auto lineEnd = text.find('\n', at);
    lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    return text.substr(0, lineStart) + with + text.substr(lineEnd);
}

const char* kBanner = "// Generated by tools/l10n_gen from the tables in src/l10n/messages. Do not edit.\n";

std::string header(const std::string& templ, const std::vector<Message>& messages) {
    std::string ids;
    std::string properties;
    std::string members;
    for (const Message& m : messages) {
        ids += "    " + m.key + ",\n";
        if (m.params.empty()) {
            properties += "    Q_PROPERTY(QString " + m.key + " READ " + m.key + " CONSTANT)\n";
            members += "    QString " + m.key + "() const { return message(MessageId::" + m.key + "); }\n";
        } else {
            members += "    Q_INVOKABLE QString " + m.key + "(" + signature(m) + ") const;\n";
        }
    }
    std::string out = templ;
    out = replaceMarker(out, "@MESSAGE_IDS@", ids);
    out = replaceMarker(out, "@MESSAGE_PROPERTIES@", properties);
    out = replaceMarker(out, "@MESSAGE_MEMBERS@", members);
    return kBanner + out;
}

std::string messagesUnit(const std::vector<Message>& messages) {
    std::ostringstream o;
    o << kBanner;
    o << "#include \"l10n/app_localizations.h\"\n#include \"l10n/message_format.h\"\n\n"
         "#include <QVariant>\n\nnamespace qn {\n\n";
    o << "const int AppLocalizations::kMessageCount = " << messages.size() << ";\n";
    o << "\n";
    o << "const AppLocalizations::MessageInfo AppLocalizations::kMessages[] = {\n";
    for (const Message& m : messages) {
        o << "    {\"" << m.key << "\", " << m.slot << ", " << m.pluralIndex << ", " << m.params.size() << ", {";
        for (size_t i = 0; i < m.params.size(); ++i) {
            const std::string& k = m.params[i].kind;
            o << (i ? ", " : "")
              << (k == "int" ? "MessageParamKind::WholeNumber" : k == "any" ? "MessageParamKind::Any" : "MessageParamKind::Text");
        }
        o << "}},\n";
    }
    o << "};\n\n";
    for (const Message& m : messages) {
        if (m.params.empty()) {
            continue;
        }
        o << "QString AppLocalizations::" << m.key << "(" << signature(m) << ") const {\n";
        std::string args;
        for (size_t i = 0; i < m.params.size(); ++i) {
            const Param& p = m.params[i];
            args += i ? ", " : "";
            args += p.kind == "int" ? "QString::number(" + p.name + ")" : p.kind == "any" ? "messageArgText(" + p.name + ")" : p.name;
        }
        if (m.plural) {
            o << "    return formatPlural(MessageId::" << m.key << ", " << m.params[0].name << ", {" << args << "});\n";
        } else {
            o << "    return formatMessage(messageTemplate(MessageId::" << m.key << "), {" << args << "});\n";
        }
        o << "}\n\n";
    }
    o << "} // namespace qn\n";
    return o.str();
}

struct LanguageUnit {
    std::string language;
    std::vector<const LocaleTexts*> locales; // the plain language first, then its regional variants
};

std::string languageHeader(const LanguageUnit& unit, const std::set<std::string>& parents) {
    std::ostringstream o;
    o << kBanner << "#pragma once\n\n#include \"l10n/app_localizations.h\"\n\nnamespace qn {\n\n";
    for (const LocaleTexts* l : unit.locales) {
        const std::string cls = "AppLocalizations" + cppClassSuffix(l->name);
        const std::string base = l->inherits ? "AppLocalizations" + cppClassSuffix(*l->inherits) : "AppLocalizations";
        const bool isFinal = !parents.count(l->name);
        o << "// The catalogue of locale \"" << l->name << "\""
          << (l->inherits ? ": the texts that differ from \"" + *l->inherits + "\", the rest inherited" : "") << ".\n";
        o << "class " << cls << (isFinal ? " final" : "") << " : public " << base << " {\npublic:\n";
        o << "    " << cls << "();\n\nprotected:\n";
        if (!isFinal) {
            // for the regional catalogues that derive from this one
            o << "    explicit " << cls << "(QString localeName);\n";
        }
        o << "    QStringView slotTemplate(int slot) const override;\n";
        o << "    QStringView pluralForm(int pluralIndex, bool one) const override;\n};\n\n";
    }
    o << "} // namespace qn\n";
    return o.str();
}

std::string languageSource(const LanguageUnit& unit, const std::set<std::string>& parents) {
    std::ostringstream o;
    // Named per language: the language units may be compiled together in one batch.
    const std::string view = "view_" + unit.language;
    o << kBanner << "#include \"l10n/app_localizations_" << unit.language << ".h\"\n\n#include <string_view>\n\n"
      << "namespace qn {\n\nnamespace {\n\n";
    for (const LocaleTexts* l : unit.locales) {
        const std::string sfx = cppClassSuffix(l->name);
        o << "// Indexed by slot; an empty entry is inherited.\n";
        o << "constexpr std::u16string_view kTexts" << sfx << "[] = {\n";
        for (const auto& t : l->texts) {
            o << "    " << (t ? u16Literal(*t) : std::string("{}")) << ",\n";
        }
        o << "};\n\n";
        o << "constexpr std::u16string_view kPluralForms" << sfx << "[][2] = {\n";
        for (const auto& p : l->plurals) {
            if (p) {
                o << "    {" << u16Literal(p->first) << ", " << u16Literal(p->second) << "},\n";
            } else {
                o << "    {{}, {}},\n";
            }
        }
        o << "};\n\n";
    }
    o << "QStringView " << view << "(std::u16string_view text) { return QStringView(text.data(), qsizetype(text.size())); }\n\n";
    o << "} // namespace\n\n";
    for (const LocaleTexts* l : unit.locales) {
        const std::string sfx = cppClassSuffix(l->name);
        const std::string cls = "AppLocalizations" + sfx;
        const std::string base = l->inherits ? "AppLocalizations" + cppClassSuffix(*l->inherits) : "AppLocalizations";
        if (parents.count(l->name)) {
            o << cls << "::" << cls << "() : " << cls << "(QStringLiteral(\"" << l->name << "\")) {}\n\n";
            o << cls << "::" << cls << "(QString localeName) : " << base << "(std::move(localeName)) {}\n\n";
        } else {
            o << cls << "::" << cls << "() : " << base << "(QStringLiteral(\"" << l->name << "\")) {}\n\n";
        }
        o << "QStringView " << cls << "::slotTemplate(int slot) const {\n";
        if (l->inherits) {
            o << "    const std::u16string_view text = kTexts" << sfx << "[slot];\n"
              << "    return text.data() ? " << view << "(text) : " << base << "::slotTemplate(slot);\n}\n\n";
        } else {
            o << "    return " << view << "(kTexts" << sfx << "[slot]);\n}\n\n";
        }
        o << "QStringView " << cls << "::pluralForm(int pluralIndex, bool one) const {\n";
        o << "    const std::u16string_view form = kPluralForms" << sfx << "[pluralIndex][one ? 0 : 1];\n";
        if (l->inherits) {
            o << "    return form.data() ? " << view << "(form) : " << base << "::pluralForm(pluralIndex, one);\n}\n\n";
        } else {
            o << "    return " << view << "(form);\n}\n\n";
        }
    }
    o << "} // namespace qn\n";
    return o.str();
}

struct Options {
    fs::path tables;
    fs::path templ;
    fs::path out;
    std::string reference;
    std::vector<std::string> locales;
};

Options parseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::runtime_error("missing value after " + a);
            }
            return argv[++i];
        };
        if (a == "--tables") {
            o.tables = next();
        } else if (a == "--template") {
            o.templ = next();
        } else if (a == "--out") {
            o.out = next();
        } else if (a == "--reference") {
            o.reference = next();
        } else if (a == "--locales") {
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
                o.locales.push_back(argv[++i]);
            }
        } else {
            throw std::runtime_error("unknown argument " + a);
        }
    }
    if (o.tables.empty() || o.templ.empty() || o.out.empty() || o.reference.empty() || o.locales.empty()) {
        throw std::runtime_error("usage: l10n_gen --tables DIR --template FILE --out DIR --reference LOCALE --locales L...");
    }
    return o;
}

void run(const Options& opt) {
    int slotCount = 0;
    int pluralCount = 0;
    const std::vector<Message> messages = readReference(opt.tables / (opt.reference + ".json"), slotCount, pluralCount);

    std::vector<LocaleTexts> locales;
    locales.reserve(opt.locales.size());
    for (const std::string& name : opt.locales) {
        locales.push_back(readLocale(opt.tables / (name + ".json"), name, messages, slotCount, pluralCount,
                                     name == opt.reference));
    }
    std::set<std::string> parents;
    for (const LocaleTexts& l : locales) {
        if (!l.inherits) {
            continue;
        }
        const auto parent = std::find_if(locales.begin(), locales.end(), [&](const LocaleTexts& p) { return p.name == *l.inherits; });
        if (parent == locales.end() || parent->inherits || languageOf(parent->name) != languageOf(l.name)) {
            fail(l.name + ".json", "inherits from \"" + *l.inherits + "\", which must be a listed table of the same language");
        }
        parents.insert(parent->name);
        // An override that repeats the inherited text says nothing: leave it out.
        for (const Message& m : messages) {
            if (m.sameAs) {
                continue;
            }
            const auto& own = l.texts[m.slot];
            if (own && own == parent->texts[m.slot] && (!m.plural || l.plurals[m.pluralIndex] == parent->plurals[m.pluralIndex])) {
                fail(l.name + ".json", "\"" + m.key + "\" repeats the text of \"" + parent->name + "\"");
            }
        }
    }

    writeIfChanged(opt.out / "l10n" / "app_localizations.h", header(readText(opt.templ), messages));
    writeIfChanged(opt.out / "l10n" / "app_localizations_messages.cpp", messagesUnit(messages));

    std::vector<LanguageUnit> units;
    for (const LocaleTexts& l : locales) {
        const std::string lang = languageOf(l.name);
        auto unit = std::find_if(units.begin(), units.end(), [&](const LanguageUnit& u) { return u.language == lang; });
        if (unit == units.end()) {
            units.push_back({lang, {}});
            unit = units.end() - 1;
        }
        if (l.name == lang) {
            unit->locales.insert(unit->locales.begin(), &l);
        } else {
            unit->locales.push_back(&l);
        }
    }
    for (const LanguageUnit& unit : units) {
        writeIfChanged(opt.out / "l10n" / ("app_localizations_" + unit.language + ".h"), languageHeader(unit, parents));
        writeIfChanged(opt.out / "l10n" / ("app_localizations_" + unit.language + ".cpp"), languageSource(unit, parents));
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        run(parseArgs(argc, argv));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "l10n_gen: " << e.what() << "\n";
        return 1;
    }
}
