#pragma once
// Downloads the page starts (an exported chapter, a blob URL) ask where to save with the
// GTK save dialog, starting in the user's Downloads folder.

typedef struct _WebKitWebContext WebKitWebContext;

namespace quor::shell {

void askWhereToSaveDownloads(WebKitWebContext *context);

} // namespace quor::shell
