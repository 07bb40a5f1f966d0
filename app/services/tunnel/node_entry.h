// One connection node as the connect road hands it to the tunnel monitor.
#pragma once

#include <string>

namespace qel {

struct NodeEntry {
  std::string config;  // the node's full runtime JSON config; never reported
  std::string host;    // "" when the config names no upstream server
  int port = 0;        // 0 when it names none
  std::string nodeId;  // "" when the backend gave none
};

}  // namespace qel
