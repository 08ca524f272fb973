/*
 * Gives the logger a sink that appends each line to a list under a mutex; the queries read a copy
 * of that list, so other threads may log meanwhile.
 */
#pragma once

// Captures the logger's lines for the life of the object (tests assert on the exact texts).

#include "core/utils/app_logger.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace qn::test {

class LogCapture {
public:
    LogCapture() {
        AppLogger::setOutputSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    // The sink holds this object's address, so an empty one takes its place before the members are
    // destroyed.
    ~LogCapture() { AppLogger::setOutputSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& fragment) const { return count(fragment) > 0; }
    // Counts lines, not occurrences: a line with the fragment twice adds 1.
    int count(const QString& fragment) const {
        int n = 0;
        for (const auto& l : lines()) {
            if (l.contains(fragment)) {
                ++n;
            }
        }
        return n;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace qn::test
