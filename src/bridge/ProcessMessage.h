#pragma once
// A page action as it reaches the browser side: a name and arguments that are
// texts or 32-bit integers.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tavirel {

using MessageArg = std::variant<std::string, std::int32_t>;

struct ProcessMessage {
  std::string name;
  std::vector<MessageArg> args;
  // The page file ("index.html") the sending pane showed when the message
  // came. Set by the pane from what it loaded, never taken from the page;
  // empty when the pane shows no file of the working folder.
  std::string senderPage;

  // Argument i as text (an integer is written in decimal); empty when absent.
  std::string text(std::size_t i) const;
  // Argument i as an integer (a text is parsed, 0 when it is not a number).
  std::int32_t integer(std::size_t i) const;
};

// One function of the page's `app` object: its script name, the message it
// sends, and how the message's arguments come from the script arguments.
struct AppFunction {
  std::string function;
  std::string message;
  // One entry per message argument, in message order: "s<i>" = script argument
  // i as text, "i<i>" = script argument i as integer, "'lit'" = a literal text,
  // "#n" = a literal integer.
  std::vector<std::string> args;
};

const std::vector<AppFunction>& appFunctions();

// The script injected into every page before its own scripts: defines
// window.app with every function, queueing calls until the channel is ready
// and sending them in order.
std::string appBridgeScript();

}  // namespace tavirel
