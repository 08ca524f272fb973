#pragma once

#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/stream.h"

#include <QString>

#include <memory>
#include <optional>

namespace qn::test {

// A sign-in state the test drives: who is signed in now, and its stream, which gives the current
// user to each new listener at once and then every change (as the auth repository's does).
class FakeSignIn final : public StreamSource<std::optional<UserEntity>>,
                         public std::enable_shared_from_this<FakeSignIn> {
public:
    std::optional<QString> userId;

    Stream<std::optional<UserEntity>> stream() { return Stream<std::optional<UserEntity>>(shared_from_this()); }

    StreamSubscription listen(StreamListener<std::optional<UserEntity>> listener) override {
        auto onData = listener.onData;
        StreamSubscription subscription = m_changes->listen(std::move(listener));
        if (onData) {
            onData(current());
        }
        return subscription;
    }

    void signIn(const QString& id) {
        userId = id;
        m_changes->add(current());
    }
    void signOut() {
        userId.reset();
        m_changes->add(current());
    }
    std::optional<UserEntity> current() const {
        if (!userId) {
            return std::nullopt;
        }
        return UserEntity{*userId, std::nullopt, std::nullopt, std::nullopt};
    }

private:
    std::shared_ptr<StreamController<std::optional<UserEntity>>> m_changes =
        std::make_shared<StreamController<std::optional<UserEntity>>>();
};

} // namespace qn::test
