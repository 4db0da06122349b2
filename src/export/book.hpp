#pragma once
// A work as the exports take it: its title, its author's name and the chapters to put in
// the file, in order. Texts are UTF-8 as the author typed them.

#include <string>
#include <vector>

namespace quor::exporting {

struct Chapter {
  std::string title;
  std::string text;
};

struct Book {
  std::string title;
  std::string author;
  std::vector<Chapter> chapters;
};

// Titles an author left empty still need a name in a table of contents.
inline constexpr const char *kUntitledWork = "未命名作品";
inline constexpr const char *kUntitledChapter = "未命名章节";

} // namespace quor::exporting
