#include "support/runtime_protocol.hpp"

namespace support::runtime_protocol {

std::string announcement(uint16_t port) {
  return std::string(kAnnounced) + "http://" + kLoopback + ":" + std::to_string(port) + "/\n";
}

std::string refusal_line(std::string_view refusal, std::string reason) {
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return std::string(refusal) + " " + reason + "\n";
}

}  // namespace support::runtime_protocol
