#pragma once

namespace qn::bench {

// The list benchmark's window part (`link_list --screens [links] [rounds]`): the home and search
// screens over the collection, each change timed until the window shows it, beside the same state
// change without a window. The arguments after the mode are those of the mode.
int runLinkListScreens(int argc, char** argv);

} // namespace qn::bench
