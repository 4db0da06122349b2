#pragma once
// A Word document of a work or of some of its chapters: the work's title, then each
// chapter on a new page under a heading in Word's "heading 1" style (so the navigation
// pane lists the chapters), its paragraphs indented by two characters as Chinese
// manuscripts are, set in a CJK font for East Asian text.

#include "core/error.hpp"
#include "export/book.hpp"

#include <string>

namespace quor::exporting {

// `book` holds only writable characters (cleanBook).
Result<std::string> makeDocx(const Book &book);

} // namespace quor::exporting
