/*
 * Connects to one numeric address, sends a single GET and reports whether the first read brought
 * any bytes, whatever status they carry.
 */
#include "net/probe.hpp"

#include "net/asio.hpp"

namespace quor::net {

bool probeHTTP(const std::string &host, std::uint16_t port, const std::string &path) {
  asio::io_context io;
  Tcp::socket socket(io);
  beast::error_code ec;
  // Parses an IP literal and looks up no names, so "localhost" gives false.
  auto address = asio::ip::make_address(host, ec);
  if (ec)
    return false;
  socket.connect(Tcp::endpoint(address, port), ec);
  if (ec)
    return false;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request), ec);
  if (ec)
    return false;
  char first[16];
  auto n = socket.read_some(asio::buffer(first), ec);
  return n > 0;
}

} // namespace quor::net
