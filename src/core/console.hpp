#pragma once
// Standard streams for a program built without a console of its own (the Windows build is
// a windowed program, so starting it from the Start menu opens no console window).

namespace quor {

// Windows: when the program was started from a console and its streams were not
// redirected, writes go to that console (UTF-8). Elsewhere, and when streams are already
// there, nothing changes. Call first thing in main.
void useParentConsole();

} // namespace quor
