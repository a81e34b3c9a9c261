# The WebView2 SDK of the Windows build: the NuGet package
# Microsoft.Web.WebView2 at the version that scripts/webview2-sdk pins, its
# content checked against the lock file there, restored into a cache outside
# the tree. The build takes WebView2.h and the x64 WebView2Loader.dll from it.

webview2_sdk_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

webview2_sdk_cache() {
  echo "${NORVA_NUGET_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norva/nuget}"
}

# The package's folder (it holds build/native/include/WebView2.h).
webview2_sdk_dir() {
  local version
  version=$(sed -n 's/.*"resolved": "\([^"]*\)".*/\1/p' \
    "$webview2_sdk_root/scripts/webview2-sdk/packages.lock.json")
  echo "$(webview2_sdk_cache)/packages/microsoft.web.webview2/$version"
}

# Restores the package unless this machine has it already; prints its folder.
restore_webview2_sdk() {
  local dir cache work
  dir=$(webview2_sdk_dir)
  if [ -f "$dir/build/native/include/WebView2.h" ] && [ -f "$dir/build/native/x64/WebView2Loader.dll" ]; then
    echo "$dir"
    return
  fi
  cache=$(webview2_sdk_cache)
  echo "setup-deps: restoring the WebView2 SDK into $cache" >&2
  # Restoring writes beside the project: do it in a copy.
  work=$(mktemp -d)
  cp "$webview2_sdk_root"/scripts/webview2-sdk/* "$work/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/webview2-sdk.csproj" --locked-mode --packages "$cache/packages" >&2
  rm -rf "$work"
  echo "$dir"
}
