#pragma once
// The export routes: a work (or some of its chapters) sent as JSON comes back as an EPUB
// book or a Word document, answered as a file to save. Nothing is stored: an export
// never touches the workspace.
//
// Body: {"title": text, "author": text, "chapters": [{"title": text, "text": text}]}.
// Characters XML cannot hold are dropped; the answer's X-Dropped-Characters header says
// how many, so the page can tell the author.

#include "net/router.hpp"

#include <cstddef>

namespace quor::desktop {

// A whole workspace may be exported, so the workspace's own limit holds.
inline constexpr std::size_t kExportBodyLimit = 20 * 1024 * 1024;

inline constexpr const char *kNothingToExport = "没有可导出的章节";
inline constexpr const char *kExportFailedPrefix = "导出失败：";
inline constexpr const char *kDroppedHeader = "X-Dropped-Characters";

// "POST /api/export/epub" and "POST /api/export/docx".
void addExportRoutes(net::Router &router);

} // namespace quor::desktop
