#pragma once

#include <cstdint>

// For the socket backends only, included after their own socket headers (BSD sockets
// or Winsock, which share sockaddr_in, AF_INET, htons and htonl).
namespace quillet::auth::net {

// An IPv4 address and port (host byte order) as the socket calls take them.
template <typename Ipv4Address>
Ipv4Address ipv4_endpoint(std::uint32_t address, std::uint16_t port)
{
    Ipv4Address endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = htonl(address);
    return endpoint;
}

} // namespace quillet::auth::net
