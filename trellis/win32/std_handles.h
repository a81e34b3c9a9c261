// Starting a program that inherits its three standard handles and nothing
// else: without a handle list, every inheritable handle of this process (a
// pipe of another child, say) would go to it as well.
#pragma once

#include <windows.h>

#include <string>

namespace trellis::win32 {

// CreateProcessW of exactly `program` (no search, no suffix added) with
// `command_line`, `flags` (EXTENDED_STARTUPINFO_PRESENT is added) and
// `environment` (null: this process's), its standard handles `in`, `out`
// and `err`, which must be inheritable and distinct. False with the
// system's error left in GetLastError.
bool create_process_with_std_handles(const std::wstring& program, std::wstring command_line,
                                     DWORD flags, wchar_t* environment, HANDLE in, HANDLE out,
                                     HANDLE err, PROCESS_INFORMATION& info);

}  // namespace trellis::win32
