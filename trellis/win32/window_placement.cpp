/*
 * Computes window sizes and positions in device pixels from logical sizes, frame insets and
 * monitor work areas. Sizes are scaled by dpi first. The frame insets measured by frame_insets are
 * then added to the scaled size. centred_placement and minimum_frame clamp the result to the work
 * area. monitor_area backs both monitor lookups.
 */
#include "trellis/win32/window_placement.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

namespace trellis::win32 {
namespace {

// One side of the client area: as wanted, or what the room leaves once the
// frame is taken off.
LONG fitted(LONG wanted, LONG room) { return std::max(LONG{0}, std::min(wanted, room)); }

// The start of a span of `size` centred in [from, to), never before `from`.
LONG centred(LONG from, LONG to, LONG size) {
  // Example: from 0 to 1920 with size 1000 gives 460; a size of 2000 would give -40, so it is held
  // at 0.
  return std::max(from, from + (to - from - size) / 2);
}

// The monitor's work area and dpi; without a monitor, the primary screen
// at the default dpi.
MonitorArea monitor_area(HMONITOR monitor) {
  MonitorArea area;
  // The full primary screen is kept when there is no monitor or its info cannot be read.
  area.work = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) area.work = info.rcWork;
  UINT dpi_x = 0, dpi_y = 0;
  // Only the horizontal dpi is kept; a failed or zero result leaves 96.
  if (monitor != nullptr &&
      SUCCEEDED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0)
    area.dpi = dpi_x;
  return area;
}

}  // namespace

SIZE scale_for_dpi(const LogicalSize& size, UINT dpi) {
  // Example: 800 logical at 144 dpi scales by 1.5 to 1200.
  const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
  return {static_cast<LONG>(std::lround(size.width * scale)),
          static_cast<LONG>(std::lround(size.height * scale))};
}

FrameInsets frame_insets(DWORD style, DWORD ex_style, UINT dpi) {
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  // Adjusting an empty rectangle pushes left and top below zero, so they are negated into insets.
  return {-frame.left, -frame.top, frame.right, frame.bottom};
}

SIZE frame_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  const FrameInsets frame = frame_insets(style, ex_style, dpi);
  return {client.cx + frame.left + frame.right, client.cy + frame.top + frame.bottom};
}

RECT centred_placement(const RECT& work_area, UINT dpi, const LogicalSize& inner,
                       const FrameInsets& frame) {
  const SIZE wanted = scale_for_dpi(inner, dpi);
  const LONG frame_x = frame.left + frame.right, frame_y = frame.top + frame.bottom;
  // Each client side is clamped to what the work area leaves after the frame, never below zero.
  const SIZE client{fitted(wanted.cx, work_area.right - work_area.left - frame_x),
                    fitted(wanted.cy, work_area.bottom - work_area.top - frame_y)};
  const SIZE outer{client.cx + frame_x, client.cy + frame_y};
  const LONG left = centred(work_area.left, work_area.right, outer.cx);
  const LONG top = centred(work_area.top, work_area.bottom, outer.cy);
  return {left, top, left + outer.cx, top + outer.cy};
}

SIZE minimum_frame(const LogicalSize& min_inner, UINT dpi, const FrameInsets& frame,
                   const RECT& work_area) {
  const SIZE least = scale_for_dpi(min_inner, dpi);
  // Example: a 600 minimum at 96 dpi with 16 of frame needs 616, but a 500-wide work area caps it
  // at 500.
  return {std::min(least.cx + frame.left + frame.right, work_area.right - work_area.left),
          std::min(least.cy + frame.top + frame.bottom, work_area.bottom - work_area.top)};
}

MonitorArea primary_monitor() {
  return monitor_area(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

MonitorArea monitor_of(HWND window) {
  return monitor_area(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

}  // namespace trellis::win32
