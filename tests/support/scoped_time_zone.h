#pragma once

// Sets the process's time zone (the TZ variable, POSIX form or a zone name) for one test and puts
// the former one back, so "local time" means the same on every machine.

#include <QByteArray>
#include <QtGlobal>

#include <time.h>

namespace qn::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_former(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had) {
            qputenv("TZ", m_former);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had;
    QByteArray m_former;
};

} // namespace qn::test
