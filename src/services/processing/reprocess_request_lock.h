#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace qn {

class PreferencesStore;

// The entries whose AI processing the user asked to run again here, until the server has answered
// the forced processing call of that request. While an id is held, what the server reports as the
// entry's finished run is the run the request replaces: no pass, reconciler or poll takes it into
// the entry, and every processing call for the entry goes out forced. The server's answer to the
// forced call is the only sign of the new run that needs no clock: the answer carries that run's
// outcome. One object per run, kept in the preferences store once bound, like the title lock.
class ReprocessRequestLock {
public:
    static constexpr const char* kPreferenceKey = "reprocess_requested_ids";

    // Keeps the store and adds every id stored under the key. A list that cannot be read adds
    // nothing. Never throws.
    void bind(std::shared_ptr<PreferencesStore> preferences);

    bool isSet(const QString& linkId) const { return m_ids.contains(linkId); }
    // A copy: a sync pass hands it to its database jobs.
    QSet<QString> ids() const { return m_ids; }

    // Adds the id and writes the set when a store is bound; a failed write reaches the caller, the
    // id stays held for this run either way.
    void mark(const QString& linkId);
    // Drops the id (the server answered the forced call); a failed write is logged.
    void release(const QString& linkId);
    // Drops every id (the account signed out: no answer to its requests is taken in here any more);
    // a failed write is logged.
    void releaseAll();

private:
    void store();

    std::shared_ptr<PreferencesStore> m_preferences;
    QSet<QString> m_ids;
    QStringList m_order;
};

} // namespace qn
