#pragma once

#include "services/secure_storage/secure_storage_service.h"

#include <memory>

namespace qn {

// The OS key store through QtKeychain (the secret service on Linux, the credential store on
// Windows). Where the key store does not answer at all (no secret service, as on a headless
// machine), the values are kept in memory for the rest of the run instead, and the log says so
// once: secrets never go to a plain file. A key store that has answered before and then fails is
// a real failure and is thrown.
class KeychainSecureStore final : public SecureKeyValueStore {
public:
    explicit KeychainSecureStore(QString serviceName = QStringLiteral("Quorvelin"));
    ~KeychainSecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // True once the values are kept in memory for this run.
    bool usingMemoryFallback() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace qn
