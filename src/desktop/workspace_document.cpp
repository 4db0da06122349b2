#include "desktop/workspace_document.hpp"

#include "text/utf8.hpp"
#include "json/compactor.hpp"

namespace quor::desktop {

// The store accepts a document with Unicode blanks around it (it only looks for "{"
// after them); those blanks are not JSON, so they are dropped rather than making the
// copy impossible to restore.
Result<void> appendRestorableDocument(std::string &out, std::string_view content) {
  return json::appendCompact(out, text::trimSpace(content));
}

} // namespace quor::desktop
