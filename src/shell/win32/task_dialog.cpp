#include "shell/win32/task_dialog.hpp"

#include "core/log.hpp"
#include "core/utf16.hpp"

#include <windows.h>

#include <commctrl.h>

namespace quor::shell {

namespace {

constexpr int kFirstButtonId = 100;

using TaskDialogIndirectFn = HRESULT(WINAPI *)(const TASKDIALOGCONFIG *, int *, int *, BOOL *);

// The task dialog lives in version 6 of the common controls, which the program's
// embedded manifest asks for; looked up at run time so that a program without it still
// starts and shows its text.
TaskDialogIndirectFn taskDialogIndirect() {
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  if (!controls)
    return nullptr;
  return reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void *>(GetProcAddress(controls, "TaskDialogIndirect")));
}

} // namespace

int showTaskDialog(const std::string &title, const std::string &message,
                   const std::vector<std::string> &buttons) {
  std::wstring wideTitle = widen(title), wideMessage = widen(message);
  auto dialog = taskDialogIndirect();
  if (!dialog) {
    logLine("dialog", "the task dialog is unavailable; showing a plain message box");
    MessageBoxW(nullptr, wideMessage.c_str(), wideTitle.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return buttons.empty() ? -1 : 0;
  }
  std::vector<std::wstring> labels;
  for (const auto &b : buttons)
    labels.push_back(widen(b));
  std::vector<TASKDIALOG_BUTTON> custom;
  for (std::size_t i = 0; i < labels.size(); ++i)
    custom.push_back({kFirstButtonId + static_cast<int>(i), labels[i].c_str()});

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = wideTitle.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = wideMessage.c_str();
  config.cButtons = static_cast<UINT>(custom.size());
  config.pButtons = custom.empty() ? nullptr : custom.data();
  // Without buttons of its own the dialog shows OK.
  if (custom.empty())
    config.dwCommonButtons = TDCBF_OK_BUTTON;
  else
    config.nDefaultButton = kFirstButtonId;
  int chosen = 0;
  if (HRESULT hr = dialog(&config, &chosen, nullptr, nullptr); FAILED(hr)) {
    logLine("dialog", "the task dialog failed (" + std::to_string(hr) + ")");
    MessageBoxW(nullptr, wideMessage.c_str(), wideTitle.c_str(), MB_OK | MB_ICONERROR);
    return -1;
  }
  int index = chosen - kFirstButtonId;
  return index >= 0 && index < static_cast<int>(custom.size()) ? index : -1;
}

} // namespace quor::shell
