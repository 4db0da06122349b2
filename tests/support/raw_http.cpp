/*
 * A small HTTP/1.1 client over a plain loopback socket, so that tests decide the exact bytes sent
 * and see the answer unprocessed. Received bytes collect in one buffer, and the head, chunk and
 * body readers each take their part from its front. What is left over belongs to the next read on
 * the same connection, so answers must be read in the order they arrive. Network errors do not
 * throw; they show as short or empty results.
 */
#include "support/raw_http.hpp"

#include "net/asio.hpp"
#include "net/socket_wait.hpp"

namespace quor::test {

namespace {
bool equalsNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
} // namespace

// The first match wins. A missing header and an empty one both give an empty string; hasHeader()
// tells them apart.
std::string RawResponse::header(const std::string &name) const {
  for (const auto &[n, v] : headers)
    if (equalsNoCase(n, name))
      return v;
  return {};
}

bool RawResponse::hasHeader(const std::string &name) const {
  for (const auto &[n, v] : headers)
    if (equalsNoCase(n, name))
      return true;
  return false;
}

struct RawConnection::Impl {
  net::asio::io_context io;
  net::Tcp::socket socket{io};
  std::string buffer;
  bool ok = false;

  // Makes one blocking read and appends what came; false means the connection ended or failed.
  bool fill() {
    char tmp[65536];
    boost::system::error_code ec;
    auto n = socket.read_some(net::asio::buffer(tmp), ec);
    if (ec || n == 0)
      return false;
    buffer.append(tmp, n);
    return true;
  }
  // Takes one line without its CRLF. A line split over several reads stays in the buffer until its
  // end arrives.
  bool line(std::string &out) {
    for (;;) {
      auto p = buffer.find("\r\n");
      if (p != std::string::npos) {
        out = buffer.substr(0, p);
        buffer.erase(0, p + 2);
        return true;
      }
      if (!fill())
        return false;
    }
  }
  bool bytes(std::size_t n, std::string &out) {
    while (buffer.size() < n)
      if (!fill())
        return false;
    out = buffer.substr(0, n);
    buffer.erase(0, n);
    return true;
  }
};

RawConnection::RawConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  boost::system::error_code ec;
  impl_->socket.connect({net::asio::ip::make_address("127.0.0.1"), port}, ec);
  impl_->ok = !ec;
}

RawConnection::~RawConnection() = default;

bool RawConnection::connected() const {
  return impl_->ok;
}

void RawConnection::send(const std::string &bytes) {
  boost::system::error_code ec;
  net::asio::write(impl_->socket, net::asio::buffer(bytes), ec);
}

RawResponse RawConnection::readHead() {
  RawResponse r;
  std::string l;
  if (!impl_->line(l))
    return r;
  // In "HTTP/1.1 200 OK" the three digits start at offset 9, so a usable status line has at least
  // 12 characters.
  if (l.size() >= 12)
    r.status = std::stoi(l.substr(9, 3));
  while (impl_->line(l) && !l.empty()) {
    auto c = l.find(':');
    std::string v = c == std::string::npos ? "" : l.substr(c + 1);
    while (!v.empty() && v.front() == ' ')
      v.erase(0, 1);
    r.headers.emplace_back(l.substr(0, c), v);
  }
  return r;
}

std::string RawConnection::readChunk() {
  std::string l;
  if (!impl_->line(l))
    return {};
  // The size is hexadecimal, so "1a" means 26 bytes; parsing stops at a semicolon, which skips a
  // chunk extension.
  std::size_t n = std::stoul(l, nullptr, 16);
  std::string data;
  if (n == 0) {
    impl_->line(l);
    return {};
  }
  impl_->bytes(n, data);
  // Takes the CRLF that follows the data, or the next size line would read as empty.
  impl_->line(l);
  return data;
}

RawResponse RawConnection::read(bool head) {
  RawResponse r = readHead();
  // These answers have no body even when they carry a Content-Length, and waiting for one would
  // block.
  if (r.status == 0 || head || r.status == 204 || r.status == 304)
    return r;
  if (equalsNoCase(r.header("Transfer-Encoding"), "chunked")) {
    for (std::string c = readChunk(); !c.empty(); c = readChunk())
      r.body += c;
  } else if (r.hasHeader("Content-Length")) {
    impl_->bytes(std::stoul(r.header("Content-Length")), r.body);
  } else {
    // With neither length nor chunks, the body runs until the peer closes.
    while (impl_->fill()) {
    }
    r.body = std::move(impl_->buffer);
    impl_->buffer.clear();
  }
  return r;
}

bool RawConnection::closedByPeer(int waitMs) {
  // Unread bytes mean there is still an answer to take, so this counts as not closed.
  if (!impl_->buffer.empty())
    return false;
  if (!net::waitReadable(impl_->socket.native_handle(), std::chrono::milliseconds(waitMs)))
    return false;
  char c;
  boost::system::error_code ec;
  auto n = impl_->socket.read_some(net::asio::buffer(&c, 1), ec);
  // The probe took a real byte; it goes back so that the next read finds it.
  if (n == 1)
    impl_->buffer.push_back(c);
  return ec.failed();
}

void RawConnection::close() {
  boost::system::error_code ec;
  impl_->socket.close(ec);
}

RawResponse rawRequest(std::uint16_t port, const std::string &method, const std::string &target,
                       const std::vector<std::string> &extraHeaders, const std::string &body,
                       bool addHost) {
  RawConnection c(port);
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  if (addHost)
    req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto &h : extraHeaders)
    req += h + "\r\n";
  // A POST without a body still says Content-Length: 0, while a GET without one sends no length at
  // all.
  if (!body.empty() || method == "POST")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  c.send(req);
  return c.read(method == "HEAD");
}

} // namespace quor::test
