/*
 * Starts a program that inherits only the three standard handles given, by putting them in a
 * one-entry thread attribute list. The list is sized, set up, filled, handed to CreateProcessW in
 * an extended startup info, then deleted again within the one call.
 */
#include "trellis/win32/std_handles.h"

#include <vector>

namespace trellis::win32 {

bool create_process_with_std_handles(const std::wstring& program, std::wstring command_line,
                                     DWORD flags, wchar_t* environment, HANDLE in, HANDLE out,
                                     HANDLE err, PROCESS_INFORMATION& info) {
  // Asked with no list, this call only reports the byte count one attribute needs in `size`.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  HANDLE inherited[3] = {in, out, err};
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = attributes;
  // Inheritance is on, but the handle list limits it to `inherited`; CreateProcessW runs only once
  // the list has taken them.
  const bool created = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                   inherited, sizeof inherited, nullptr, nullptr) &&
                       ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, environment,
                                        nullptr, &startup.StartupInfo, &info);
  // Deleting the list may change the last error, so it is saved and put back for the caller.
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  ::SetLastError(error);
  return created;
}

}  // namespace trellis::win32
