#pragma once

namespace qn {

// The fields of an entry the user set here: a title typed, a description typed or cleared, a
// category picked. What the user did is recorded rather than guessed from what a row holds: an
// empty description may be a clear or a run's gap, and an edit time says nothing about whose
// category a row carries. No run, no server copy of a run laid over an awaited one and no
// reconciler replaces a field set here, and every push sends it as it is, a clear as a clear.
struct UserSetOutputs {
    bool title = false;
    bool description = false;
    bool category = false;

    bool any() const { return title || description || category; }
};

} // namespace qn
