// SPDX-License-Identifier: MIT
// Window queries: always about the window of the page that asks, never another one. The program
// is per-monitor DPI aware, so sizes and positions are in physical pixels (where GTK answers in
// its logical pixels); scale_factor (the window's DPI / 96) converts them back to logical ones.
#include <shellscalingapi.h>

#include "platform/platform.hpp"
#include "shell/win32/facilities_win32.hpp"

namespace orvanta::shell::win32 {

using nlohmann::json;

namespace {

// Answers a page's questions about its window from a table whose rows pair an operation's name
// with a function from a window handle to JSON. window_query_operations wraps each row in a
// closure that finds the caller's window by label and checks it when the call comes, so the query
// functions do not check the handle themselves. Nothing is cached: each answer is read from the
// system at that moment. Rows about the whole desktop or the user's settings ignore the handle.
json size(const RECT& rect) { return {{"width", rect.right - rect.left}, {"height", rect.bottom - rect.top}}; }
json point(LONG x, LONG y) { return {{"x", x}, {"y", y}}; }

// A DPI of 0 stands for a failed query and counts as 96, so the scale is then 1.0; 144 gives 1.5.
double scale_of_dpi(UINT dpi) {
    return static_cast<double>(dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI) / USER_DEFAULT_SCREEN_DPI;
}

// Null when there is no monitor or it can no longer be queried, for instance because it was
// unplugged after its handle was obtained.
json monitor_json(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // GetMonitorInfoW tells the plain structure from the extended one by this size; the device
    // name is filled in only for the extended one.
    info.cbSize = sizeof info;
    if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return nullptr;
    UINT dpi_x = 0, dpi_y = 0;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 0;
    // Positions are in virtual-screen coordinates, so a monitor to the left of the primary one has
    // a negative x. The work area is the monitor without the taskbar and docked toolbars.
    return {
        {"name", platform::win32::narrow(info.szDevice)},
        {"position", point(info.rcMonitor.left, info.rcMonitor.top)},
        {"size", size(info.rcMonitor)},
        {"work_area", {{"position", point(info.rcWork.left, info.rcWork.top)}, {"size", size(info.rcWork)}}},
        {"scale_factor", scale_of_dpi(dpi_x)},
    };
}

RECT window_rect(HWND window) {
    // Zeroed first, so a failed call yields an empty rectangle at 0,0 and not stray values.
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// A client rectangle starts at 0,0, so this is the size of the content without borders, title bar
// or menu bar.
json inner_size(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return size(client);
}

json inner_position(HWND window) {
    // The client area's own origin, mapped to the screen, is the top left corner of the content;
    // outer_position gives that of the frame.
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    return point(origin.x, origin.y);
}

json outer_position(HWND window) {
    const RECT rect = window_rect(window);
    return point(rect.left, rect.top);
}

LONG_PTR style_of(HWND window) { return ::GetWindowLongPtrW(window, GWL_STYLE); }

// Windows has no fullscreen state of its own: a window without a caption that covers its whole
// monitor is what fullscreen means there.
bool is_fullscreen(HWND window) {
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a window
    // with only a thin border has no caption. is_decorated uses the same test.
    if ((style_of(window) & WS_CAPTION) == WS_CAPTION || ::IsIconic(window)) return false;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return false;
    const RECT rect = window_rect(window);
    // Compared with the full monitor and not its work area: on a 1920x1080 monitor with a 40 pixel
    // taskbar, a captionless 1920x1040 window is not fullscreen.
    return ::EqualRect(&rect, &info.rcMonitor) != FALSE;
}

json available_monitors(HWND) {
    json monitors = json::array();
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            // The callback must be a plain function pointer and so cannot capture; the array
            // travels through LPARAM. The enumeration ends before the call returns, so the pointer
            // to the local stays valid.
            reinterpret_cast<json*>(data)->push_back(monitor_json(monitor));
            // TRUE asks for the next monitor; FALSE would stop the enumeration.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

json title(HWND window) {
    // One character more than the length, for the terminating null that GetWindowTextW writes. For
    // "Home" the buffer holds 5, the call returns 4, and the resize drops the null. The reported
    // length may exceed the real one, so the returned count decides.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return platform::win32::narrow(text);
}

// The apps' colour mode the user chose in the settings; light when it was never set.
json theme(HWND) {
    // Only a successful read of 0 means dark; a missing value, or one that is not a DWORD, leaves
    // the answer light.
    DWORD light = 1;
    DWORD bytes = sizeof light;
    const LSTATUS read =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes);
    return read == ERROR_SUCCESS && light == 0 ? "dark" : "light";
}

using Query = json (*)(HWND);

struct QueryRow {
    const char* operation;
    Query query;
};

// The lambdas capture nothing, so they convert to the Query pointer; those that yield a bool or a
// double need the explicit json return type for it. is_focused compares with the foreground
// window, which is a top-level one, so it stays true while a child such as the web view has the
// keyboard.
const QueryRow kQueries[] = {
    {"inner_size", inner_size},
    {"outer_size", [](HWND w) { return size(window_rect(w)); }},
    {"inner_position", inner_position},
    {"outer_position", outer_position},
    {"scale_factor", [](HWND w) -> json { return scale_of_dpi(::GetDpiForWindow(w)); }},
    {"current_monitor", [](HWND w) { return monitor_json(::MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST)); }},
    {"primary_monitor", [](HWND) { return monitor_json(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)); }},
    {"available_monitors", available_monitors},
    {"title", title},
    {"theme", theme},
    {"is_maximized", [](HWND w) -> json { return ::IsZoomed(w) != FALSE; }},
    {"is_minimized", [](HWND w) -> json { return ::IsIconic(w) != FALSE; }},
    {"is_fullscreen", [](HWND w) -> json { return is_fullscreen(w); }},
    {"is_focused", [](HWND w) -> json { return ::GetForegroundWindow() == w; }},
    {"is_visible", [](HWND w) -> json { return ::IsWindowVisible(w) != FALSE; }},
    {"is_decorated", [](HWND w) -> json { return (style_of(w) & WS_CAPTION) == WS_CAPTION; }},
    {"is_resizable", [](HWND w) -> json { return (style_of(w) & WS_THICKFRAME) != 0; }},
};

}  // namespace

facilities::OperationTable window_query_operations(WindowByLabel window_by_label) {
    facilities::OperationTable operations;
    for (const QueryRow& row : kQueries) {
        // The row and the lookup are captured by value, so the closure depends on nothing local to
        // this function.
        operations[row.operation] = [window_by_label, row](const json&,
                                                           const bridge::PageLocation& caller) -> CommandResult {
            HWND window = window_by_label ? window_by_label(caller.window_label) : nullptr;
            // A label without a window and a handle already destroyed get the same error, which
            // names the operation and the label.
            if (window == nullptr || !::IsWindow(window)) {
                return make_error(std::string("window.") + row.operation + ": the window \"" +
                                  caller.window_label + "\" is gone");
            }
            return row.query(window);
        };
    }
    return operations;
}

}  // namespace orvanta::shell::win32
