// Build-time generator: turns files into C++ source, each as a function that
// returns its bytes, optionally Brotli-compressed first.
//
//   embed_bytes OUTPUT NAMESPACE [--brotli] SYMBOL=INPUT...
//
// "--brotli" applies to the pairs after it.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(const std::vector<unsigned char>& raw) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(raw.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), raw.data(), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

void write_function(std::ostream& out, const std::string& symbol,
                    const std::vector<unsigned char>& bytes) {
  out << "std::span<const std::uint8_t> " << symbol << "() {\n"
      << "  static constexpr std::uint8_t kBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out << (i % 16 == 0 ? "\n      " : " ") << static_cast<unsigned>(bytes[i]) << ",";
  out << "\n  };\n  return kBytes;\n}\n\n";
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 4) {
    std::fprintf(stderr, "usage: embed_bytes OUTPUT NAMESPACE [--brotli] SYMBOL=INPUT...\n");
    return 2;
  }
  std::ostringstream out;
  out << "// Generated at build time; do not edit.\n#include <cstdint>\n#include <span>\n\n"
      << "namespace " << argv[2] << " {\n\n";
  bool brotli = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--brotli") {
      brotli = true;
      continue;
    }
    const auto eq = arg.find('=');
    if (eq == std::string::npos) throw std::runtime_error("expected SYMBOL=INPUT, got " + arg);
    const auto raw = read_file(arg.substr(eq + 1));
    write_function(out, arg.substr(0, eq), brotli ? compress(raw) : raw);
  }
  out << "}  // namespace " << argv[2] << "\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  return file ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "embed_bytes: %s\n", e.what());
  return 1;
}
