// The Windows desktop test's hands inside Wine, one job per first argument:
//   (copied as msedge.exe)         a stand-in Edge: writes its arguments, one a line, to
//                                  edge-args.txt beside itself and stays until killed
//   browser URL                    a stand-in default browser: writes the URL to
//                                  browser-url.txt beside itself and ends
//   buttons TITLE OUT [CLICK]      waits for the dialog titled TITLE, writes its buttons'
//                                  texts to OUT, and clicks the one labelled CLICK
//   close URL                      sends WM_CLOSE to the program's host window serving URL
//   tray URL                       right-clicks the notification-area icon of that program
//                                  and waits for its menu to show
//   menu-first                     chooses the first item of the menu that is showing
// Exit 0 when the job was done, 1 otherwise.

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring &w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring besideMe(const wchar_t *name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

void writeLines(const std::wstring &file, const std::vector<std::wstring> &lines) {
  std::ofstream out(file.c_str(), std::ios::binary);
  for (const auto &l : lines)
    out << utf8(l) << '\n';
}

// An empty title matches any.
HWND waitForWindow(const wchar_t *cls, const std::wstring &title) {
  for (int i = 0; i < 300; ++i) {
    if (HWND w = FindWindowW(cls, title.empty() ? nullptr : title.c_str()))
      return w;
    Sleep(100);
  }
  return nullptr;
}

// The popup menu on the screen (the menu window may exist, hidden, before it shows).
HWND shownMenu(int tenthsOfASecond = 300) {
  for (int i = 0; i < tenthsOfASecond; ++i) {
    HWND menu = nullptr;
    while ((menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)))
      if (IsWindowVisible(menu))
        return menu;
    Sleep(100);
  }
  return nullptr;
}

struct Buttons {
  std::vector<std::wstring> texts;
  std::vector<HWND> windows;
};

BOOL CALLBACK collectButton(HWND child, LPARAM into) {
  wchar_t cls[64], text[256];
  GetClassNameW(child, cls, 64);
  if (lstrcmpiW(cls, L"Button") == 0 && IsWindowVisible(child)) {
    GetWindowTextW(child, text, 256);
    auto *b = reinterpret_cast<Buttons *>(into);
    b->texts.push_back(text);
    b->windows.push_back(child);
  }
  return TRUE;
}

int buttons(const std::wstring &title, const std::wstring &out, const std::wstring &click) {
  HWND dialog = waitForWindow(nullptr, title);
  if (!dialog)
    return 1;
  Sleep(500); // let it draw, for the screenshot
  Buttons found;
  EnumChildWindows(dialog, collectButton, reinterpret_cast<LPARAM>(&found));
  writeLines(out, found.texts);
  for (std::size_t i = 0; i < found.texts.size(); ++i)
    if (!click.empty() && found.texts[i] == click) {
      PostMessageW(found.windows[i], BM_CLICK, 0, 0);
      return 0;
    }
  return click.empty() ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  std::wstring job = argc > 1 ? argv[1] : L"";
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (std::wstring(self).ends_with(L"\\msedge.exe")) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    writeLines(besideMe(L"edge-args.txt"), args);
    Sleep(INFINITE);
  }
  if (job == L"browser" && argc > 2) {
    writeLines(besideMe(L"browser-url.txt"), {argv[2]});
    return 0;
  }
  if (job == L"buttons" && argc > 3)
    return buttons(argv[2], argv[3], argc > 4 ? argv[4] : L"");
  if ((job == L"close" || job == L"tray") && argc > 2) {
    HWND host = waitForWindow(L"QuorvelHostWindow", argv[2]);
    if (!host)
      return 1;
    if (job == L"close")
      return PostMessageW(host, WM_CLOSE, 0, 0) ? 0 : 1;
    // What the notification area sends on a right click: the icon's message, WM_RBUTTONUP.
    // A user whose click opened nothing clicks again.
    for (int click = 0; click < 3; ++click) {
      if (!PostMessageW(host, WM_APP + 10, 1, WM_RBUTTONUP))
        return 1;
      if (shownMenu(100))
        return 0;
    }
    return 1;
  }
  if (job == L"menu-first") {
    // The keys a user presses: down to the first item, then Enter.
    HWND menu = shownMenu();
    if (!menu)
      return 1;
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
  }
  return 1;
}
