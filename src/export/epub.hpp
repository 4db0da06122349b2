#pragma once
// An EPUB 3 book of a work: a title page drawn from the title and author, a navigation
// document listing every chapter, one XHTML file per chapter, and a style sheet that
// reads well in horizontal and vertical CJK layout and that reading systems may override.

#include "core/error.hpp"
#include "export/book.hpp"

#include <string>

namespace quor::exporting {

struct EpubStamp {
  std::string identifier; // the book's unique identifier, "urn:uuid:…"
  std::string modified;   // UTC "YYYY-MM-DDThh:mm:ssZ"
};

// A fresh identifier and the current time.
EpubStamp newEpubStamp();

// `book` holds only writable characters (cleanBook).
Result<std::string> makeEpub(const Book &book, const EpubStamp &stamp);

} // namespace quor::exporting
