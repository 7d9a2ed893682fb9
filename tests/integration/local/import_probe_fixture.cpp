// Stands in for kavlo-local's import inspection. The inspected file holds the answer: its
// first line is the exit status, the rest is written to standard output as it is.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/runtime_protocol.hpp"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != support::runtime_protocol::kInspectImport) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  std::string status;
  if (!std::getline(in, status)) return 2;
  std::stringstream rest;
  rest << in.rdbuf();
  const std::string out = rest.str();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs("inspect fixture: answered as told\n", stderr);
  return std::atoi(status.c_str());
}
