#include "share_item.h"

#include <array>
#include <cstdio>

namespace qn::host {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (lowerAscii(tail[i]) != suffix[i]) {
            return false;
        }
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isWebAddress(std::string_view text) { return startsWith(text, "http://") || startsWith(text, "https://"); }

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

bool hasControlCharacters(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
        // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F.
        if (c == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

bool hasLineSeparators(std::string_view utf8) {
    // U+2028 and U+2029 are encoded as 0xE2 0x80 followed by 0xA8 or 0xA9.
    for (std::size_t i = 0; i + 2 < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) == 0xE2 && static_cast<unsigned char>(utf8[i + 1]) == 0x80) {
            const auto last = static_cast<unsigned char>(utf8[i + 2]);
            if (last == 0xA8 || last == 0xA9) {
                return true;
            }
        }
    }
    return false;
}

bool isAcceptedWebAddress(std::string_view text) {
    return isWebAddress(text) && isValidUtf8(text) && !hasControlCharacters(text) && !hasLineSeparators(text);
}

std::string argumentToUtf8(std::string_view bytes) { return isValidUtf8(bytes) ? std::string(bytes) : std::string(); }

std::vector<std::string> collectCommandLineArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv[i]; ++i) {
        arguments.push_back(argumentToUtf8(argv[i]));
    }
    return arguments;
}

bool isUsableHandOverArgument(std::string_view argument) {
    if (argument.empty()) {
        return false;
    }
    return startsWith(argument, kOwnScheme) || isWebAddress(argument) ||
           (argument.size() >= 2 && argument[1] == ':') || argument[0] == '\\' || argument[0] == '/';
}

std::string firstHandOverArgument(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (isUsableHandOverArgument(argument)) {
            return argument;
        }
    }
    return {};
}

std::string percentDecode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2])));
            i += 2;
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> parseShareUrl(std::string_view text) {
    if (startsWith(text, kShareUriPrefix)) {
        const std::size_t question = text.find('?');
        if (question == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view query = text.substr(question + 1);
        const std::size_t key = query.find("url=");
        if (key == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view value = query.substr(key + 4);
        value = value.substr(0, value.find('&'));
        std::string decoded = percentDecode(value);
        // Any web page can open a share address: what it carries is a web address or nothing. A
        // local path (or a file:, data: or javascript: value) would pull a file or a script into
        // the library that the user never chose; files are shared only as arguments or drops.
        if (!isAcceptedWebAddress(decoded)) {
            return std::nullopt;
        }
        return decoded;
    }
    // Bytes that are no UTF-8 text, or carry control characters or line separators, never reach
    // share intake.
    if (isAcceptedWebAddress(text)) {
        return std::string(text);
    }
    return std::nullopt;
}

std::optional<std::string> readInternetShortcutUrl(std::string_view content) {
    std::size_t start = 0;
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        const std::string_view line = content.substr(start, end - start);
        if (line.size() >= 4 && lowerAscii(line[0]) == 'u' && lowerAscii(line[1]) == 'r' &&
            lowerAscii(line[2]) == 'l' && line[3] == '=') {
            std::string_view value = line.substr(4);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
                value.remove_suffix(1);
            }
            if (isAcceptedWebAddress(value)) {
                return std::string(value);
            }
        }
        if (end == content.size()) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string escapeJsonText(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(byte));
            out += escaped.data();
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string itemJson(std::string_view path, std::string_view type) {
    return std::string("[{\"path\":\"") + escapeJsonText(path) + "\",\"type\":\"" + std::string(type) + "\"}]";
}

bool hasImageExtension(std::string_view path) {
    for (const std::string_view extension : {".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".heic", ".heif"}) {
        if (endsWithIgnoringAsciiCase(path, extension)) {
            return true;
        }
    }
    return false;
}

std::string fileItemJson(std::string_view path) {
    std::string value(path);
    for (char& c : value) {
        if (c == '\\') {
            c = '/';
        }
    }
    // An image travels as an image, so the library copies it into the entry instead of keeping a
    // note of a path that only this machine knows.
    return itemJson(value, hasImageExtension(value) ? "image" : "file");
}

std::string urlItemJson(std::string_view address) { return itemJson(address, "url"); }

Classified classifyShareArgument(const std::string& text, const HostFileSystem& files) {
    if (!text.empty() && files.kind(text) == EntryKind::regularFile) {
        if (endsWithIgnoringAsciiCase(text, ".url")) {
            if (const auto content = files.read(text, kShortcutReadLimit)) {
                if (const auto address = readInternetShortcutUrl(*content)) {
                    return {Classified::Kind::item, urlItemJson(*address)};
                }
            }
        }
        return {Classified::Kind::item, fileItemJson(text)};
    }
    if (const auto address = parseShareUrl(text)) {
        return {Classified::Kind::item, urlItemJson(*address)};
    }
    // Invite links, the sign-in callback and the rest of our own scheme are the router's.
    if (startsWith(text, kOwnScheme) && !startsWith(text, kShareUriPrefix) && isValidUtf8(text)) {
        return {Classified::Kind::address, text};
    }
    return {};
}

std::vector<std::string> orderDroppedTexts(const std::vector<DroppedUrl>& urls) {
    std::vector<std::string> texts;
    for (const DroppedUrl& url : urls) {
        if (url.isLocalFile) {
            texts.push_back(url.text);
        }
    }
    for (const DroppedUrl& url : urls) {
        if (!url.isLocalFile) {
            texts.push_back(url.text);
            break;
        }
    }
    return texts;
}

} // namespace qn::host
