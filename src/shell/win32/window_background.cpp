// SPDX-License-Identifier: MIT
// A window's own background, painted natively from its first frame under its web view, as the
// GTK backend paints it: the window shows its page's colours before the page has painted.
#include <cstdint>

#include "shell/core/gradient.hpp"
#include "shell/win32/backend_win32.hpp"

namespace orvanta::shell::win32 {

bool paint_background(HDC dc, const RECT& area, const WindowBackground& background) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (background.stops.empty() || width <= 0 || height <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return false;
    auto* pixels = static_cast<std::uint32_t*>(bits);  // 0x00RRGGBB: BI_RGB's order
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = core::gradient_colour_at(background, width, height, x, y);
        }
    }
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(dc, area.left, area.top, width, height, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::DeleteObject(bitmap);
    return true;
}

}  // namespace orvanta::shell::win32
