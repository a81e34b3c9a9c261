# Turns the built-in configuration text into a C++ source in the build tree,
# with the maker's endpoints of this build put in place of the file's own.
# Inputs: INPUT, OUTPUT, CDN_BASE_URL, PLATFORM_URL, SOURCE_DIR.
file(READ "${INPUT}" text)
string(REGEX REPLACE "\nbaseUrl = \"[^\"\n]*\"" "\nbaseUrl = \"${CDN_BASE_URL}\"" text "${text}")
string(REGEX REPLACE "\nurl = \"[^\"\n]*\"" "\nurl = \"${PLATFORM_URL}\"" text "${text}")
string(HEX "${text}" hex)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; edit that file instead.
#include \"serve/modules/config/build_settings.h\"

#include \"os/path_text.h\"

namespace norva::config {
namespace {
constexpr char kText[] = {${bytes}};
}  // namespace

std::string_view embedded_config_text() { return {kText, sizeof kText}; }
std::string_view default_cdn_base_url() { return \"${CDN_BASE_URL}\"; }
// CMake hands the folder over as UTF-8.
std::filesystem::path module_source_dir() { return os::path_from_utf8(\"${SOURCE_DIR}\"); }

}  // namespace norva::config
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
