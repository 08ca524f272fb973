/*
 * Collects log lines through a sink set on construction and replaced by an empty one on
 * destruction, with a mutex guarding the list between logging and reading threads.
 */
#pragma once

// The lines the logger writes while it lives (tests assert on the exact texts).

#include "core/utils/app_logger.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace qn::test {

class LogLines {
public:
    LogLines() {
        AppLogger::setOutputSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~LogLines() { AppLogger::setOutputSink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& fragment) const { return count(fragment) > 0; }
    // Takes no lock itself, because lines() does and a std::mutex must not be locked twice by one
    // thread.
    int count(const QString& fragment) const {
        int n = 0;
        for (const auto& l : lines()) {
            if (l.contains(fragment)) {
                ++n;
            }
        }
        return n;
    }
    // The sink stays set, so lines logged afterwards are still collected.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace qn::test
