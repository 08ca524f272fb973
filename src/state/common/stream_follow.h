#pragma once

#include "core/domain/repositories/stream.h"

#include <QPointer>

namespace qn {

// Keeps a field of a state object equal to the latest value of a service's stream and signals each
// change; a repeated value signals nothing. The listening ends with the returned subscription (keep
// it in the object), and never reaches an object already gone.
template <typename Owner, typename T, typename Field>
StreamSubscription followStream(Stream<T> stream, Owner* owner, Field Owner::*field, void (Owner::*changed)()) {
    QPointer<Owner> self(owner);
    return stream.listen([self, field, changed](const T& value) {
        Owner* target = self.data();
        if (!target || target->*field == value) {
            return;
        }
        target->*field = value;
        (target->*changed)();
    });
}

} // namespace qn
