#include "data/remote/remote_source_support.h"

#include "core/network/mobile_api_json.h"

#include <stdexcept>

namespace qn::remote {

std::vector<QStringList> slices(const QStringList& ids, std::size_t size) {
    std::vector<QStringList> out;
    const auto step = static_cast<qsizetype>(size);
    for (qsizetype start = 0; start < ids.size(); start += step) {
        out.push_back(ids.mid(start, step));
    }
    return out;
}

QString sinceText(const QDateTime& since) {
    return mobile_json::timeText(since);
}

bool isProgrammingError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const JsonTypeError&) {
        return true;
    } catch (const std::logic_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace qn::remote
