// Saves one export with the same download function the export command uses,
// so a script can time it against other downloaders.
//   export_bench URL FILE
#include <cstdio>

#include "client/export/download.h"
#include "trellis/url.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: export_bench URL FILE\n");
    return 2;
  }
  auto url = trellis::Url::parse(argv[1]);
  if (!url) {
    std::fprintf(stderr, "invalid URL: %s\n", url.error().c_str());
    return 2;
  }
  auto done = norva::client::download_to_file(*url, argv[2]);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
