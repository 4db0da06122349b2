#pragma once
// The modal message dialog on Windows: the title, the text and exactly the given buttons,
// returning once the user has dismissed it (messages posted to the program's windows
// are handled meanwhile).

#include <string>
#include <vector>

namespace quor::shell {

// The index of the button chosen; -1 when the dialog was closed otherwise.
int showTaskDialog(const std::string &title, const std::string &message,
                   const std::vector<std::string> &buttons);

} // namespace quor::shell
