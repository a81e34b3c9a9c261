// The program's entry on Linux.
#include <csignal>

#include "client/run.h"
#include "trellis/platform.h"
#include "trellis/process.h"

int main() {
  // Started with a standard stream closed, the log file would take its place
  // and the service's lines meant for standard error would land inside it.
  trellis::ensure_standard_streams();
  // Standard error may be a pipe whose reader has gone; losing a line there
  // must not end the client.
  std::signal(SIGPIPE, SIG_IGN);
  // The desktop reports no icon size, so the embedded images at the size
  // rule's fallback.
  norva::client::run(norva::context::embedded_icon_loader(trellis::decode_image));
}
