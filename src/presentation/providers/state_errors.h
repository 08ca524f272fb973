#pragma once

#include <QString>

#include <exception>

namespace qn {

// The text a state holder shows for a failure: the message alone of an application error or of a
// backend error answer, the text form of anything else.
QString stateErrorMessage(const std::exception_ptr& error);

} // namespace qn
