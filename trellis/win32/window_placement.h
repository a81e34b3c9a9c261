// Where a new top-level window goes and how big it is. Sizes given by the
// application are logical pixels, scaled by the dpi of the monitor the
// window opens on.
#pragma once

#include <windows.h>

#include "trellis/window.h"

namespace trellis::win32 {

// A size in logical pixels at `dpi`, in device pixels (96 is 1:1).
SIZE scale_for_dpi(const LogicalSize& size, UINT dpi);

// How far a window's frame reaches beyond its client area on each side, in
// device pixels.
struct FrameInsets {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// The frame of a window with `style` and `ex_style` at `dpi`.
FrameInsets frame_insets(DWORD style, DWORD ex_style, UINT dpi);

// The outer size of a window with the given client size, style and dpi.
SIZE frame_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

// The outer rectangle of a window whose client area is `inner` (logical),
// centred in `work_area` at `dpi`. A window that does not fit is shrunk to
// the work area, below its minimum size too where the screen is smaller
// than that: the whole window, title bar and edges, stays inside.
RECT centred_placement(const RECT& work_area, UINT dpi, const LogicalSize& inner,
                       const FrameInsets& frame);

// The least outer size the system may give a window whose client area is
// at least `min_inner` (logical) at `dpi`: that area with its frame, but
// never more than `work_area`, so that the minimum gives way on a screen
// smaller than it, and on that screen only.
SIZE minimum_frame(const LogicalSize& min_inner, UINT dpi, const FrameInsets& frame,
                   const RECT& work_area);

// A monitor's work area (without the taskbar) and its dpi.
struct MonitorArea {
  RECT work{};
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
};
MonitorArea primary_monitor();

// The monitor that `window` is on, or the nearest one.
MonitorArea monitor_of(HWND window);

}  // namespace trellis::win32
