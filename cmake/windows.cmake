# The Windows build (mingw-w64, see mingw-w64-x86_64.cmake): what differs from
# the Linux build in one place. Included after GoogleTest's module.

# Windows 10 API, wide-character entry points; no min/max macros, and no
# winsock.h from windows.h (asio needs winsock2.h).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN)

# The header-only libraries (asio has no package file of its own).
include_directories(SYSTEM ${NORVA_WIN_DEPS}/include)

# The WebView2 SDK (scripts/lib/webview2-sdk.sh restores it): its header for
# the web view, and the x64 loader shipped beside the client. The header names
# EventToken.h, which mingw-w64 ships in lower case; a folder of the build
# tree carries the name it asks for.
set(NORVA_WEBVIEW2_SDK "${NORVA_WEBVIEW2_SDK}" CACHE PATH
  "Folder of the restored Microsoft.Web.WebView2 package")
set(NORVA_WEBVIEW2_HEADER ${NORVA_WEBVIEW2_SDK}/build/native/include/WebView2.h)
set(NORVA_WEBVIEW2_LOADER ${NORVA_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)
foreach(sdk_file ${NORVA_WEBVIEW2_HEADER} ${NORVA_WEBVIEW2_LOADER})
  if(NOT EXISTS ${sdk_file})
    message(FATAL_ERROR "The WebView2 SDK is missing ${sdk_file}: run scripts/setup-deps, "
      "then configure with -DNORVA_WEBVIEW2_SDK=\"$(source scripts/lib/webview2-sdk.sh; webview2_sdk_dir)\"")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/webview2-shim/EventToken.h "#include <eventtoken.h>\n")
add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE
  ${CMAKE_BINARY_DIR}/webview2-shim ${NORVA_WEBVIEW2_SDK}/build/native/include)

# Target programs (tests, build-time tools) run under Wine, in a prefix of this
# build tree so no user's own Wine settings take part.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/scripts/lib/wine-run ${CMAKE_BINARY_DIR}/wine)

# Cases that pin down POSIX behaviour with no Windows counterpart; the rest of
# each program runs.
set(windows_skipped_norva_config_tests
  # strerror texts ("No such file or directory (os error 2)"); Windows has
  # its FormatMessage texts ("File not found. (os error 2)")
  ResolveSettings.NamedFileWinsAndNeverFallsBack
  LoadConfigFile.ReadFailuresCarryThePathAndSystemError
  # symbolic links, which Wine cannot create
  ChooseConfigSource.FirstCandidateThenCurrentFolderThenBuiltIn
  # a C:\ path written inside a double-quoted .env value, where a backslash
  # starts an escape
  ProcessState.LoadServeConfigAppliesDotenvFromAParentFolder)
set(windows_skipped_trellis_plugins_tests
  # reads the program's own path from /proc/self/exe
  PluginTest.ShellNamesSidecarsThroughItsResolver)
set(windows_skipped_norva_export_tests
  # strerror texts and errno values; Windows has its own codes and texts
  DownloadTest.WriteFailuresGiveTheSystemsText
  DownloadTest.AFailingFileSystemLeavesTheOldFile
  # POSIX permission bits; Windows keeps only a read-only flag
  DownloadTest.KeepsTheReplacedFilesPermissions
  # symbolic links, which Wine cannot create
  DownloadTest.WritesThroughASymbolicLink
  # Wine's WinHTTP ends a chunked body quietly when the connection closes
  # before the last chunk, so the break goes unnoticed there
  DownloadTest.ABodyBrokenOffBetweenChunksFails)
set(windows_skipped_norva_export_command_tests
  # a file name holding a lone surrogate, which Windows takes but Wine cannot
  # write to its Unix file system ("File not found")
  SaveExportArchiveTest.PathThatIsNoUtf8IsAnsweredWithReplacement)
set(windows_skipped_client_log_test
  # a POSIX TZ rule for the local time
  ClientLogTest.StampIsLocalTimeWithMillisecondsCutNotRounded
  # a symbolic link to /dev/full
  ClientLogTest.FailedWriteClosesTheLogForGoodWithoutTellingAnyone)
set(windows_skipped_client_relay_test
  # the service is a POSIX shell script
  RelayTest.RecordsARealServiceInOrderWithItsExitLast)
set(windows_skipped_client_webview_runtime_test
  # symbolic links, which Wine cannot create
  WebviewRuntimeTest.ChoosesTheGreatestRuntimeFolderByName
  # variables set to the empty text: the C runtime's _putenv_s removes them
  WebviewRuntimeTest.ExistingVariableOrMissingBaseLeavesEverythingAlone
  WebviewRuntimeTest.EmptyBaseSearchesUnderTheCurrentFolder
  # strerror texts
  WebviewDataDirTest.CreatesReusesOrWarns)
set(windows_skipped_client_health_test
  # Wine's tables name no owner for any listener (its server holds the
  # sockets), so there every listener counts as the service's and another
  # program's goes unnoticed
  HealthTest.OnlyTheServicesOwnProcessesHoldItsListener
  HealthTest.AReadyAnswerFromAnotherProgramsListenerFailsTheWait
  HealthTest.AnswersFromAForeignListenerAreTriedAgain)
set(windows_skipped_client_app_test
  # Wine's tables name no owner for any listener: another program's goes
  # unnoticed there
  ClientStartup.AnotherProgramOnTheChosenPortIsNotTheService
  # find the service among this process's children in /proc
  ClientStartup.NormalStartOpensMainWindowAndCloseStopsTheService
  # the services are POSIX shell scripts
  Probes/ClientStartupLoginPath.*
  ClientHooks.CloseHidesTheWindowBeforeTheServiceIsStopped
  # strerror texts
  Steps/ClientStartupFailure.ShowsTheTextStopsTheServiceAndExitsWithOne/spawn_failure
  # a service that sits out SIGTERM; Windows stops it with TerminateProcess
  ClientStartup.BrokenStateLockIsLetGoBeforeTheServiceIsStopped)
set(windows_skipped_client_window_callbacks_test
  # the folder comes from XDG_DATA_HOME; Windows asks for the LocalAppData
  # known folder
  WebviewDataDirTest.LivesInTheApplicationsLocalDataFolder)

# Every start of a test program under Wine costs a Wine process start, and
# listing a program's cases would run it at build time: one test per program.
function(gtest_discover_tests target)
  cmake_parse_arguments(arg "" "" "PROPERTIES" ${ARGN})
  set(filter)
  if(DEFINED windows_skipped_${target})
    list(JOIN windows_skipped_${target} ":" skipped)
    set(filter "--gtest_filter=-${skipped}")
  endif()
  add_test(NAME ${target} COMMAND ${target} --gtest_color=no ${filter})
  # The tests set variables with the POSIX calls.
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/cmake/win32/posix_env.h)
  if(arg_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
