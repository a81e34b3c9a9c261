# The libraries the Windows build needs that Debian does not ship for that
# target, built from Debian's own sources into a cached prefix:
#   - GoogleTest and GoogleMock, from the googletest package's sources;
#   - Brotli (encoder and decoder), from the brotli source package (apt-get source);
#   - cpp-httplib's header-only form, from its source package (apt-get source);
#   - the header-only libraries (toml++, {fmt}, nlohmann/json, asio), linked in
#     from their Debian packages, each with a small CMake package file.
# The prefix is keyed by the package versions and this recipe, so a new
# version or recipe builds a fresh one and a repeated run costs nothing.

win_deps_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

win_deps_key() {
  {
    dpkg-query -W -f='${Package} ${Version}\n' googletest libbrotli-dev \
      g++-mingw-w64-x86-64-posix libfmt-dev libcpp-httplib-dev libtomlplusplus-dev nlohmann-json3-dev libasio-dev
    cat "${BASH_SOURCE[0]}" "$win_deps_root/cmake/mingw-w64-x86_64.cmake"
  } | sha256sum | cut -c1-16
}

# The prefix of this machine's packages and recipe.
win_deps_prefix() {
  echo "${NORVA_WIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norva/win64}/$(win_deps_key)"
}

win_deps_cmake() {
  local source=$1 build=$2 prefix=$3
  shift 3
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$win_deps_root/cmake/mingw-w64-x86_64.cmake" \
    -DNORVA_WIN_DEPS="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
  cmake --install "$build" >/dev/null
}

win_deps_gtest() {
  local prefix=$1 work=$2
  win_deps_cmake /usr/src/googletest "$work/googletest" "$prefix" \
    -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=OFF
}

# Fetches a package's Debian source into $work/src/<package> through a private
# apt state that carries a deb-src twin of each of the machine's own deb
# entries; the machine's apt configuration stays untouched. The version is
# that of the installed binary package named second.
win_deps_source() {
  local package=$1 binary=$2 work=$3 apt=$3/apt
  local options=(-o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache::Archives=$apt/archives"
    -o "APT::Sandbox::User=root")
  if [ ! -d "$apt" ]; then
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/archives/partial"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed -e 's/^Types:.*$/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt/sources.list.d/main.list"
    fi
    apt-get "${options[@]}" update -qq >/dev/null
  fi
  local version
  version=$(dpkg-query -W -f='${source:Version}' "$binary")
  mkdir -p "$work/src/$package.get"
  (cd "$work/src/$package.get" &&
    apt-get "${options[@]}" source -qq --download-only "$package=$version" >/dev/null &&
    dpkg-source -x --no-check ./"${package}"_*.dsc "$work/src/$package" >/dev/null)
}

win_deps_brotli() {
  local prefix=$1 work=$2
  win_deps_source brotli libbrotli-dev "$work"
  win_deps_cmake "$work/src/brotli" "$work/brotli" "$prefix" \
    -DBROTLI_DISABLE_TESTS=ON -DBROTLI_BUNDLED_MODE=OFF
}

# cpp-httplib (the export tests' server): Debian's package splits it into a
# header and a Linux library; its source holds the whole header-only form,
# which needs only the system's sockets.
win_deps_httplib() {
  local prefix=$1 work=$2
  win_deps_source cpp-httplib libcpp-httplib-dev "$work"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$work/src/cpp-httplib/httplib.h" "$prefix/include/httplib.h"
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
Name: cpp-httplib
Description: A C++ HTTP server and client library, header-only
Version: $(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
Libs: -lws2_32
Cflags: -I$prefix/include
PC
}

win_deps_headers() {
  local prefix=$1 name
  mkdir -p "$prefix/include" "$prefix/lib/cmake"
  for name in toml++ fmt nlohmann asio asio.hpp; do
    ln -sfn "/usr/include/$name" "$prefix/include/$name"
  done
  # Header-only forms: Debian's own package files name Linux libraries.
  mkdir -p "$prefix/lib/cmake/fmt" "$prefix/lib/cmake/tomlplusplus" "$prefix/lib/cmake/nlohmann_json"
  cat >"$prefix/lib/cmake/fmt/fmt-config.cmake" <<'CMAKE'
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
  target_include_directories(fmt::fmt SYSTEM INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../../../include)
endif()
CMAKE
  cat >"$prefix/lib/cmake/tomlplusplus/tomlplusplus-config.cmake" <<'CMAKE'
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
  target_include_directories(tomlplusplus::tomlplusplus SYSTEM INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../../../include)
endif()
CMAKE
  cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_json-config.cmake" <<'CMAKE'
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../../../include)
endif()
CMAKE
}

# Builds the prefix unless this machine has it already; prints its path.
build_win_deps() {
  local prefix
  prefix=$(win_deps_prefix)
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return
  fi
  echo "setup-deps: building the Windows libraries into $prefix" >&2
  local work
  work=$(mktemp -d)
  rm -rf "$prefix"
  mkdir -p "$prefix"
  win_deps_headers "$prefix"
  win_deps_gtest "$prefix" "$work"
  win_deps_brotli "$prefix" "$work"
  win_deps_httplib "$prefix" "$work"
  rm -rf "$work"
  touch "$prefix/.complete"
  echo "$prefix"
}
