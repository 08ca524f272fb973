#pragma once

// The texts that enter the program from outside (start-up arguments, a second start's argument,
// drops) and what they become: a shared item for the library's share intake, an address of our own
// scheme for the router, or nothing. Plain C++ over UTF-8 byte strings; the file system is asked
// through HostFileSystem so the rules run the same on every platform and in tests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::host {

inline constexpr std::string_view kOwnScheme = "quorvelin://";
inline constexpr std::string_view kShareUriPrefix = "quorvelin://share";

// What the classification needs to know of a path.
enum class EntryKind { missing, directory, regularFile, other };

class HostFileSystem {
public:
    virtual ~HostFileSystem() = default;
    virtual EntryKind kind(const std::string& path) const = 0;
    // The file's bytes, or none when it cannot be read. Never more than maxBytes are read.
    virtual std::optional<std::string> read(const std::string& path, std::size_t maxBytes) const = 0;
};

// A ".url" shortcut is read up to this size; a larger one is passed on as a file.
inline constexpr std::size_t kShortcutReadLimit = 64 * 1024;

bool startsWith(std::string_view text, std::string_view prefix);
// Whether a text begins like a web address ("http://" or "https://", exact case).
bool isWebAddress(std::string_view text);
bool isValidUtf8(std::string_view bytes);
// A control character in UTF-8: the C0 range (NUL included), DEL, or a C1 character.
bool hasControlCharacters(std::string_view utf8);
// A line separator (U+2028) or paragraph separator (U+2029) in UTF-8.
bool hasLineSeparators(std::string_view utf8);
// The one judgment of a web address from outside, whatever road it came by (an argument, a second
// start, a drop, a share address, a shortcut file): it begins like one, is UTF-8 and carries no
// control character, line separator or paragraph separator. A NUL or a line break inside one
// would cut or split the address wherever it is stored, logged, shown or handed on; a line broken
// before an "@" hides the host the address really names.
bool isAcceptedWebAddress(std::string_view text);

// One command-line argument's bytes as UTF-8: the bytes as they came when they are UTF-8, else
// empty (an argument that is no text is never handed over and never becomes an item).
std::string argumentToUtf8(std::string_view bytes);
// The program's arguments without its own path, each through argumentToUtf8, in their order.
std::vector<std::string> collectCommandLineArguments(int argc, const char* const* argv);

// The first argument a second start hands over: our own scheme, a web address (exact case), a
// drive path or an absolute path; empty when none is usable.
bool isUsableHandOverArgument(std::string_view argument);
std::string firstHandOverArgument(const std::vector<std::string>& arguments);

// "%XX" becomes its byte, "+" a space; a "%" without two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view value);
// The web address a share URI ("quorvelin://share…?…url=<encoded>") carries, or a web address as
// it stands; none for anything else: a decoded value that is no web address (a local path, another
// scheme, nothing), and any address isAcceptedWebAddress refuses.
std::optional<std::string> parseShareUrl(std::string_view text);
// The first "URL=" line (key in any case) of a shortcut file whose value, without trailing
// carriage returns and blanks, is a web address isAcceptedWebAddress takes.
std::optional<std::string> readInternetShortcutUrl(std::string_view content);

// JSON string escaping, byte by byte; bytes from 0x80 up are copied.
std::string escapeJsonText(std::string_view value);
// One item as the host channel carries it: [{"path":"…","type":"…"}], without blanks.
std::string itemJson(std::string_view path, std::string_view type);
// A file item: backslashes become forward slashes; image files (by extension) are typed "image".
std::string fileItemJson(std::string_view path);
std::string urlItemJson(std::string_view address);
bool hasImageExtension(std::string_view path);

// What one outside text becomes.
struct Classified {
    enum class Kind { nothing, item, address };
    Kind kind = Kind::nothing;
    // The item's JSON, or the address for the router.
    std::string value;

    bool operator==(const Classified&) const = default;
};

// Existing regular files become file items (a shortcut holding a web address a url item); share
// URIs and web addresses become url items; every other address of our own scheme goes to the
// router; everything else is nothing.
Classified classifyShareArgument(const std::string& text, const HostFileSystem& files);

// The texts of one drop in the order they are handled: every local file, then the first web
// address.
struct DroppedUrl {
    bool isLocalFile = false;
    // The local path, or the address as dropped.
    std::string text;
};
std::vector<std::string> orderDroppedTexts(const std::vector<DroppedUrl>& urls);

} // namespace qn::host
