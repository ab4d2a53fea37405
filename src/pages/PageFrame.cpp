/*
 * Holds what the page writers share: the service address and the allowed picture origins, the
 * head, header and script tags, colour rules drawn from the client data, card markup, and text
 * helpers for writing and splicing. Service data enters the markup through htmlEscape, attrValue,
 * jsString via appCall, or cssColor, and service markup is parked in data-safe-html for
 * showSafeMarkup. The picture origins are a process-wide set under one mutex, filled by
 * allowPictureAddress and read by pictureOriginAllowed.
 */
#include "PageFrame.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>

#include "Text.h"

#ifndef TAVIREL_SERVICE_URL
// Empty unless the build defines it; the environment variable of the same name is checked first at
// run time.
#define TAVIREL_SERVICE_URL ""
#endif

namespace tavirel::pages {

std::string serviceAddress() {
  const char* env = std::getenv("TAVIREL_SERVICE_URL");
  // An unset or empty variable falls back to the built-in value. Trailing slashes are then cut, so
  // joins such as "/prod/img/cover/" never give a double slash; a value made only of slashes
  // becomes empty.
  std::string base = (env && *env) ? env : TAVIREL_SERVICE_URL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string originOf(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return {};
  const std::string scheme = lower(std::string(url.substr(0, colon)));
  if (scheme != "http" && scheme != "https") return {};
  std::string_view rest = url.substr(colon + 3);
  // The authority ends at the first /, ?, # or backslash.
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  // Everything up to the last @ is user information and is dropped.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string host(rest), port;
  const auto close = host.rfind(']');
  const auto portColon = host.rfind(':');
  // A colon counts as the port separator only after any closing bracket, so a bracketed IPv6 host
  // keeps its own colons.
  if (portColon != std::string::npos && (close == std::string::npos || portColon > close)) {
    port = host.substr(portColon + 1);
    host.resize(portColon);
  }
  if (host.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  // A missing or empty port takes the scheme's default, https 443 and http 80, so an address with
  // and without an explicit :443 gives the same origin.
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  return scheme + "://" + lower(host) + ":" + port;
}

namespace {
std::mutex pictureMutex;
// A function-local static, so the set exists from its first use; pictureMutex guards every access
// to it.
std::set<std::string>& pictureOrigins() {
  static std::set<std::string> origins;
  return origins;
}
}  // namespace

void allowPictureAddress(std::string_view url) {
  std::string origin = originOf(url);
  // Addresses that originOf rejects are ignored.
  if (origin.empty()) return;
  std::lock_guard lock(pictureMutex);
  pictureOrigins().insert(std::move(origin));
}

bool pictureOriginAllowed(std::string_view origin) {
  // An empty origin is never allowed, even when the service address is empty too.
  if (origin.empty()) return false;
  // Covers, banners and logos come from the service itself.
  if (origin == originOf(serviceAddress())) return true;
  std::lock_guard lock(pictureMutex);
  // Compared as a plain string, so callers must pass the origin in the form originOf returns.
  return pictureOrigins().count(std::string(origin)) > 0;
}

// The file name is joined unescaped; callers escape the whole address for the attribute.
std::string coverUrl(std::string_view file) { return serviceAddress() + "/prod/img/cover/" + std::string(file); }
std::string bannerUrl(std::string_view file) { return serviceAddress() + "/prod/img/banner/" + std::string(file); }
std::string logoUrl(std::string_view file) { return serviceAddress() + "/prod/img/logo/" + std::string(file); }

std::string cssColor(const Json& cd, std::string_view key) {
  std::string out;
  // Keeps only letters, digits, space and # ( ) , . % -, so a value cannot close the rule: "#fff;}
  // body{x" becomes "#fff bodyx".
  for (unsigned char c : jstr(cd, key)) {
    if (std::isalnum(c) || c == '#' || c == '(' || c == ')' || c == ',' || c == '.' || c == '%' || c == ' ' ||
        c == '-')
      out += static_cast<char>(c);
  }
  return out;
}

// Each argument becomes a single-quoted script string, with commas between: appCall("baca", {"7"})
// gives app.baca('7'), and no arguments give app.fn().
std::string appCall(std::string_view fn, std::initializer_list<std::string_view> args) {
  std::string out = "app.";
  out += fn;
  out += '(';
  bool first = true;
  for (auto a : args) {
    if (!first) out += ',';
    first = false;
    out += jsString(a);
  }
  out += ')';
  return out;
}

// Line breaks become character references so the text stays on one line, and removeCRLF and
// line-by-line splicing leave its breaks intact.
std::string attrValue(std::string_view text) {
  std::string out = htmlEscape(text);
  out = replaceAll(std::move(out), "\r", "&#13;");
  return replaceAll(std::move(out), "\n", "&#10;");
}

// Writes an empty element whose markup waits, escaped, in data-safe-html: ("<span", "</span>",
// "a<b>") gives <span data-safe-html="a&lt;b&gt;"></span>, later filled by showSafeMarkup.
std::string safeMarkup(std::string_view openTag, std::string_view closeTag, std::string_view markup) {
  // openTag is written without its closing ">" so the attribute can join it.
  return std::string(openTag) + " data-safe-html=\"" + attrValue(markup) + "\">" + std::string(closeTag);
}

std::string headHtml(std::string_view title, Sheets sheets) {
  std::string h;
  // The login page opens with its own doctype line and a no-js class; every other page shares the
  // second form.
  if (sheets == Sheets::Login) {
    h = "<!doctype html><html class=\"no-js\" lang=\"en\"><head><meta charset=\"utf-8\">\n";
  } else {
    h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  }
  h += "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>" + std::string(title) + "</title>\n";
  auto link = [&](const char* href) { h += std::string("<link rel=\"stylesheet\" href=\"") + href + "\">\n"; };
  // bootstrap comes first and style.css last, so the page's own sheet follows the library sheets
  // in the cascade.
  link("css/bootstrap.min.css");
  switch (sheets) {
    case Sheets::Login:
    case Sheets::Detail:
      break;
    case Sheets::Category:
      link("css/select2.min.css");
      break;
    case Sheets::Index:
      link("plugins/slick-slider/slick/slick-theme.css");
      link("plugins/slick-slider/slick/slick.css");
      link("plugins/bootstrap-star-rating/css/star-rating.css");
      break;
  }
  link("css/style.css");
  return h;
}

// The rules are written as given, so their colours must already have passed through cssColor.
std::string styleBlock(const std::string& rules) { return "<style>\n" + rules + "</style>\n"; }

std::string coreRules(const Json& cd) {
  // The login button colour serves as the accent for hovers, active tabs and borders.
  const std::string accent = cssColor(cd, "warna_button_login");
  std::string r;
  r += ".navbar-default{background-color:" + cssColor(cd, "warna_header") + ";}\n";
  r += ".search-area .btn-filter:hover, .search-area .btn-filter:focus{color:" + accent + ";}\n";
  r += "#header .login-inner ul li .list-item:hover{border-left:4px solid " + accent + ";color:" + accent + ";}\n";
  r += ".main-banners .menu-item-inner:hover{color:" + accent + ";border:1px solid " + accent + ";}\n";
  r += ".tabs-category .nav-tabs>li.active{background-color:" + accent + ";}\n";
  r += ".tabs-category .nav-tabs>li:hover{background-color:" + cssColor(cd, "warna_hover_button_login") + ";}\n";
  r += ".list-item-category:hover{color:" + accent + ";border:1px solid " + accent + ";}\n";
  return r;
}

std::string moreRules(const Json& cd) {
  const std::string accent = cssColor(cd, "warna_button_login");
  return ".btn-more{margin-bottom:30px;background-color:" + accent + ";border-color:" + accent + ";}\n" +
         ".btn-more:hover{background-color:" + accent + ";opacity:0.5;border-color:" + accent + ";}\n";
}

std::string hoverTabRule(const Json& cd) {
  return ".category-list .nav-tabs>li:hover{background-color:" + cssColor(cd, "warna_hover_button_login") + ";}\n";
}

std::string bacaRules(const Json& cd, bool withBorder) {
  const std::string c = cssColor(cd, "warna_hover_baca");
  // The border colour is added only on request; the detail page asks for it and the chart page
  // does not.
  const std::string border = withBorder ? "border-color:" + c + ";" : "";
  return ".btn-baca{background-color:" + c + ";" + border + "}\n" + ".btn-baca:hover{opacity:0.5;background-color:" +
         c + ";" + border + "}\n";
}

std::string loginRules(const Json& cd) {
  return ".btn-style{color:#ffffff;background-color:" + cssColor(cd, "warna_button_login") + ";}\n" +
         ".btn-style:hover{color:#ffffff;background-color:" + cssColor(cd, "warna_hover_button_login") + ";}\n" +
         "a{color:" + cssColor(cd, "warna_button_login") + ";}\n";
}

std::string listStyles() {
  return ".title-books{margin-top:0;margin-bottom:5px;font-size:16px;font-weight:700;color:#333333;"
         "white-space:nowrap;overflow:hidden;text-overflow:ellipsis;}\n"
         ".author{margin-top:0;margin-bottom:5px;font-size:14px;font-weight:700;color:#959595;}\n"
         ".txt16{font-size:16px;}\n"
         ".list-chart{padding:0 15px;border:1px solid #ccc;background-color:#fff;}\n"
         ".list-chart-row{padding:15px 0;border-bottom:1px solid #ccc;}\n"
         ".list-chart-row:last-child{border-bottom:none;}\n"
         ".middle-section{border-right:1px solid #ccc;}\n"
         "#btnMore{margin-bottom:20px;}\n";
}

// Home and browse headers differ in the search field: browse adds a hidden search_param, names the
// input "x" instead of "keyword", and lists "Semua" first in the menu. A non-null keyword is put
// back into the field, escaped.
std::string headerHtml(const Json& cd, HeaderKind kind, std::string_view conceptLabel, const std::string* keyword) {
  const bool home = kind == HeaderKind::Home;
  std::string h;
  h += "<div id=\"overlay\"></div>\n";
  h += "<header id=\"header\" class=\"navbar navbar-default navbar-fixed-top\">\n";
  h += "<div class=\"container\">\n";
  h += "<div class=\"navbar-header\">\n";
  h += "<a class=\"navbar-brand\" href=\"#\"><img src=\"" + htmlEscape(logoUrl(jstr(cd, "logo"))) +
       "\" alt=\"logo header\" class=\"img-responsive\"></a>\n";
  h += "</div>\n";
  h += "<div class=\"col-sm-6 col-md-6 col-sm-offset-1\">\n";
  h += "<div class=\"row\">\n";
  h += "<div class=\"col-sm-12 col-md-12input-group search-area\">\n";
  // The search icon is a span, so keyboardPress makes it focusable and clickable by key; it
  // submits the form that searchSubmitScript handles.
  h += "<span class=\"input-group-btn\"><span class=\"icon-search\" type=\"button\"" + keyboardPress("button") +
       " aria-label=\"Cari\" onClick=\"$('#submitSearch').submit();\"><span class=\"glyphicon glyphicon-search\" "
       "aria-hidden=\"true\"></span></span></span>\n";
  if (!home) h += "<input type=\"hidden\" name=\"search_param\" value=\"all\" id=\"search_param\">\n";
  h += "<form id=\"submitSearch\"><input type=\"text\" id=\"keyword\" class=\"form-control\" "
       "aria-label=\"Kata kunci pencarian\" name=\"";
  h += home ? "keyword" : "x";
  h += "\" placeholder=\"Cari...\"";
  if (keyword) h += " value=\"" + htmlEscape(*keyword) + "\"";
  h += "></form>\n";
  h += "<div class=\"search-panel\">\n";
  h += "<button type=\"button\" class=\"btn btn-default btn-filter dropdown-toggle\" data-toggle=\"dropdown\">"
       "<span id=\"search_concept\">" +
       std::string(conceptLabel) + "</span> <span class=\"caret\"></span></button>\n";
  h += "<ul class=\"dropdown-menu\" role=\"menu\">\n";
  static const char* homeItems[][2] = {{"#contains", "Penulis"},
                                       {"#its_equal", "Penerbit"},
                                       {"#greather_than", "ISBN"},
                                       {"#all", "Semua"},
                                       {"#less_than", "Kalimat"}};
  static const char* browseItems[][2] = {{"#semua", "Semua"},
                                         {"#contains", "Penulis"},
                                         {"#its_equal", "Penerbit"},
                                         {"#greather_than", "ISBN"},
                                         {"#less_than", "Kalimat"}};
  // Each item's href names the search parameter; menuScript copies it, without its #, into
  // search_param, and the item's text into search_concept.
  for (const auto& item : home ? homeItems : browseItems)
    h += std::string("<li><a href=\"") + item[0] + "\">" + item[1] + "</a></li>\n";
  h += "</ul>\n</div>\n";  // menu, search-panel
  h += "</div>\n</div>\n</div>\n";  // search-area, row, column
  h += "<ul class=\"nav navbar-nav navbar-right\">\n";
  h += "<li class=\"dropdown login-wrap\">\n";
  h += "<a href=\"\" aria-label=\"Akun\" aria-haspopup=\"true\"><img src=\"img/user.png\" alt=\"avatar\" "
       "class=\"img-responsive\"></a>\n";
  h += "<div class=\"dropdown-menu login-inner\">\n";
  h += "<ul class=\"list-unstyled login-list\">\n";
  // return false: the empty href would reload the page under the client's feet.
  h += "<li><a href=\"\" title=\"\" class=\"list-item\" onClick=\"app.account();return false;\">Pengaturan Akun</a></li>\n";
  h += "<li role=\"separator\" class=\"divider\"></li>\n";
  h += "<li><a href=\"\" title=\"\" class=\"list-item\" onClick=\"app.logout();return false;\">Keluar</a></li>\n";
  h += "</ul>\n</div>\n</li>\n</ul>\n";
  h += "</div>\n</header>\n";
  return h;
}

// Tags follow the order of the names, which matters because later scripts use jQuery; an unknown
// name writes nothing.
std::string scriptTags(std::initializer_list<std::string_view> names) {
  std::string out;
  for (auto n : names) {
    const char* src = nullptr;
    if (n == "jquery") src = "js/jquery.js";
    else if (n == "bootstrap") src = "js/bootstrap.min.js";
    else if (n == "lazyload") src = "js/lazyload.min.js";
    else if (n == "slick") src = "plugins/slick-slider/slick/slick.min.js";
    else if (n == "rating") src = "plugins/bootstrap-star-rating/js/star-rating.js";
    else if (n == "select2") src = "js/select2.min.js";
    else if (n == "main") src = "js/main.js";
    else if (n == "purify") src = "js/purify.min.js";
    if (src) out += std::string("<script src=\"") + src + "\"></script>\n";
  }
  return out;
}

// Must come after the elements it fills, since it runs showSafeMarkup(document) at once. The
// attribute is removed before filling, so a later call on the same root skips elements already
// shown.
std::string safeMarkupScripts() {
  // Markup from the service is shown only after DOMPurify has removed scripts,
  // handlers and script addresses; without DOMPurify it is shown as text.
  // Rows added to the page later go through the same function.
  return scriptTags({"purify"}) +
         "<script>\n"
         "function showSafeMarkup(root) {\n"
         "  var nodes = root.querySelectorAll('[data-safe-html]');\n"
         "  for (var i = 0; i < nodes.length; i++) {\n"
         "    var el = nodes[i], html = el.getAttribute('data-safe-html');\n"
         "    el.removeAttribute('data-safe-html');\n"
         "    if (window.DOMPurify && DOMPurify.isSupported) {\n"
         "      el.innerHTML = DOMPurify.sanitize(html, {FORBID_TAGS: ['style', 'form', 'input', 'button', "
         "'textarea', 'select', 'iframe', 'object', 'embed']});\n"
         "    } else {\n"
         "      el.textContent = html;\n"
         "    }\n"
         "  }\n"
         "}\n"
         "showSafeMarkup(document);\n"
         "</script>\n";
}

// Relies on #submitSearch, #keyword and #search_concept from headerHtml; app.searching receives
// the label shown, not the search_param value.
std::string searchSubmitScript() {
  return "$(\"#submitSearch\").submit(function (event) {\n"
         "  event.preventDefault();\n"
         "  var keyword = $(\"#keyword\").val();\n"
         "  var searchConcept = $(\"#search_concept\").text();\n"
         "  app.searching(keyword,searchConcept);\n"
         "});\n";
}

// Read-only whole stars, with no clear button and no caption.
std::string ratingOptions() {
  return "{glyphicon: false, ratingClass: 'rating-fa', size: 'xs', step: 1, showClear: false, showCaption: false, "
         "readOnly: true}";
}

// The ready handler turns every .rating-detail input into read-only stars and starts lazy loading
// of .lazyload images.
std::string listScript() {
  return "function readyFunctionScript() {\n"
         "  $('.rating-detail').rating(" +
         ratingOptions() +
         ");\n"
         "  var lazy = new LazyLoad({elements_selector: '.lazyload'});\n"
         "  lazy.update();\n"
         "}\n"
         "$(document).ready(readyFunctionScript);\n";
}

// Clicking a search menu item sets the label and search_param; hovering a dropdown fades the
// account menu in or out and shows or hides #overlay.
std::string menuScript() {
  return "$(document).ready(function () {\n"
         "  $('.search-panel .dropdown-menu').find('a').click(function (e) {\n"
         "    e.preventDefault();\n"
         "    $('.search-panel span#search_concept').text($(this).text());\n"
         "    $('#search_param').val($(this).attr('href').replace('#', ''));\n"
         "  });\n"
         "  $('.login-wrap > a').click(function (e) { e.preventDefault(); });\n"
         "  $('.dropdown').hover(function () {\n"
         "    $(this).find('.login-inner').stop(true, true).fadeIn('fast'); $(this).toggleClass('open'); "
         "$('#overlay').show();\n"
         "  }, function () {\n"
         "    $(this).find('.login-inner').stop(true, true).fadeOut('fast'); $(this).toggleClass('open'); "
         "$('#overlay').hide();\n"
         "  });\n"
         "});\n";
}

// Starts with a space so it can follow other attributes in an open tag; Enter or Space on the
// element runs its click handler.
std::string keyboardPress(std::string_view role) {
  return " role=\"" + std::string(role) +
         "\" tabindex=\"0\" onKeyDown=\"if(event.key==='Enter'||event.key===' '){event.preventDefault();"
         "this.click();}\"";
}

// The whole card is one link that passes id_konten to app.<openFn>; title and author go through
// attrValue, and stock shows as stok/qty.
std::string bookCard(const Json& b, std::string_view openFn) {
  std::string c;
  c += "<div class=\"col-md-2 col-sm-2 col-xs-12 list-item-wrap\"><div class=\"list-item\">";
  c += "<a href=\"javascript:void(0);\" onClick=\"" + appCall(openFn, {jstr(b, "id_konten")}) + "\">";
  c += "<img src=\"img/loading.jpg\" data-src=\"" + htmlEscape(coverUrl(jstr(b, "img"))) +
       "\" alt=\"book\" class=\"img-responsive center-block img-books lazyload\">";
  c += "<div class=\"describe-wrap\">";
  c += "<h3 class=\"title-books\">" + attrValue(jstr(b, "judul")) + "</h3>";
  c += "<h4 class=\"author\">" + attrValue(jstr(b, "penulis")) + "</h4>";
  c += "<h4 class=\"author\">Stok : " + htmlEscape(jstr(b, "stok")) + "/" + htmlEscape(jstr(b, "qty")) + "</h4>";
  c += "<input class=\"rating-detail\" type=\"number\" min=\"0\" max=\"5\" step=\"1\" data-size=\"sm\" value=\"" +
       htmlEscape(jstr(b, "nilai_rate")) + "\">";
  c += "</div></a></div></div>";
  return c;
}

std::string trim(std::string_view s) {
  // Bytes go through unsigned char, since isspace on a negative char is undefined.
  auto ws = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Only CR LF pairs are removed; a lone LF or CR stays.
std::string removeCRLF(std::string s) { return replaceAll(std::move(s), "\r\n", ""); }

std::string lower(std::string s) {
  // Byte by byte, through unsigned char as tolower requires.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Rewrites file text line by line with CR LF endings. Every line equal to marker gets the trimmed
// items inserted above it, so a marker that appears twice gets them twice; each other line passes
// through edit when one is given.
std::string spliceMarker(std::string_view fileText, std::string_view marker, std::string_view items,
                         const std::function<std::string(const std::string&)>& edit) {
  const std::string added = trim(items);
  std::string out;
  for (const auto& line : splitLines(fileText)) {
    // splitLines has already dropped the CR, so a marker line ending in CR LF still matches;
    // leading or trailing spaces do not.
    if (line == marker) {
      out += added + "\r\n" + std::string(marker) + "\r\n";
    } else {
      out += (edit ? edit(line) : line) + "\r\n";
    }
  }
  return out;
}

}  // namespace tavirel::pages
