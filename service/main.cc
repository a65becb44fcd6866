// veltro-service: the service as a program.

#include <CLI/CLI.hpp>
#include <charconv>
#include <csignal>
#include <iostream>

#include "keel/net.h"
#include "service/service.h"

namespace veltro::service {
namespace {

// A ValidationError is a ParseError, so main ends with status 2.
[[noreturn]] void Reject(const std::string& text, const char* expected) {
  throw CLI::ValidationError("'" + text + "' is not " + expected);
}

// The text before and after the last `separator`; the second part is empty when there is none.
std::pair<std::string, std::string> Split(const std::string& text, char separator) {
  // Cutting at the last separator leaves earlier ones in the first part: "a=b=7" at '=' gives
  // "a=b" and "7". Without a separator `at` is npos, and substr(0, npos) is the whole text.
  const size_t at = text.rfind(separator);
  return {text.substr(0, at), at == std::string::npos ? "" : text.substr(at + 1)};
}

template <class Number>
bool ParseDecimal(const std::string& text, Number& number) {
  // The whole text must be the number. "80x" stops early, and an empty text, a leading space or
  // 70000 for a 16-bit port is an error.
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && stop == text.data() + text.size();
}

ServerAddress ParseAddress(const std::string& text) {
  const auto [host, port] = Split(text, ':');
  const std::optional<uint32_t> ip = klnet_strtoip(host);
  ServerAddress address{.ip = ip.value_or(0)};
  // A text without a colon leaves `port` empty, which ParseDecimal refuses. Port 0 passes.
  if (!ip || !ParseDecimal(port, address.port)) Reject(text, "IP:PORT");
  return address;
}

ServerAddress ParseServer(const std::string& text) {
  const auto [place, transport] = Split(text, '/');
  if (transport != "tcp" && transport != "udp") Reject(text, "IP:PORT/tcp or IP:PORT/udp");
  ServerAddress address = ParseAddress(place);
  address.tcp = transport == "tcp";
  return address;
}

// "A" for both ways, or "A:B" for the packets that the room server receives and those it sends.
Loss ParseLoss(const std::string& text) {
  // "0.1" gives 0.1 both ways, and "0:0.3" loses only what the server sends. "0.1:" is refused,
  // since its second part is empty.
  const size_t colon = text.find(':');
  const std::string first = text.substr(0, colon);
  const std::string second = colon == std::string::npos ? first : text.substr(colon + 1);
  double to_server = -1;
  double to_clients = -1;
  const auto share = [](double value) { return value >= 0 && value <= 1; };  // also false for NaN
  if (!ParseDecimal(first, to_server) || !ParseDecimal(second, to_clients) || !share(to_server) || !share(to_clients)) {
    Reject(text, "a share from 0 to 1, or two of them as IN:OUT");
  }
  return {to_server, to_clients};
}

std::pair<std::string, uint64_t> ParseMember(const std::string& text) {
  const auto [name, digits] = Split(text, '=');
  uint64_t tiny_id = 0;
  // The digits must fit 64 bits. A text without '=' has no digits and is refused as well.
  if (name.empty() || !ParseDecimal(digits, tiny_id) || tiny_id == 0) Reject(text, "NAME=ID with a decimal ID above 0");
  return {name, tiny_id};
}

// Ties each command line option to a field of `options`. The callbacks keep references to it and
// run during the parse, so it must live at least that long. A bad value is rejected before its
// field is written.
void Describe(CLI::App& app, ServiceOptions& options) {
  // An option whose every value goes to `take`.
  const auto add = [&app](const char* name, const char* form, const std::string& help, auto take) {
    return app.add_option(name, help)->type_name(form)->each(take);
  };
  add("--listen", "IP:PORT", "Where to serve HTTP, and the room server's IP (default 127.0.0.1:0, a free port)",
      [&options](const std::string& text) {
        const ServerAddress address = ParseAddress(text);
        options.room.ip = klnet_iptostr(address.ip);
        options.http_port = address.port;
      });
  add("--transport", "tcp|udp", "How clients are told to reach the room server (default tcp)",
      [&options](const std::string& text) {
        if (text != "tcp" && text != "udp") Reject(text, "tcp or udp");
        options.tcp = text == "tcp";
      });
  // CLI11 refuses a second use of a single-value option unless take_all is set; with it, each use
  // adds one server.
  add("--room-server", "IP:PORT/tcp|udp", "Hand out this room server instead of the built-in one; repeatable",
      [&options](const std::string& text) { options.room_servers.push_back(ParseServer(text)); })
      ->take_all();
  add("--redirect-server", "IP:PORT/tcp|udp", "Hand out this room server after a redirect; repeatable",
      [&options](const std::string& text) { options.redirect_servers.push_back(ParseServer(text)); })
      ->take_all();
  add("--member", "NAME=ID", "Fix a member's 64-bit id; repeatable", [&options](const std::string& text) {
    options.members.insert(ParseMember(text));
  })->take_all();

  add("--loss", "FLOAT[:FLOAT]",
      "The share of UDP packets, from 0 to 1, that the room server loses each way; or, as IN:OUT, of those it receives "
      "and of those it sends",
      [&options](const std::string& text) { options.room.loss = ParseLoss(text); });
  add("--delay", "MS", "Milliseconds by which the room server delays packets, each way",
      [&options](const std::string& text) {
        // The 16-bit type sets the upper limit, and from_chars takes no minus sign for an unsigned
        // number.
        uint16_t delay = 0;
        if (!ParseDecimal(text, delay)) Reject(text, "a number of milliseconds from 0 to 65535");
        options.room.delay = std::chrono::milliseconds(delay);
      });
  app.add_flag("--datagram-layer", options.room.datagram_layer, "Have media acknowledged and resent");
}

void ServeUntilSignal(const ServiceOptions& options) {
  // Blocked before any thread starts, so that only the wait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit the mask, so those the service starts have the signals blocked too.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const Service service(options);
  // endl flushes, so a program that reads this through a pipe sees the line before the wait below.
  std::cout << "listening " << service.url() << std::endl;
  int received = 0;
  // A signal that came after the mask was set is still pending and ends this wait at once.
  // Returning then destroys the service.
  sigwait(&signals, &received);
}

}  // namespace
}  // namespace veltro::service

int main(int argc, char** argv) {
  using namespace veltro::service;
  // The outer catch reports what serving throws, such as a port that cannot be bound; command line
  // errors end in the inner one.
  try {
    ServiceOptions options{.room = {.silence_limit = std::chrono::seconds(45), .record = false}};
    CLI::App app("Sign-in, configuration and room service for development. It has no accounts and trusts everyone.");
    app.footer(
        "Exit status: 0 after SIGINT or SIGTERM; 1 when it cannot serve, such as on an address in use; 2 the command "
        "line is wrong.");
    Describe(app, options);
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      // exit prints the help or the error and returns 0 when help was asked for. CLI11's other
      // codes are folded into 2.
      return app.exit(error) == 0 ? 0 : 2;
    }
    ServeUntilSignal(options);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "veltro-service: " << error.what() << '\n';
    return 1;
  }
}
