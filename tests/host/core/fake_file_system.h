/*
 * Stands in for the host's file system in tests: the add functions fill a map of paths, and kind()
 * and read() answer from that map without touching the disk.
 */
#pragma once

#include "host/core/share_item.h"

#include <map>
#include <string>

namespace qn::host {

// A file system of named entries; every other path is missing.
class FakeFileSystem final : public HostFileSystem {
public:
    void addFile(const std::string& path, std::string content = {}) { m_entries[path] = {EntryKind::regularFile, std::move(content)}; }
    void addDirectory(const std::string& path) { m_entries[path] = {EntryKind::directory, {}}; }
    void addOther(const std::string& path) { m_entries[path] = {EntryKind::other, {}}; }
    // The mark is kept apart from the entry, so it may be set before or after addFile. kind()
    // still reports the file while read() yields nothing.
    void makeUnreadable(const std::string& path) { m_unreadable[path] = true; }

    EntryKind kind(const std::string& path) const override {
        const auto it = m_entries.find(path);
        return it == m_entries.end() ? EntryKind::missing : it->second.kind;
    }
    std::optional<std::string> read(const std::string& path, std::size_t maxBytes) const override {
        const auto it = m_entries.find(path);
        if (it == m_entries.end() || it->second.kind != EntryKind::regularFile || m_unreadable.count(path)) {
            return std::nullopt;
        }
        // substr clamps the count to the content's length, so a limit above the size returns the
        // whole content.
        return it->second.content.substr(0, maxBytes);
    }

private:
    struct Entry {
        EntryKind kind;
        std::string content;
    };
    std::map<std::string, Entry> m_entries;
    std::map<std::string, bool> m_unreadable;
};

} // namespace qn::host
