/*
 * Turns page actions into messages. ProcessMessage reads each argument as text or as an integer,
 * whichever type was sent. appFunctions lists every function of the page's app object, the message
 * it sends and how each argument is built. appBridgeScript writes that list out as the script that
 * defines window.app and posts the messages over the web channel.
 */
#include "ProcessMessage.h"

#include <charconv>

#include "Text.h"

namespace tavirel {

std::string ProcessMessage::text(std::size_t i) const {
  // An index past the end gives empty text instead of failing, so a short message reads as blank
  // arguments.
  if (i >= args.size()) return {};
  if (const auto* s = std::get_if<std::string>(&args[i])) return *s;
  return std::to_string(std::get<std::int32_t>(args[i]));
}

std::int32_t ProcessMessage::integer(std::size_t i) const {
  if (i >= args.size()) return 0;
  if (const auto* n = std::get_if<std::int32_t>(&args[i])) return *n;
  const auto& s = std::get<std::string>(args[i]);
  std::int32_t v = 0;
  // from_chars accepts no leading space or plus sign and stops at the first non-digit: "42" gives
  // 42 and "12abc" gives 12, while " 7" or a value beyond 32 bits gives 0.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  (void)p;
  return ec == std::errc{} ? v : 0;
}

const std::vector<AppFunction>& appFunctions() {
  // Two entries send "searching": searchResult passes script argument 2 as the integer, and
  // searching sends the fixed integer 1 in its place; forgotPass always sends the literal text
  // forgotPass.
  static const std::vector<AppFunction> table = {
      {"executeLogin", "login", {"s0", "s1"}},
      {"forgotPass", "forgotPass", {"'forgotPass'"}},
      {"registerPage", "register", {}},
      {"forgotPassRequest", "forgotPassRequest", {"s0"}},
      {"detail", "detail", {"s0"}},
      {"loadMore", "loadMore", {}},
      {"homeDetail", "homeDetail", {"s0", "s1"}},
      {"openBanner", "openBanner", {"s0"}},
      {"loadKategori", "loadKategori", {}},
      {"topChart", "topChart", {}},
      {"lastRead", "lastRead", {}},
      {"lastView", "lastView", {}},
      {"changeDept", "changeDept", {"s0", "s1"}},
      // The department id moves to the front.
      {"kategoriKonten", "kategoriKonten", {"s2", "s0", "s1", "s3"}},
      {"subKategoriKonten", "subKategoriKonten", {"s2", "s0", "s1", "s3"}},
      {"detailFromSection", "detailFromSection", {"s0"}},
      {"detailFromCategory", "detailFromCategory", {"s0"}},
      {"detailFromChart", "detailFromChart", {"s0"}},
      {"detailFromSearch", "detailFromSearch", {"s0"}},
      {"loadMoreChart", "loadMoreChart", {"i0"}},
      {"loadMoreLastRead", "loadMoreLastRead", {"i0"}},
      {"loadMoreLastView", "loadMoreLastView", {"i0"}},
      {"searching", "searching", {"s0", "s1", "#1"}},
      {"searchResult", "searching", {"s0", "s1", "i2"}},
      {"back", "back", {}},
      {"backToSection", "backToSection", {}},
      {"backToCategory", "backToCategory", {}},
      {"backToChart", "backToChart", {}},
      {"backToSearch", "backToSearch", {}},
      {"backKategori", "backKategori", {}},
      {"baca", "baca", {"s0"}},
      {"bacaSection", "bacaSection", {"s0"}},
      {"bacaKalimat", "bacaKalimat", {"s0", "s1"}},
      {"logout", "logout", {}},
      {"account", "account", {}},
  };
  return table;
}

std::string appBridgeScript() {
  // Texts become strings (undefined/null as empty); integers are truncated to
  // 32 bits the way a script engine converts them. Each argument is sent
  // tagged so that the browser side keeps the text/integer distinction.
  std::string js =
      "(function(){\n"
      "if (window.app) return;\n"
      "var queue = [], bridge = null;\n"
      "function T(v){ return {t: (v === undefined || v === null) ? '' : String(v)}; }\n"
      "function I(v){ return {i: (Number(v) | 0)}; }\n"
      "function send(name, args){\n"
      "  if (bridge) { bridge.post(name, args); } else { queue.push([name, args]); }\n"
      "}\n"
      "var app = {};\n";
  for (const auto& f : appFunctions()) {
    // Each entry becomes one wrapper. For homeDetail with s0 and s1 it reads app.homeDetail =
    // function(){ var a = arguments; send(<name as jsString writes it>, [T(a[0]), T(a[1])]); }.
    js += "app." + f.function + " = function(){ var a = arguments; send(" + jsString(f.message) + ", [";
    bool first = true;
    for (const auto& a : f.args) {
      if (!first) js += ", ";
      first = false;
      // The first character picks the kind; anything else, such as 'forgotPass', is copied into
      // the script as a literal and wrapped in T.
      if (a[0] == 's') js += "T(a[" + a.substr(1) + "])";
      else if (a[0] == 'i') js += "I(a[" + a.substr(1) + "])";
      else if (a[0] == '#') js += "I(" + a.substr(1) + ")";
      else js += "T(" + a + ")";
    }
    js += "]); };\n";
  }
  // The finished app object is frozen and fixed on window, so later page scripts cannot reassign
  // it. connect then retries every 10 ms for about 2 seconds. Calls made before the channel exists
  // wait in the queue and go out in their original order.
  js +=
      "Object.freeze(app);\n"
      "Object.defineProperty(window, 'app', {value: app, writable: false, configurable: false});\n"
      "function connect(){\n"
      "  if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return false;\n"
      "  new QWebChannel(qt.webChannelTransport, function(channel){\n"
      "    bridge = channel.objects.tavirelBridge;\n"
      "    var q = queue; queue = [];\n"
      "    for (var k = 0; k < q.length; ++k) bridge.post(q[k][0], q[k][1]);\n"
      "  });\n"
      "  return true;\n"
      "}\n"
      "if (!connect()) { var tries = 0; var t = setInterval(function(){ if (connect() || ++tries > 200) clearInterval(t); }, 10); }\n"
      "})();\n";
  return js;
}

}  // namespace tavirel
