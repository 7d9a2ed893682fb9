// Reads the configured update key as the program will, while the program is built: a key that
// does not parse stops the build instead of failing the first update check of every copy.

#include <cstdio>

#include "support/files.hpp"
#include "update/minisign.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavlo-check-update-key FILE_HOLDING_THE_KEY\n");
    return 2;
  }
  auto text = support::read_file(argv[1]);
  if (!text) {
    std::fprintf(stderr, "kavlo-check-update-key: %s: %s\n", argv[1], text.error().c_str());
    return 2;
  }
  auto key = kavlo::update::minisign::read_public_key_base64(*text);
  if (key) return 0;
  std::fprintf(stderr,
               "KAVLO_UPDATE_PUBKEY cannot be read: %s.\n"
               "It is the Base64 of the whole public-key file that minisign -G wrote (both of its "
               "lines), for example:\n"
               "  cmake -B build -DKAVLO_UPDATE_PUBKEY=\"$(base64 -w0 release.pub)\"\n",
               key.error().c_str());
  return 1;
}
