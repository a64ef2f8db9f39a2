// A small HTTP/1.0 server on 127.0.0.1 (a free port) for the download tests. Each route
// answers a path with a fixed response; a route marked `stall` reads the request and then
// sends nothing until the server stops. One thread per connection; all joined on destruction.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tsumugi::test_support {

// Routes match the request path exactly. The constructor starts the accept thread at once, and
// every accepted connection gets its own thread, appended to connections_ under mutex_.
class HttpServer {
 public:
  struct Route {
    std::string response;  // status line, headers, blank line and body, sent as they are
    bool stall = false;
  };

  // Leaving sin_port at zero lets the system pick a free port, which getsockname reads back. The
  // acceptor starts last, after listener_ and port_ are set.
  explicit HttpServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  // stopping_ is set first so every waitReadable and stall loop ends within one 20 ms slice. The
  // acceptor is joined before mutex_ is taken, so no thread can be appended while connections_ is
  // being joined.
  ~HttpServer() {
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (std::thread& t : connections_) t.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // A 200 response with `body`, stating its length or not.
  static Route ok(const std::string& body, bool withLength = true) {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return {head + "\r\n" + body};
  }
  static Route redirect(const std::string& location) {
    return {"HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"};
  }

 private:
  // Polls in 20 ms slices so stopping_ is rechecked. It returns false only when stopping, and true
  // on any reported event, including hang-up or error, which the following recv then sees.
  bool waitReadable(int fd) {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void acceptLoop() {
    while (waitReadable(listener_)) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Reads until the blank line that ends the headers, until the peer closes, or until stop; any
  // body is not read. The path is the second space-separated token, so "GET /a.bin HTTP/1.0" gives
  // "/a.bin". An empty request gives start 0 and an empty path.
  void serve(int fd) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && waitReadable(fd)) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    auto route = routes_.find(path);
    if (route == routes_.end()) {
      sendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    } else if (route->second.stall) {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      sendAll(fd, route->second.response);
    }
    ::close(fd);
  }

  // Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
  // error return instead of SIGPIPE, and the loop then stops silently.
  static void sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  std::map<std::string, Route> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

}  // namespace tsumugi::test_support
